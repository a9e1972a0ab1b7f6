#pragma once
// Japanese era dates (和暦) and the date patterns of the Japanese user interface.
//
// Eras and their first days (Gregorian): 明治 M 1868/09/08, 大正 T 1912/07/30,
// 昭和 S 1926/12/25, 平成 H 1989/01/08, 令和 R 2019/05/01. The first year of an
// era is year 1 (written "1", not "元").

#include <QDate>
#include <QString>
#include <QStringView>

namespace text {

struct Era {
    QString name;     // "令和"
    QString letter;   // "R"
    QDate first;      // first day of the era
};

// The era of a date; an empty Era (invalid first) for days before 明治 or an
// invalid date.
Era eraOf(const QDate& d);
QString eraName(const QDate& d);     // "令和", empty when none
QString eraLetter(const QDate& d);   // "R", empty when none
int eraYear(const QDate& d);         // 1 for the first year, 0 when no era

// The day of an era year, month and day; `era` is a name ("平成"), its first
// character ("平") or its letter ("H", "h"). Invalid when the era is unknown or
// the day lies outside that era (平成31年5月1日, 昭和64年1月8日).
QDate eraDate(QStringView era, int year, int month, int day);

// Reads a day written in the era form: "平成5年3月10日", "H5.3.10", "h05/03/10",
// "H 5年3月10日", "平5/3/10". Invalid for anything else.
QDate parseEraDate(QStringView text);

// Formats a day with the date pattern of the old user interface:
//   yyyy  year, 4 digits        yy  year, 2 digits
//   mm    month, 2 digits       m   month
//   dd    day, 2 digits         d   day
//   aaaa  weekday "日曜日"       aaa weekday "日"
//   ggg   era name "令和"        gg  era "令"        g  era letter "R"
//   ee    era year, 2 digits    e   era year
// Every other character is copied; text in double quotes and a character after
// a backslash are copied as they are. An invalid date gives the empty text; a
// day before 明治 has no era (g gives nothing, e the Gregorian year).
// Examples: "yyyy年mm月dd日 (aaa)" -> "2024年05月03日 (金)";
//           "ggge年m月d日" -> "令和6年5月3日"; "yyyy/mm/dd" -> "2024/05/03".
QString formatDate(const QDate& d, QStringView pattern);

// Short and long Japanese weekday names: "日".."土", "日曜日".."土曜日".
QString weekdayShortName(const QDate& d);
QString weekdayLongName(const QDate& d);

} // namespace text
