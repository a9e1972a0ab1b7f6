#pragma once
// The patient save of the registration window, without its widgets: the checks
// of the entries under the clinic's patient-number mode, the numbering of a new
// patient and the insert or update of the PATIENT row in one transaction, and
// the comparison of the entries with the stored patient (unsaved changes).
//
// Numbering modes (SYS_OPE.Ptgettype): 0 not chosen (every save refused),
// 1 automatic (an empty number box draws the next free number inside the save's
// transaction; a number handed in by the reservation book is kept as it is),
// 2 typed by hand (checked; a new patient's number is padded to eight digits).
// Any other value works as 1.

#include "common/fieldLimits.h"
#include "common/records.h"
#include "common/sysope.h"
#include "platform/db/rowedit.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace patient {

// The preferred days and times of a patient: index 0-6 is weekday 1 (Sunday)
// to 7 (Saturday).
struct HopeRec {
    qint32 hopef[7] = {};
    qint32 hzone[7] = {};
    QString htime[7];
    qint32 hcond[7] = {};

    bool operator==(const HopeRec&) const = default;

    static HopeRec fromPatient(const PatientRec& pt);
    void toPatient(PatientRec& pt) const;
};

// What the registration window's boxes hold, as the save writes it.
struct PtInput {
    QString ptid;          // the number box as it stands (not trimmed)
    QString KnjName;
    QString knaname;
    bool male = true;      // optMan selected
    QDate Bymd;            // invalid: no day in the date box
    QString BymdKept;      // a stored birth date the box cannot read, shown untouched
    QString Postno;
    QString address;
    QString htelno;
    QString Mtelno;
    QString Faxno;
    QString atmlad;
    QVariant Jobid;        // invalid or Null: no occupation
    QString Jname;
    QString Jtelno;
    bool drEnabled = true; // the doctor list takes part (reservation basis by doctor)
    qint32 DrId = 0;       // 0: none selected
    QString Hygienist;
    HopeRec hope;
};

// The most the registration's boxes take of a name and an address, and so the
// most the patient import stores whole: the names as every window takes them
// (common/fieldLimits.h), the address 80 characters (its line breaks among
// them).
constexpr int kKanjiNameBytes = fieldlimits::kKanjiNameBytes;
constexpr int kKanaNameBytes = fieldlimits::kKanaNameBytes;
constexpr int kAddressChars = 80;

// Which box a refused check sends the focus to.
enum class Focus { None, PtId, KnaName };

// The PATIENT columns the registration writes, in the save's order (the number
// first, the 28 preferred-time columns last).
const QStringList& ptColumns();

// The values the save writes from the entries, column by column: an empty
// birth date, address, e-mail address or occupation is Null; the other texts
// as the boxes hold them (the postal code in its stored form, "160-0023").
QVariantMap ptValues(const PtInput& in);

// What a person changed: the columns whose values differ between the entries
// as the window showed them (after the load, or after the last save) and as
// they stand now, with the values now. The doctor only while now.drEnabled.
// A stored value that the boxes show otherwise ("1975/1/2" shown as a day, an
// occupation id the list does not hold) is no change while nobody edits it.
QVariantMap ptChanges(const PtInput& shown, const PtInput& now);

// Whether a postal code can be stored: empty, a whole code ("160-0023",
// "1600023"), or the code as the window showed it (stored so by another
// program, and not edited). A half-typed code ("160") cannot.
bool postalTaken(const QString& now, const QString& shown);

// The caption of a column's box, as a message names it ("氏名（漢字）"; the
// preferred-time columns "予約希望日時").
QString ptCaption(const QString& column);

// write(): the patient was changed or deleted at another desk meanwhile.
constexpr int kCollided = 2;
// write(): the number holds another name than the window read: another
// patient took it after a deletion, or the name was corrected (nothing
// written; message kMsgNotShown).
constexpr int kNotShown = 3;
// "ID %s は、表示していた %s 様ではなくなっています…%sしていません…".
constexpr int kMsgNotShown = 4975;

// "No.%sは、削除した患者の予約枠、来院履歴、メールの送信予定または送信履歴に残っている番号のため使用できません。…":
// a new patient's number that rows of a deleted patient still carry
// (GfncPtidsCarried: frames, visit history, mail entries, send history; the
// import's check too); %s the number.
constexpr int kMsgPtidCarried = 5060;

class PtSave {
public:
    explicit PtSave(const SysOpeRec& settings) : m_sys(settings) {}

    // The checks before any write. isNew: no patient is being edited. On a
    // refusal returns the catalogue message number (37, 58, 16, 98, 100 or
    // kMsgPtidCarried),
    // and sets *focus and *param (the message's parameter, empty for none);
    // on success returns 0. In mode 2 a new patient's number is padded to eight
    // digits in in.ptid before the duplicate check. A number that matches one
    // of the settings' reserved ids (dronlyid, adminonlyid) is refused with 98
    // for a new patient in every mode. A new patient's number (typed, or handed
    // over by the reservation book) that no patient holds but rows of a deleted
    // patient still carry is refused with kMsgPtidCarried, its parameter the
    // number. A database failure returns -1 after it has been reported.
    int check(PtInput& in, bool isNew, Focus* focus, QString* param);

    // Saves inside one transaction on gadoCn. A new patient (isNew): inserts
    // the row of in.ptid with every column of the entries, drawing the number
    // first when in.ptid is empty. An existing patient: writes to the row of
    // in.ptid only the columns in `changes` (ptChanges), compared inside the
    // transaction with the stored row and with `loaded` (the columns as the
    // window read them, db::RowWriter): what another desk changed meanwhile in
    // other columns is kept; the same column changed at both desks to other
    // values, or the row deleted meanwhile (also with no change to write),
    // writes nothing (the row is never added again) and returns kCollided with
    // the collisions in *collisions. A number that holds another name than
    // `loaded` (its KnjName) is another person's, or hers with her name
    // corrected: nothing is written and the result is kNotShown
    // (common/identity.h).
    // Returns -1 saved (in.ptid holds the stored number), 100 when a new
    // patient's number turned out to be taken by another patient meanwhile,
    // kMsgPtidCarried when rows of a deleted patient carry it (both looked
    // up inside the transaction, under the lock of the patient numbers;
    // nothing written), 0 after a failure that has been reported (logged, or
    // message 34 alone for a database that stayed busy past its wait: no error
    // log row; or the box of a commit whose outcome could not be read back,
    // naming the patient to look at). Only a new patient's save takes the lock of the patient
    // numbers (GfncLockPtid); an existing patient's save never waits for it.
    // The connection is set back to READ UNCOMMITTED in every case.
    int write(PtInput& in, bool isNew, const QVariantMap& changes = {}, const QVariantMap& loaded = {},
              std::vector<db::Collision>* collisions = nullptr);

    // Whether the entries differ from the entries shown: -1 they differ, 1 the
    // same (ptChanges). Throws std::invalid_argument for a number box longer
    // than eight characters.
    static int compare(const PtInput& shown, const PtInput& now);

    // The reserved ids of the settings as eight-digit numbers (empty when not
    // a number).
    bool isReservedId(const QString& ptid) const;

private:
    SysOpeRec m_sys;
};

// Eight digits with leading zeros for a text of digits ("123" -> "00000123");
// any other text comes back unchanged.
QString padPtid(const QString& text);

} // namespace patient
