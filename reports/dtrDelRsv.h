#pragma once
// The list of reservations cancelled by a change, "予約破棄データ一覧": patient
// deletion, the settings save, the doctor schedule calendar and the clinic
// calendar each fill a list and show it here for printing. The report reads
// nothing from the database.
//
// A4 portrait, 46 rows a page: page header sctPageHeader (lblDelRsv, lblToday,
// Line9, the heading boxes Shape1/3/4/11 and their captions), detail
// sctGrpDrDetails (boxes Shape2/5/6/7, fields txtReserveTime = rsvdate,
// txtPatientName = ptid, txtTreatment = knjname, txtSituation = telno), empty
// page footer sctPageFooter. Every value prints whole from its first
// character, smaller or on two lines where it is long (report::Fit::whole);
// a row whose value needs more lines than that is taller, and its page holds
// fewer rows.
//
// A caller:
//   report::ReportData list = dtrDelRsv::newList(dtrDelRsv::kWithTymd);
//   dtrDelRsv::addRow(list, dtrDelRsv::dateTimeText(day, "10:30"), ptid, name, tel, 0, stamp);
//   dtrDelRsv::show(list, /*showEmpty=*/false, this);

#include "platform/report/layout.h"

#include <QDate>
#include <QDateTime>

class QWidget;

namespace dtrDelRsv {

inline constexpr int kRowsPerPage = 46;

// Optional fields of the list, or-ed together.
enum Field { kWithRsvId = 1, kWithTymd = 2 };

// The sort key of the filler rows: after every real row.
QDateTime fillerTymd();

// An empty list with the columns rsvdate, ptid, knjname, telno and, as asked,
// rsvid and tymd. The texts are kept whole: the desk phones from this list,
// and a number cut short may be another patient's.
report::ReportData newList(int fields = 0);
// One cancelled reservation. rsvid and tymd are stored only when the list has
// those fields.
void addRow(report::ReportData& list, const QString& rsvdate, const QString& ptid, const QString& knjname,
            const QString& telno, qint64 rsvid = 0, const QDateTime& tymd = {});

// What a row names: the booking's first frame (its patient number and, for a
// caller not yet registered, the name and telephone typed at booking) and
// its patient's row (empty texts when there is none).
struct Booked {
    QString ptid, fname, ftelno;
    QString knjname, mtelno, htelno, jtelno;
};
// The name and telephone of a row. A caller not yet registered ("XXXXXXXX"):
// "★" and the typed name ("★新規患者" when none was typed) and the typed
// telephone; a patient: the patient's name and the first telephone that
// holds a number of contact (mtelno), home (htelno) and work (jtelno): one of
// blanks alone holds none (common/blanks.h). The name is whole, on one line
// (text::asOneLine).
struct Named {
    QString knjname, telno;
};
Named named(const Booked& b);
// The first of a patient's three telephones that holds more than blanks,
// without the blanks around it; empty when none does.
QString telephone(const QString& mtelno, const QString& htelno, const QString& jtelno);

// "yyyy年mm月dd日 hh:mm" of a frame's day and start ("hh:mm").
QString dateTimeText(const QDate& day, const QString& stime);
// The era form "ggge年m月d日 hh:mm" (the settings save's list).
QString eraDateTimeText(const QDate& day, const QString& stime);
// "発行年月日  yyyy年mm月dd日".
QString issueCaption(const QDate& today);

// Sorts a list that has tymd by it, then adds filler rows until the row count
// is a multiple of 46 (an empty list stays empty).
void prepare(report::ReportData& list);

// The layout without data.
report::Report layout();
// The layout filled with a prepared copy of the list, issued on the given day.
// Filler rows that would start a page of their own (after taller rows) are
// left out: the list ends on the page of its last row.
report::Report build(report::ReportData list, const QDate& issued);

enum class ShowResult {
    Shown,         // the preview was shown and closed
    Empty,         // nothing to show: an empty list that the caller does not show
    PrinterFailed, // the paper could not be set (logged); nothing shown
};

// Steps of every caller after the rows are in: skips an empty list unless
// showEmpty, sorts, fills, sets the issue date (Clock::today()), sets our print
// job to A4 portrait, shows the modal preview and restores the paper.
ShowResult show(const report::ReportData& list, bool showEmpty, QWidget* parent = nullptr);

} // namespace dtrDelRsv
