#pragma once
// The week book "週間予約状況表" (report dtrRsvWeekGrp), A4 landscape: the page
// header sctPageHeader (title lblExmSchedule, issue date lblPublishedDate,
// doctor or item lblDrName, period lblPeriod, the heading band with lblSpace
// and the day headings lblDay1..7) on every page, then one detail row
// sctDetails per frame row: txtSTime (column STime) and txtKnjName1..7
// (columns KnjName1..7). A name that needs more lines makes its row taller;
// the row's rules grow with it. The column Slot (not printed) holds the start
// of the row's time slot: the rows of one slot are kept on one page.

#include "platform/report/layout.h"

class dtrRsvWeekGrp : public report::Report {
public:
    dtrRsvWeekGrp();

    // The data columns, in order.
    static QStringList columns();
};
