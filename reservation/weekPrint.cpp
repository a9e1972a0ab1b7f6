/*
 * Turns a built week table into the printed week report. build() takes the data rows from rows(),
 * which prints each frame through cellText(), and then fills the header captions from the table's
 * day heads, the settings and the given issue date. The table is only read, so it must have been
 * built before.
 */
#include "reservation/weekPrint.h"
#include "platform/text/characters.h"

namespace weekPrint {

QString cellText(const RsvCellRec& cell)
{
    // A name prints on one line, as every other print has it: a line break
    // or control character inside it is a blank, a caller's name of line
    // breaks only is no name.
    const QString name = text::asOneLine(cell.KnjName);
    if (cell.ptid != QLatin1String(kRsvUnregisteredPtid))
        return name;
    return QStringLiteral("★ ") + (name.isEmpty() ? QStringLiteral("新規患者") : name);
}

QString dayHeading(const QDate& day)
{
    static const char* const kWeekdays[7] = {"月", "火", "水", "木", "金", "土", "日"};
    if (!day.isValid())
        return {};
    // dayOfWeek() runs from 1 for Monday to 7 for Sunday, and is 0 for an invalid date, which the
    // check above keeps from indexing at -1. 2024-05-13 gives "05/13(月)".
    return day.toString(QStringLiteral("MM/dd")) + QLatin1Char('(') + QString::fromUtf8(kWeekdays[day.dayOfWeek() - 1])
           + QLatin1Char(')');
}

QString longDate(const QDate& day)
{
    return day.isValid() ? day.toString(QStringLiteral("yyyy年MM月dd日")) : QString();
}

QString drLabel(const SysOpeRec& ope, const QString& doctorText)
{
    const QString word = ope.rsvbasef == 1 ? ope.rsvstdstr : QStringLiteral("担当");
    return word + QChar(0x3000) + doctorText;
}

report::ReportData rows(const RsvWeekTable& week)
{
    report::ReportData data(dtrRsvWeekGrp::columns());
    if (week.isEmpty())
        return data;
    QString above;
    // The table's last row is its end row, not a frame: with 2 places and 3 slots maxRow() is 7
    // and rows 1 to 6 print.
    for (int r = 1; r <= week.maxRow() - 1; ++r) {
        if (!week.contains(1, r))
            break;
        const QString time = week.cell(1, r).stime.toString(QStringLiteral("HH:mm"));
        QVariantList values{r > 1 && time == above ? QStringLiteral("     ") : time};
        // Keeps the real time, not the blanks printed, so a slot's third and later places still
        // match it.
        above = time;
        for (int k = 1; k <= 7; ++k)
            values << (week.contains(k, r) ? cellText(week.cell(k, r)) : QString());
        values << time;
        data.addRow(values);
    }
    return data;
}

dtrRsvWeekGrp build(const RsvWeekTable& week, const SysOpeRec& ope, const QString& doctorText, const QDate& today)
{
    dtrRsvWeekGrp r;
    r.data = rows(week);
    const QString header = QStringLiteral("sctPageHeader");
    // Row 0 holds the day heads. An empty table gives invalid dates, which print as empty
    // headings.
    auto day = [&week](int k) { return week.isEmpty() || !week.contains(k, 0) ? QDate() : week.cell(k, 0).tymd; };
    r.label(header, QStringLiteral("lblPublishedDate"))->caption = QStringLiteral("発行日　") + longDate(today);
    r.label(header, QStringLiteral("lblDrName"))->caption = drLabel(ope, doctorText);
    r.label(header, QStringLiteral("lblPeriod"))->caption =
        longDate(day(1)) + QStringLiteral("　～　") + longDate(day(7));
    for (int k = 1; k <= 7; ++k)
        r.label(header, QStringLiteral("lblDay%1").arg(k))->caption = dayHeading(day(k));
    return r;
}

} // namespace weekPrint
