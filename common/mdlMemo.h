#pragma once
// The memo of the day: one row of MEMO per calendar day, holding the text and
// the look of a memo box (font, styles, text and background colour).
//
// A memo box is described by MemoRec, its nine properties; the windows copy a
// box into a MemoRec to store it and fill the box from one they loaded.

#include "common/colorcode.h"

#include <QDate>
#include <QString>

struct MemoRec {
    QString memo;                          // the text
    qint32 fcolor = colorcode::kWindowText; // text colour code (common/colorcode.h)
    QString fname = QStringLiteral("ＭＳ Ｐゴシック");
    double fsize = 11;                     // points, four decimal places kept
    bool fbold = false;
    bool fitalic = false;
    bool fstrikethru = false;
    bool funderline = false;
    qint32 bcolr = colorcode::kWindow;     // background colour code

    bool operator==(const MemoRec&) const = default;
};

// The longest memo text the table holds (characters).
inline constexpr int kMemoMaxLength = 8000;

// The key of a day's row: "yyyy/MM/dd".
QString GfncMemoKey(const QDate& day);

// Fills box with the day's memo, or with the defaults (MemoRec{}) when the day
// has no row; a Null column gives that property's default. -1 filled; 0 after a
// logged failure (code 5900), box untouched. Reads on gadoCn.
int GfncSetDatabaseToMemo(MemoRec& box, const QDate& day);

// Writes box as the day's row (created when missing, else rewritten whole) in
// one transaction on gadoCn, then sets the connection back to READ UNCOMMITTED.
// -1 written and committed; 0 after a logged failure (code 5901), rolled back.
int GfncSetMemoToDatabase(const MemoRec& box, const QDate& day);
