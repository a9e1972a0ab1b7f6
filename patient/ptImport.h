#pragma once
// The CSV patient import of the patient list: a code page 932 text file, one
// patient a line, nine comma-separated fields (kana name, kanji name, number,
// birth date, sex, postal code, address, two telephone numbers). How the file
// is split into lines, records and fields, and when its encoding refuses it,
// is in patient/ptImportText.h: a field in double quotes is its text (its
// quotes neither stored nor counted, a comma inside it its own, "" one
// quote), and may hold line breaks; a quote in an unquoted field is text. A
// line whose quoted field does not end, or has text after its closing quote,
// is left out and named. A spreadsheet's text cell ="00118" (bare, or quoted
// as "=""00118""") is its text. A line is the columns' titles, wherever it
// stands, when two or more of its nine fields are the words clinics write
// above them ("ﾌﾘｶﾞﾅ", "氏名", "患者番号", their kana "ｼﾒｲ", "ｶﾝｼﾞｬﾒｲ"), whatever
// digits or brackets stand beside the words ("電話1(自宅)", "性別(1:男 2:女)",
// "生年月日(8桁)"), and the line does not read as a patient: no field is a
// patient's value (a number, a kana name, a sex) and, where the kana column
// gives a name, no name or address is other words ("ｶﾅ,カナ,,,,,東京都港区芝公園,,"
// is a patient). A title of one cell just before it ("患者一覧表,,,,,,,,", with
// or without the commas) goes with it. Both are left out and named, never a
// patient; a patient line is never taken for them, words beside her numbers
// or not ("03-1234-5678(自宅)", "〒123-4567"). A line whose nine fields hold a
// character no column can hold (a NUL, another control character) is left
// out and named, alike on either engine. Every line is read and checked, and
// every question asked, before anything is written; then all accepted lines
// are written in one transaction with two prepared statements reused. An
// overwrite writes only the columns the file carries.
//
// Every value is read as a receptionist reads it and stored whole, within
// what the registration's boxes take (patient/ptSave.h), or its line is left
// out and named with why, never cut: the kana reading in any kana or width
// converted to half-width katakana (the stored form; a reading with no kana,
// with a character that has none, or of more than 30 characters is left
// out), the kanji name up to 60 bytes, the address up to 80 characters, a
// sex by its digit or word in any width (an unreadable one is left out,
// never guessed), a chart number whole up to the column's 20 characters. A
// file refused whole names the line that refuses it: a short or empty line
// (message 4754, code 2421), a full-width number or a birth date that is no
// date, on any line (message 4754, code 2415; "1980/5/15 0:00" is a date,
// "1980/05/151" none).
//
// A typed number is the whole field without "-" and without blanks at its
// ends, 1 to 8 digits, padded to eight; any other field ("12 34" with a blank
// inside, too), and any field longer than the eight characters of the chart
// number, is a bad number, asked about, never cut or joined to fit.
//
// A line's values are read where its columns say: the nine columns of the
// file, or as many as the columns' titles above it name. A line with a value
// in a column beyond them (an address "芝公園1-2-3, 101号室" with its comma
// not quoted), or whose telephone field holds no telephone ("101号室", "港区",
// "なし": no number of five digits or more), has its fields shifted, whatever
// the other lines do, a file of one line too: it is left out with its line
// number and why, none of its values used. A typed number that no patient
// holds but a deleted patient's frames, visit
// history, mail entries or send history still carry (GfncPtidsCarried, the
// registration's check too) is left out too, checked before the questions and
// again inside the transaction. The closing box counts the patients added and
// overwritten, each patient once (a patient added by one line and written
// again by a later line is added), and the lines left out, naming the first
// few with their reasons (no kana reading, no number, a number refused, a
// number the user chose not to overwrite), and every one of them, with the
// new patients stored without a sex, in the list behind its details button
// (msgbox::Details): it says "完了" only when every line was taken.
//
// What the file does not say is not written: an overwrite writes the columns
// whose cells hold a value and keeps the stored value of every empty one (her
// sex, her birth date...); a new patient whose sex cell is empty is stored as
// the registration stores a patient nobody chose a sex for (male, as its box
// starts), and the closing box names those lines.
//
// A chart number names one patient (the book looks patients up by it, the
// lists of cancelled bookings print it as her number), compared without the
// blanks at its ends. Under automatic numbering a line whose chart number a
// stored patient or an earlier line holds is asked about as an overwrite of
// that patient; under the other modes a line whose chart number another
// stored patient holds is left out and named. Every question that replaces a
// patient names who holds the number now (her name and reading, or the line
// that writes it) and who the line is. A reserved number refuses the file
// naming its line and number.
//
// A telephone and a postal code are read as their digits by the one reader
// of them (common/telephone.h: any dash, bracket, blank or full-width form;
// words, the index of a list ("1) ", "TEL 1:") and an extension beside the
// number dropped): a telephone is stored as its digits ("03(1234)5678" is
// "0312345678"), at most 11; a postal code of seven digits in the
// registration's form ("123-4567"), fewer digits as they are. A field of more
// digits than that ("03-1234-5678/090-1111-2222"), with a second number
// after the first ("0422-12-3456内線5 携帯090-1111-2222"), or whose first
// digits may be a list's number or the number's own ("1 1234-5678"), is never
// cut or guessed: its line is left out and named.
//
// Long files show their progress (common/workProgress.h): reading, checking
// and writing, each with its stop button. A stop before the writing stores
// nothing; a stop while the lines are written rolls their transaction back.
// Either is told as stopped, nothing imported.
//
// Automatic numbers are drawn line by line inside the transaction
// (GclsPtidSequence: as GfncGetNextPtid draws them, the first one read from
// the database).
//
// Under automatic numbering (Ptgettype 1) every accepted line becomes a new
// patient with the next free number (or, at the user's word, overwrites the
// patient that holds its chart number) and the file's number is the chart
// number;
// under the other modes the file's number is the patient number, and a number
// already stored or repeated in the file is overwritten only when the user
// says so.
//
// Desks at once: the lines are written under the lock of the patient numbers
// (GfncLockPtid), so that an import never stores a number another desk draws
// or stores meanwhile; saves of patients already stored do not wait for it. A
// wait for it past the busy time-out is said as busy (message 34) alone. A
// typed number or a chart number that another desk stored after the checks
// (while a question was open, say), and an overwrite whose patient is another
// one now, are found under that lock: the transaction is rolled back before
// anything is written, the line is asked about again naming who holds the
// number now (or, a chart number under typed numbers, left out and named),
// and the whole is written again with the answers; what the user agreed to
// is never lost to a key error.

#include "common/sysope.h"
#include "common/workProgress.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>

#include <functional>

class QWidget;

namespace ptimport {

// One line of the file (the row table).
struct Row {
    QString ptid;      // the 8-digit number, set by the checks when numbers are typed
    QString number;    // the number field as read
    QString chart;     // the number field as converted (8 characters)
    QVariant knjName, kanaName, postNo, address, tel1, tel2;  // Null when empty
    int sex = 0;       // 0 male, 1 female
    // No sex written: a new patient is stored male (0), as the registration
    // stores one nobody chose a sex for; an overwrite keeps the stored one.
    bool sexBlank = false;
    QVariant bymd;     // "yyyy/mm/dd", the text as read when it is no date, or Null
    int action = 0;    // 0 skip, 1 insert, 2 overwrite the patient ptid
    int line = 0;      // the line of the file, from 1
    QString reason;    // why the line is left out (action 0), shown in the closing box
    bool misread = false;  // its fields are shifted: no field of it is used
    // An overwrite of a stored patient (action 2): who the number held when
    // the user said Yes, her name and key (PATIENT.KnjName, ptkey), compared
    // in the write's transaction (common/identity.h). holderAsked false: the
    // line overwrites what an earlier line of the file adds.
    bool holderAsked = false;
    QString holderName, holderKey;
    // Under automatic numbering, an overwrite of the patient an earlier line
    // adds or overwrites (its index): the line repeats that line's chart
    // number. -1: the patient is the stored one under ptid.
    qsizetype overwritesRow = -1;
    bool heading = false;  // the columns' titles or a title above them: always named in the closing box
    // Why the line cannot be stored whole (no kana reading, a name longer
    // than the registration takes, a sex that reads as neither, a telephone
    // of two numbers...), the first reason; empty when it can.
    QString unstorable;
};

// Splits and converts one line; false for a short line (fewer than nine
// fields: a line of eight commas is complete, its ninth field empty). A line
// that cannot be read whole (a quote not closed), the columns' titles and a
// line with a character no column holds are misread, with the reason.
bool fncParseLine(const QString& line, Row* row);

class Import {
public:
    // parent owns the file dialog and the message boxes.
    explicit Import(QWidget* parent = nullptr) : m_parent(parent) {}

    // The whole import from the patient list's button: refreshes sysOpe (the
    // list's settings copy), asks under automatic numbering, chooses the file,
    // reads, checks, writes.
    void cmdPtGet_Click(SysOpeRec& sysOpe);

    // -1 imported; 0 or 1 when not.
    int fncGetPtFromCsv();
    // -1 a file was chosen; 1 cancelled; 0 no name or an error.
    int fncFileOpen();
    // -1 at least one line read and no short line; 0 else (logged, or the
    // encoding refusal shown).
    int fncGetTxtPtCSV(const QString& path);
    // -1 go on; 1 stopped by the user or by a reserved number; 0 a bad line;
    // kBusy the database stayed busy past its wait (message 34 shown).
    int fncChkLoadPtData();
    // -1 written and committed; 1 stopped by the user (Cancel to a number
    // another desk stored meanwhile, asked as an overwrite, or the progress
    // window's stop: rolled back), nothing written; 0 rolled back (logged);
    // kBusy rolled back after a wait past the busy time-out (message 34
    // shown, nothing logged: a wait is no failure); kCommitUnknown the
    // commit's answer was lost and could not be read back (the desk told
    // what to look at before it imports again).
    int fncRegistPatient();

    // Tests: the file dialog's answer (a path, or the empty text for cancel).
    static std::function<QString(QWidget*)>& fileChooser();

    SysOpeRec PVsysOpe;
    QString PVstrCsvFile;
    QList<Row> PVvarLoadPtData;

    // Tests: the progress window opens at once and the event loop runs at
    // every step (common/workProgress.h).
    static void setProgressTimings(int showAfterMs, int everyMs);

private:
    bool automatic() const { return PVsysOpe.Ptgettype == 1; }
    // Who holds a number or a chart number: her number, name, reading and key
    // as stored.
    struct Holder {
        QString ptid, name, kana, key;
    };
    // The numbers of PATIENT, with who holds each number and each chart
    // number (without the blanks at its ends; the lowest number where
    // several patients share one). Throws db::Error.
    static QSet<QString> storedPatients(QHash<QString, Holder>* byNumber, QHash<QString, Holder>* byChart);
    // Asks whether line i overwrites the patient that holds its number
    // (numberText: "ID:00000001" or the chart number): the stored patient
    // holder, or the patient the earlier line byLine writes (-1 none; it goes
    // first). 6 Yes, 7 No, 2 Cancel; 0 when nobody holds it (nothing asked).
    int askOverwrite(qsizetype i, const QString& numberText, const Holder* holder, qsizetype byLine, bool meanwhile);
    // Whether the work goes on: steps the progress window (-1 stopped).
    bool progressed(qsizetype done);
    // Leaves out (action 0, with the reason) every line that would insert a
    // number that no patient holds (stored: the numbers of PATIENT) but rows
    // of a deleted patient carry. Throws db::Error.
    void fncLeaveOutCarried(const QSet<QString>& stored);
    // One attempt at writing every accepted line in one transaction: -1
    // committed; 0 rolled back (logged); kBusy rolled back (message 34
    // shown); kCommitUnknown not known to be committed (told); 2 rolled
    // back at the desk's stop; 1 rolled back
    // before anything was written because lines hold numbers that were stored
    // meanwhile (their indexes in *taken), overwrite a number that holds
    // another patient now than the one the user said Yes to (*othersNow), or
    // hold a chart number whose holder is another now than when the line was
    // decided on (*chartsTaken); who holds each number and chart number then
    // is in m_holdersNow and m_chartsNow.
    int fncWritePatients(QList<qsizetype>* taken, QList<qsizetype>* othersNow, QList<qsizetype>* chartsTaken);

    // The closing box: what was written, and the lines left out with why.
    void fncTellResult() const;

    QWidget* m_parent;
    int m_added = 0;        // patients inserted by the last write
    int m_overwritten = 0;  // patients stored before it that it overwrote
    // The numbers known to be stored when the user was asked about the lines:
    // a line whose number is stored and not among them was taken meanwhile.
    QSet<QString> m_known;
    // Who held each chart number when the lines were decided on.
    QHash<QString, Holder> m_chartKnown;
    // Who held each stored number and chart number in the last write's
    // transaction.
    QHash<QString, Holder> m_holdersNow, m_chartsNow;
    // The lines of the last write stored as new patients without a sex.
    QList<int> m_blankSex;
    // The progress of the import from the list's button (null when a test
    // runs a procedure alone), and whether the desk stopped it.
    WorkProgress* m_progress = nullptr;
    bool m_stopped = false;
    // The line that refused the file in the last checks (from 1, 0 none), and why.
    struct Refused {
        int line = 0;
        QString why;
    };
    Refused m_refused;
};

} // namespace ptimport
