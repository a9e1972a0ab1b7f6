#include "reservation/weekTable.h"

RsvLegend RsvLegend::defaults()
{
    return {};
}

int RsvWeekTable::build(const QDate&, int, SysOpeRec&, int) { return 0; }
int RsvWeekTable::fncGetRsvWeekInf(const QDate&, int, SysOpeRec&, RsvWeekInf&, int) { return 0; }
int RsvWeekTable::fncDBGetMaxRsvMax(const QDate&, int, qint32&) { return 0; }
int RsvWeekTable::fncInitRsvWeekInf(const RsvWeekInf&) { return 0; }
int RsvWeekTable::fncSetRsvWeekCareTime(const RsvWeekInf&) { return 0; }
int RsvWeekTable::fncSetRsvWeekClosure(const RsvWeekInf&) { return 0; }
int RsvWeekTable::fncSetRsvWeek(const RsvWeekInf&) { return 0; }
bool RsvWeekTable::fncGetCellPos(const QDate&, const QTime&, int, int, qint32& c, qint32& r) const
{
    c = r = 0;
    return false;
}

bool RsvWeekTable::contains(int col, int row) const
{
    return col >= 0 && col < kColumns && row >= 0 && row <= m_rows && !m_cells.isEmpty();
}

RsvCellRec& RsvWeekTable::cell(int col, int row) { return m_cells[index(col, row)]; }
const RsvCellRec& RsvWeekTable::cell(int col, int row) const { return m_cells[index(col, row)]; }

RsvCellRec* RsvWeekTable::gridCell(int gridCol, int gridRow)
{
    return contains(gridCol - 1, gridRow - 1) ? &cell(gridCol - 1, gridRow - 1) : nullptr;
}

const RsvCellRec* RsvWeekTable::gridCell(int gridCol, int gridRow) const
{
    return contains(gridCol - 1, gridRow - 1) ? &cell(gridCol - 1, gridRow - 1) : nullptr;
}

QList<QPoint> RsvWeekTable::cellsOfBooking(qint32) const { return {}; }
RsvCellLook RsvWeekTable::look(int, int, const RsvLegend&) const { return {}; }
bool RsvWeekTable::slotLastRow(int) const { return false; }
QString RsvWeekTable::tipText(int, int, bool, const SysOpeRec&) const { return {}; }
QString RsvWeekTable::doctorName(qint32 drid) const { return m_doctorNames.value(drid); }
void RsvWeekTable::closeColumn(int) {}
int RsvWeekTable::readDoctorNames() { return -1; }
