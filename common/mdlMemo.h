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

// The longest memo text the table holds, in characters as GfncMemoLength
// counts them.
inline constexpr int kMemoMaxLength = 8000;

// The length of a memo text in characters, as the table's column counts them:
// a character outside the basic plane (a pair of UTF-16 units) is one.
qsizetype GfncMemoLength(QStringView text);

// Catalogue messages of the memo: a merge with another desk's lines longer than
// the memo holds (its length, the limit, how much to cut), and typing or a
// paste that would pass the limit (the limit).
inline constexpr int kMsgMemoMergeTooLong = 5090;
inline constexpr int kMsgMemoTypedTooLong = 5091;

// GfncSetMemoToDatabase: the merged memo came out longer than kMemoMaxLength;
// nothing was written and the desk has been told.
inline constexpr int kMemoTooLong = 2;

// The key of a day's row: "yyyy/MM/dd".
QString GfncMemoKey(const QDate& day);

// Fills box with the day's memo, or with the defaults (MemoRec{}) when the day
// has no row; a Null column gives that property's default. -1 filled; 0 after a
// logged failure (code 5900), box untouched. Reads on gadoCn.
int GfncSetDatabaseToMemo(MemoRec& box, const QDate& day);

// Merges three versions of a memo text by lines: base as a box loaded it,
// stored as the row holds it now (another desk saved meanwhile), mine as the box
// holds it. Each line is a line of base kept, deleted or replaced by a desk, or a
// line a desk added:
//   - a line added at either desk is kept (added at both, once), in its place;
//     lines added at both desks at one place, the stored ones first;
//   - a base line deleted at either desk is gone; equal lines (twins) count one
//     by one, and where the texts cannot tell which twin a desk deleted, both
//     desks are read as having deleted the same one;
//   - a base line that both desks replaced, each by lines of its own, keeps
//     both replacements (stored, then mine) and sets *bothChanged.
// The merge never cuts: the result may be longer than kMemoMaxLength.
QString GfncMergeMemoText(const QString& base, const QString& stored, const QString& mine, bool* bothChanged = nullptr);

// Saves box as the day's row in one transaction on gadoCn, against base: the row
// as the box loaded it (MemoRec{} for a day that had no row). Inside the
// transaction the stored row is read again: what another desk saved meanwhile
// is kept and merged (the text by lines, as GfncMergeMemoText; each property of
// the look from the side that changed it, this box's when both did), and only
// what differs from the stored row is written. *saved receives the row as it
// stands after the save, *bothChanged whether a line was changed at both desks,
// *stored the row as the save found it stored (MemoRec{} for none).
// A merged text longer than kMemoMaxLength is never cut: nothing is written,
// *saved receives the merged memo that was not written and *stored the row as
// it is stored (the base against which the merged memo, once shortened, is
// saved), message 5090 says how long it came out and how much to cut after the
// transaction has ended, and the result is kMemoTooLong. Then sets the
// connection back to READ UNCOMMITTED.
// -1 written and committed; 0 after a logged failure (code 5901), rolled back,
// or after a commit whose outcome could not be read back (the desk told so,
// with the day to look at); kMemoTooLong nothing written, the desk told.
int GfncSetMemoToDatabase(const MemoRec& box, const QDate& day, const MemoRec& base = MemoRec{},
                          MemoRec* saved = nullptr, bool* bothChanged = nullptr, MemoRec* stored = nullptr);
