#pragma once
// The save of the settings window without its widgets: the input checks, the
// outside telephone system's busy test, and the writers of SYS_OPE, WEEK,
// DOCTOR and CARE_TYPE with the first frames of a new clinic, all in one
// transaction on the main connection.
//
// The window (settings/frmSystem_save.cpp) turns its controls into a
// SystemInput, runs the checks and the busy test, and hands the input to
// SystemSave::save(). Checks and refusals come back as a catalogue message
// number with its parameters, which the window shows titled "基本設定"; the
// only boxes shown here are the error logger's and the questions of a rebuild
// (through setAsk(), GfncDlg by default).
//
// Two paths:
//   - first set-up (stored Initf not 1): the settings row, the weekly pattern,
//     the doctors or items (numbered 1, 2, 3 in list order, then the row 9999
//     for all), the care types and the frames from the processing date up to
//     maxrsv days later;
//   - a clinic in use (stored Initf 1): clinic data, options, care types, names
//     and display order of the doctors or items, the item word and the backup
//     folder. A change that needs the frames rebuilt (frame length,
//     reservation basis, weekly pattern, simultaneous counts, doctors or items
//     added or removed) is first confirmed (the questions of
//     settings/frameRebuild.h, asked before the transaction begins); then the
//     bookings that no longer fit are released or deleted and listed
//     (removed()), and the frames are rebuilt, all in the save's transaction.

#include "common/collision.h"
#include "common/mdlDB.h"
#include "platform/db/rowedit.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <array>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace settingsave {

// One booking taken away by the rebuild, as the list of removed reservations
// ("予約破棄データ一覧") prints it.
struct RemovedReservation {
    QString rsvdate;  // era date and start: "ggge年m月d日 hh:mm"
    QString ptid;
    QString knjname;  // at most 20 bytes in code page 932; "★" + name for an unregistered patient
    QString telno;
    int rsvid = 0;
    QDateTime tymd;   // day and start, the sort key
};

// A booking the rebuild left as it is stored because no reader places it (a
// day that is no day, "2024/06/0a"): neither released nor deleted, and named
// to the desk after the save.
struct UnreadReservation {
    int drid = 0;
    QString drname;  // the doctor's or item's name when the save began
    QString tymd;   // as stored
    QString stime;  // the earliest start as stored
    int ttno = 0;
    QString ptid;
    QString knjname;  // as the removed list names a booking ("★" + name for an unregistered patient)
    int rsvid = 0;
};

// The box after a save that kept such bookings: what it says and each
// booking (day and start as stored, doctor or item and place, patient and
// number). Empty for none.
QString PfncUnreadReservationsText(const QList<UnreadReservation>& kept);

// Catalogue messages of the save.
inline constexpr int kMsgRequired = 4;        // "%s" must be entered
inline constexpr int kMsgInvalid = 16;        // "%s" is not valid
inline constexpr int kMsgSaved = 52;          // saved
inline constexpr int kMsgLineBusy = 56;       // the outside system's line is busy
inline constexpr int kMsgTooManyDoctors = 96;
inline constexpr int kMsgTooManyItems = 97;
inline constexpr int kMsgBusy = 34;           // database busy, try again
inline constexpr int kMsgVisitsNotClosed = 4941;  // %s holds checked-in bookings: run the daily closing first
// The word, name and number of a doctor or item shown, the word and name of
// the one the number holds now, and what was not done.
inline constexpr int kMsgNotShown = 5810;

inline const QString kTitle = QStringLiteral("基本設定");

// "月曜日" of a WEEK.day (1 Sunday .. 7 Saturday).
QString dayName(int day);
// The four time cells of a weekday as messages name them, in the order
// start1, end1, start2, end2; a message puts the weekday before it
// ("月曜日の午前開始時間入力").
inline const char* const kWeekTimeInputs[4] = {"午前開始時間入力", "午前終了時間入力", "午後開始時間入力",
                                              "午後終了時間入力"};

// One row of the doctor or item list (grid rows 2 to the last, free rows
// included, in list order).
struct ListRow {
    QVariant drid;        // the stored number; invalid or Null for an entry added in the window
    QString name;         // empty: a free row
    int countIndex = -1;  // simultaneous count - 1 (0-8); -1 when the cell is empty
    int dispNo = 0;       // display order (row - 1)
    // The key of the stored row (DOCTOR.drkey) as read with the name; empty
    // when none was read. It tells which one the number held when the list
    // was read; two lists compare without it (the boxes do not show it).
    QString key;
    bool operator==(const ListRow& o) const
    {
        return drid == o.drid && name == o.name && countIndex == o.countIndex && dispNo == o.dispNo;
    }
};

// One weekday of the weekly pattern grid, as typed.
struct WeekInput {
    bool closed = false;                  // "休" ticked
    std::array<bool, 5> weeks{};          // closed in the 1st..5th such weekday of the month
    QString start1, end1, start2, end2;   // texts as typed; empty = no time
    bool operator==(const WeekInput&) const = default;
};

// One row of the care-type list.
struct CareRow {
    QString name;     // as entered (not trimmed)
    QString minutes;  // length in minutes as text
    QVariant careid;  // the stored care type the row came from; invalid or Null for a new one
    bool operator==(const CareRow&) const = default;
};

// Everything the save reads of the window.
struct SystemInput {
    QString knjName, knaName, post, address, tel, fax;
    int miniTimeIndex = -1;  // selected optMiniTime: 0 60, 1 30, 2 15, 3 10 minutes; -1 none
    int rsvBase = 0;         // 0 per doctor ("担当"), 1 per item ("任意設定")
    QString rsvStandard;     // the item word
    qint32 chairNum = 1;     // the window's item count
    qint32 maxDrNum = 0;     // SYS_OPE.maxdrnum as read when the window was filled
    QList<ListRow> list;
    std::array<WeekInput, 7> week;  // grid order: Monday .. Saturday, then Sunday
    QList<CareRow> care;
    bool learn = false, initDisp = false, appDataPrn = false, autoBkup = false;
    int prnSize = 0;  // 0 A4, 1 A5
    QString bkupDir;
    bool operator==(const SystemInput&) const = default;
};

// WEEK.day (1 Sunday .. 7 Saturday) of an index of SystemInput::week, and back.
inline int dayOfWeekIndex(int index) { return index == 6 ? 1 : index + 2; }
inline int weekIndexOfDay(int day) { return day == 1 ? 6 : day - 2; }

// A refused check or save: the catalogue message and its parameters (msgNo 0:
// nothing refused).
struct Refusal {
    int msgNo = 0;
    QVariantList params;
    explicit operator bool() const { return msgNo != 0; }
};

// Frame length in minutes of the selected option, 0 when none is selected.
int frameMinutes(const SystemInput& in);

// The list length check, the save's very first step: more named rows (counted
// from the top up to the first free row) than maxDrNum gives message 96
// (doctors) or 97 (items) with maxDrNum twice.
Refusal checkListLength(const SystemInput& in);

// The input checks, in their order; the first failure is returned: clinic
// names, at least one doctor or item (doctors with their counts), and the
// opening hours of every weekday that is open in some week (pairs complete,
// valid times, end after start, afternoon not before the morning's end,
// minutes on the frame length), and at least one open weekday.
Refusal checkInput(const SystemInput& in);

// One WEEK row as the save stores it.
struct WeekDay {
    int closef = 0;                 // 0 open, 1 closed every week, 2 closed in the weeks flagged
    std::array<int, 5> weeks{};     // 0/1
    QVariant start1, end1, start2, end2;  // "hh:mm" or Null
    bool operator==(const WeekDay&) const = default;
};
// The new pattern, index day - 1 (Sunday first). A pair of times that are not
// both valid becomes two Nulls.
std::array<WeekDay, 7> newWeek(const SystemInput& in);

// ---- outside telephone reservation system ----

// Rule B: true when the outside system's line is busy: atrsvf is 1 and either
// the first ATRSV_INIT row by rsvtel has linestat 2, or an OT_SET row has
// cstatus 2. With atrsvf other than 1 nothing is read. An empty ATRSV_INIT
// means the outside reception is not used: never busy. Throws db::Error.
bool atrsvLineBusy(db::Connection& cn, int atrsvf);
// The busy test of a settings save: reads SYS_OPE; only a set-up clinic
// (Initf 1) that uses the outside system (Atrsvf 1) tests its line. A first
// set-up is never refused. Throws db::Error.
bool settingsSaveLineBusy(db::Connection& cn);
// Rule A: the outside system's automatic reception is active (status 1 in the
// first ATRSV_INIT row); false when the table has no row (the outside
// reception is not used). Throws db::Error.
bool atrsvReceptionActive(db::Connection& cn);

// ---- the save ----

// What the save finds stored before it writes.
struct StoredSettings {
    int initf = 0;
    QVariant minitime;
    int rsvbasef = 0;
    int chairnum = 0;
    QString rsvstdstr;
    struct Doctor {
        int drid = 0;
        QString drname;
        int rsvmax = 0;
        int dispno = 0;
        bool operator==(const Doctor&) const = default;
    };
    QList<Doctor> doctors;          // without the row 9999
    std::array<WeekDay, 7> week{};  // index day - 1
    std::array<bool, 7> weekPresent{};
    bool operator==(const StoredSettings&) const = default;
};

// Reads the stored settings, doctors (without 9999) and weekly pattern. Throws db::Error.
StoredSettings readStored(db::Connection& cn);

// Whether the window's weekly pattern differs from the stored one: a CLOSEF or
// week flag as an integer, or a time as "hh:mm" text.
bool weekChanged(const StoredSettings& stored, const SystemInput& in);

// What in the new settings of a clinic in use needs the frames and
// reservations to be rebuilt, as a text naming the changes ("予約単位",
// "予約基準", "休日・時間", "担当" or the item word, "同時人数", joined by "、");
// empty when nothing does.
QString PfncRebuildReason(const StoredSettings& stored, const SystemInput& in);

// ---- saving only what this desk changed ----
//
// The settings are compared as the rows of their tables, in the form the save
// writes them (SYS_OPE; WEEK by day; DOCTOR by number, the entries that carry
// one; CARE_TYPE by number): what the window loaded, what the desk typed and
// what is stored now. The desk's changes are the row changes between loaded
// and typed (db::changesBetween); inside the save's transaction db::RowWriter
// reads the stored rows again, reports what another desk changed in the same
// fields, and writes the plain rows. Rows the rebuild writes together with the
// frames (doctors added or removed, counts) are checked the same way and
// written by the rebuild.

using RowSet = std::vector<std::pair<QVariantList, db::Row>>;

struct SettingsRows {
    db::Row system;   // SYS_OPE: the columns the window edits
    RowSet week;      // WEEK by day: CLOSEF, week1..week5 and the four times ("hh:mm" or Null)
    RowSet doctors;   // DOCTOR by drid: drname, rsvmax, dispno (the place in the list)
    RowSet care;      // CARE_TYPE by careid: carename, caretime
};

// The settings of a window's input as rows. The care types are keyed by the
// number they came from (careByPlace false: the settings as loaded) or by the
// number the save gives them, 1, 2, 3 in list order (true: as typed).
SettingsRows settingsRows(const SystemInput& in, bool careByPlace);

// The settings as stored, in the shape the window fills (SystemInput), so that
// what the window loaded, what is stored now and what the desk typed compare
// field by field. Throws db::Error.
SystemInput readStoredInput(db::Connection& cn);

// One item of a save refused by another desk's change: what the box shows,
// and where the window shows the value: the SYS_OPE column, the WEEK day with
// its column ("*" for the day's closing), the DOCTOR number with its column
// ("*" for the entry), or the whole doctor list or care-type list (an empty
// key and "*").
struct CollidedSetting {
    CollidedItem item;
    QString table;
    QVariantList key;
    QString column;
};

enum class SaveResult {
    FirstSetup,    // the first set-up was written and committed
    Saved,         // a later save was committed (frames rebuilt when needed: see removed())
    Declined,      // the user did not confirm a change that touches the frames; nothing written
    Refused,       // the rebuild would delete checked-in bookings of a day the daily closing has
                   // not yet taken in (refusedDay()); nothing written
    Failed,        // rolled back; the cause is logged
    Busy,          // rolled back; the database was busy (not logged: say "try again")
    Collided,      // another desk changed the same settings meanwhile (collided()); nothing written
    NotShown,      // a number of the list this desk changed (a count, name, place or removal) holds
                   // another doctor or item than the window loaded (notShown()); nothing written
    Unconfirmed,   // the commit's answer was lost and could not be read back: saved or not, the
                   // desk has been told what to look at
};

// A doctor or item of the loaded list whose number holds another one now.
struct NotShownEntry {
    int drid = 0;
    QString shownName;  // as the window loaded it
    QString nowName;    // who holds the number now
};

class SystemSave {
public:
    // Works on the main connection gadoCn, as the frame generator does.
    SystemSave() = default;

    // Writes the input (already checked) in one transaction. procDate is the
    // processing date: frames are made from it up to SYS_OPE.maxrsv days later,
    // and an unused lastday (2001/01/01) becomes the day before it.
    SaveResult save(const SystemInput& in, const QDate& procDate);

    // The day that made the last save Refused: the first day up to the
    // processing date, not yet taken in by the daily closing, whose checked-in
    // bookings the rebuild would delete or release (see
    // FrameRebuild::firstUnclosedVisitDay). Asked before the questions and
    // again first thing inside the transaction.
    const QDate& refusedDay() const { return m_refusedDay; }
    // The changes of the last save that needed the frames rebuilt (empty when none).
    const QString& rebuildReason() const { return m_rebuildReason; }
    // The entry that made the last save NotShown.
    const NotShownEntry& notShown() const { return m_notShown; }
    // The settings as the window loaded them: a save then writes only what
    // the desk changed since, over what is stored now. Without it every field
    // that differs from the stored settings is written (the first set-up,
    // tests of the writers).
    void setLoaded(const SystemInput& loaded) { m_loaded = loaded; m_hasLoaded = true; }
    // What another desk changed meanwhile that collided with this desk's
    // changes, when the last save was Collided: one item per field, weekday
    // field, doctor or item, or list, with both desks' values.
    const QList<CollidedSetting>& collided() const { return m_collided; }
    // After a Collided save: the settings as stored now with every change of
    // this desk, the collided ones included, for the window to show: what
    // the desk typed stays, and what other desks changed elsewhere shows.
    const SystemInput& kept() const { return m_kept; }
    // After a Collided save: the settings as stored when it compared them,
    // which kept() was made from. The window's next save compares with them
    // (setLoaded), so that it writes the desk's values knowingly over the
    // other desk's, and tells anything stored since.
    const SystemInput& storedNow() const { return m_storedNow; }
    // The bookings the last committed save took away, in the order met (the
    // list of removed reservations sorts them by day and time).
    const QList<RemovedReservation>& removed() const;
    // The bookings the last committed save left as stored because no reader
    // places them (see UnreadReservation).
    const QList<UnreadReservation>& unread() const;

    // The questions of a rebuild (message number, parameters) -> the button
    // pressed; by default GfncDlg titled "基本設定".
    using Ask = std::function<int(int msgNo, const QVariantList& params)>;
    void setAsk(Ask ask) { m_ask = std::move(ask); }

    // Tests: called with the name of each step inside the transaction after it
    // has run ("care", "other", "system", "doctors", "atrsv", "frames",
    // "names", and for a rebuild "delrsv", "crtrsv"); a db::Error thrown from
    // it fails the save there.
    static std::function<void(const QString& step)>& stepHook();

private:
    void step(const QString& code, const QString& name, const QString& hookName);
    // Writes the care types anew, numbered 1, 2, 3 in list order (blank names
    // skipped). A row that came from a stored care type keeps its learned
    // order (lastdate), and the bookings naming it are moved to its new
    // number; bookings of a care type no longer listed name none (0). New care
    // types start at "2006/01/01 00:00:00".
    struct Edits;
    void PfncSetCare(const SystemInput& in, Edits& edits);
    void PfncSetOther(const SystemInput& in, Edits& edits);
    void PfncSetSystem(const SystemInput& in, const QDate& procDate, Edits& edits);
    void PfncAddDrAll(const SystemInput& in);
    void PfncSetNames(const SystemInput& in, const StoredSettings& stored, Edits& edits);
    void toggle(const char* column, bool ticked);
    // A number is not a person: every entry of the loaded list that this
    // save acts on (its count, name or place changed, or the entry removed)
    // must still hold the one loaded (common/identity.h, by its key where the
    // list read one). False, with m_notShown set, when one holds another;
    // an entry gone is left to the row comparison. Throws db::Error.
    bool loadedStillShown(db::Connection& cn, const SystemInput& typed, bool lock);

    ConnectionPtr m_cn;  // gadoCn while save() runs
    QString m_rebuildReason;
    SystemInput m_loaded;
    bool m_hasLoaded = false;
    QList<CollidedSetting> m_collided;
    SystemInput m_kept;
    SystemInput m_storedNow;
    QDate m_refusedDay;
    NotShownEntry m_notShown;
    std::shared_ptr<QList<RemovedReservation>> m_removed;
    std::shared_ptr<QList<UnreadReservation>> m_unread;
    Ask m_ask;
    QString m_code;  // error code and logged name of the running step
    QString m_name;
};

} // namespace settingsave
