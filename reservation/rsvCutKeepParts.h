#pragma once
// The parts of RsvCutKeep shared by its files: the catalogue's boxes, the
// records, the desks that hold them and where they went.

#include "reservation/rsvCutKeep.h"
#include "reservation/booking.h"

#include "platform/db/connection.h"
#include "platform/process/keptfile.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QVariantList>

#include <utility>

namespace rsvcut {

// While this desk holds a booking: its lock checked (taken again after a
// lost session) and its mark renewed, well within the lease (see RsvCutKeep::ownerAlive).
// How long a desk whose lock is free counts as running after its mark
// (seconds; PostgreSQL).
inline constexpr int kLeaseSeconds = 60;
// How long the server keeps a session whose link died without closing, at
// most, once its desk's mark has lapsed (seconds; PostgreSQL).
inline constexpr int kDeadSessionSeconds = 60;
inline const QString kPgOwner = QStringLiteral("pg:");
inline const QString kDbFileOwner = QStringLiteral("db:");
inline const QString kFileOwner = QStringLiteral("fs:");  // a desk of an earlier build: a lock file in a folder
inline const QString kNamedMark = QStringLiteral("named");  // an earlier version's mark, named by a start
// PostgreSQL: this machine's note of the keys each process took, beside the
// process's own lock in the kept folder (keptfile::ownerToken), one key a
// line: a start on this machine (a desk killed and started again) tells by it
// at once that such a key's desk has ended, without waiting out the lease.
// Only a hint: a line cut short by a kill is passed over, and a key without
// one waits out its lease.
inline const QString kKeysPrefix = QStringLiteral("desk-"), kKeysSuffix = QStringLiteral(".pgkeys");
// How a record left RSV_CUT (RSV_CUT_GONE.how).
inline constexpr int kGoneBack = 1, kGonePasted = 2, kGoneLetGo = 3;
inline const QString kColumns = QStringLiteral("keepid, cutdate, owner, ptid, ptname, ptkey, drid, drname, drkey, tymd, "
                                        "stime, etime, ttno, rec");
inline constexpr int kMsgNotPutBack = 5022;
inline constexpr int kMsgTakenIntoBuffer = 5023;
inline constexpr int kMsgCannotKeep = 5024;
inline constexpr int kMsgNotItself = 5025;
inline constexpr int kMsgStandsAlready = 5026;
inline constexpr int kMsgFileUnreadable = 5027;
inline constexpr int kMsgNowAnother = 5029;
inline constexpr int kMsgWaitsElsewhere = 5034;
inline constexpr int kMsgPastedElsewhere = 5040;
inline constexpr int kMsgLetGoElsewhere = 5041;
inline constexpr int kMsgAway = 5042;
inline constexpr int kMsgAwayAtStart = 5043;
inline constexpr int kMsgAwayAtClose = 5044;
inline constexpr int kMsgGoneUntold = 5045;
inline constexpr int kMsgBusy = 34;
inline constexpr int kMsgDoctorGone = 4972;
inline const QString kTitleKept = QStringLiteral("切り取った予約");
inline const QString kDay = QStringLiteral("yyyy/MM/dd");
inline const QString kTime = QStringLiteral("HH:mm");

// No lock of this desk can be taken: nothing can be held.
class NoOwnership : public db::Error {
public:
    using db::Error::Error;
};

// Where the desk that holds a record stands.
enum class Holder {
    Alive,  // it holds its lock (this desk among them)
    Away,   // PostgreSQL: its lock is free, its mark within the lease
    Gone,   // it has ended
};

// The where of the last paste refused by pasteAsItself, for its box.
struct Refused {
    QString id;
    RsvKeptWhere where;
};

// A held record whose desk is not connected now, and the seconds left of its
// lease.
using AwayCut = std::pair<RsvKeptCut, int>;

// This desk as the keeper knows it: what it holds, how other desks tell it
// runs, and its timers. One object, shared by the keeper's files, made at
// its first use and never destroyed (the program's end step reaches it last).
struct Keeper {
    // The records this desk holds (cut or taken over), by id: what the end
    // puts back besides the rows the database names as this desk's.
    QHash<QString, RsvKeptCut> held;
    // The places this desk pasted held records on (by id), as their notes
    // name them: a paste whose commit's answer was lost is this desk's own.
    QHash<QString, QString> pastedHere;
    // The last paste refused by pasteAsItself.
    Refused refused;

    // PostgreSQL: this desk's advisory lock, once drawn.
    qint64 pgKey = 0;
    // The keys this desk drew before pgKey, each given up while the server
    // still held the session that took it (a connection lost half-open):
    // records held under them are this desk's, and move to pgKey
    // (adoptFormer).
    QList<qint64> formerKeys;
    bool adoptPending = false;  // such records may still be under a former key

    // While this desk holds a booking: its mark renewed, and its end step.
    QTimer* renewal = nullptr;
    int endStep = 0;
    // Bookings held by desks away, put back once their lease passes, and the
    // database they are held in.
    QTimer* returnTimer = nullptr;
    QString returnDb;
};
Keeper& keeper();

// The records and an earlier version's kept file (rsvCutKeepRecord.cpp).
QJsonValue jsonOf(const QVariant& v, bool number);
QVariant valueOf(const QJsonValue& v, bool number);
QJsonObject frameToJson(const RsvFrameRow& f);
RsvFrameRow frameFromJson(const QJsonObject& o);
QJsonObject cellToJson(const RsvCellRec& c);
RsvCellRec cellFromJson(const QJsonObject& o);
QJsonObject toJson(const RsvKeptCut& k);
RsvKeptCut fromJson(const QJsonObject& o);
bool validRecord(const QJsonObject& o);
bool nameable(const QJsonObject& o);
QVariant typedNull(int column);
QString textOf(const QVariant& v);
int columnAt(const char* name);
bool sameValue(const QVariant& stored, const QVariant& kept, bool number);
bool freeFramesNow(db::Connection& cn, qint32 drid, const QString& ymd, QList<RsvFrameRow>& out);
bool sameFrame(const RsvFrameRow& f, const RsvFrameRow& now);
bool standsWhole(db::Connection& cn, const RsvKeptCut& k);
keptfile::File keptFile();
void tellSetAside();
void moveIntoDatabase(db::Connection& cn, RsvKeptCut k, const QString& me);
void moveKeptFile(db::Connection& cn);
void tellBareMarks(db::Connection& cn);

// The desks: what this one holds, their marks, leases and end notes (rsvCutKeepDesk.cpp).
bool usable();
void renewNow();
void haveRenewal();
void runEndStep();
void haveEndStep();
void dropEndStepIfNone();
QString desksFolder(db::Connection& cn);
QString pgStamp(const QString& of);
QDateTime utcStamp(const QVariant& v);
void renewMark(db::Connection& cn, const QString& me);
int markLeft(db::Connection& cn, const QString& owner);
QString leaseEnd(int left);
void noteLocalKey(qint64 key);
QHash<QString, QList<qint64>> endedLocalKeys();
bool endedHere(qint64 key);
void sweepEndedDesks(db::Connection& cn);
struct LockHolder {
    bool held = false;   // a session holds the lock
    bool heard = false;  // the server heard from its desk within the lease
};
LockHolder pgLockHolder(db::Connection& cn, qint64 key, bool mine);
bool isMine(qint64 key);
bool isMine(const QString& owner, const QString& me);
Holder holderOf(db::Connection& cn, const QString& owner, int* left = nullptr);
void adoptFormer(db::Connection& cn, const QString& me);

// Where a record went, and the refusals that name it (rsvCutKeepRefusal.cpp).
QString hhmm(int minutes);
void noteGone(db::Connection& cn, const QString& id, int how, const QVariant& drid = {},
              const QString& drName = {}, const QString& ymd = {}, const QString& stime = {},
              const QString& etime = {});
QString placeOf(const QString& ymd, const QString& stime, const QString& etime, const QString& drName);
RsvKeptWhere goneWhere(db::Connection& cn, const QString& id, const RsvKeptCut* held);
RsvKeptWhere whereIn(db::Connection& cn, const QString& id, const QString& me);
int refusalOf(RsvKeptWhere::Kind kind);

// The records in the database, taken over and put back (rsvCutKeep.cpp).
QVariantList rowOf(const RsvKeptCut& k);
void insertHeld(db::Connection& cn, const RsvKeptCut& k);
QList<RsvKeptCut> readHeld(db::Connection& cn, const QString& where = {}, const QVariantList& params = {},
                           QList<RsvKeptCut>* unreadable = nullptr);
bool takeOver(db::Connection& cn, RsvKeptCut& k, const QString& me);
Holder holderOnce(db::Connection& cn, const RsvKeptCut& k, const QString& me,
                  QHash<QString, std::pair<Holder, int>>& known, int* left = nullptr);
bool mineToTake(db::Connection& cn, const RsvKeptCut& k, const QString& me,
                QHash<QString, std::pair<Holder, int>>& known);
QList<RsvKeptCut> takeLeft(db::Connection& cn, QList<RsvKeptCut>* unreadable = nullptr,
                           QList<AwayCut>* away = nullptr);
bool namesHold(db::Connection& cn, const RsvKeptCut& k, const QString& ptid);
int standing(db::Connection& cn, const RsvKeptCut& k);
QString line(const RsvKeptCut& k);
QString databaseTag(db::Connection& cn);
void scheduleReturn(int seconds);
void returnLeft();

} // namespace rsvcut
