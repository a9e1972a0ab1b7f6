#pragma once
// Patient mail: the mail texts (MAIL_MSG), the sending of one mail over SMTP,
// its status lines and the two log tables RC_LOG (send history) and MAIL_LOG.

#include "common/sysope.h"
#include "mail/mdlReCall.h"
#include "platform/smtp/smtp.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class QLabel;
class QListWidget;

// One row of MAIL_MSG. Texts hold line breaks in the stored form "\n".
struct MailMsgRec {
    qint16 type = 0;
    qint16 msgid = 0;
    qint16 ptn = 0;
    QString Subject;
    QString text1;
    QString text2;
    QString text3;
    qint16 Name = 0;
    qint16 Time = 0;
    qint16 sign = 0;
};

// One row of the send history RC_LOG.
struct RcLogRec {
    QString hdate;
    QString rcnote;  // second column: why the mail was not sent, empty when sent
    QString ptid;
    qint32 Connectf = 0;
    qint32 ope = 0;
    QString odate;
    qint32 Outtype = 0;
    QString mailadd;
    QString Subject;
    QString entkey;  // the entry the row records (GfncClaimKey); empty: none
};

// One row of the mail error log MAIL_LOG.
struct MailLogRec {
    qint32 type = 0;
    QString ptid;
    QString date;
    qint32 code = 0;
    QString text;
    QString time;
    qint32 seq = 0;
};

extern SysOpeRec gudtSysOpe;      // settings, re-read for every mail
extern RcLogRec gudtRcLog;        // history row of the current attempt
extern QString gstrMailSubject;   // plain subject of the mail last composed
extern qint16 gintMailLogSeq;     // MAIL_LOG sequence within an attempt
extern smtp::Message gudtMailMessage;  // the outgoing message being composed

// Reads MAIL_MSG (type, msgid, ptn) into rec: -1 found; 0 no row, failed open or
// logged error (550). A Null column leaves its field as it was.
int GfncGetMailMsg(int intType, int intMsgid, int intPtn, MailMsgRec& rec);
// Sets the label's caption to the mail footer as a sent mail carries it (its
// "\n" and line feeds as CR LF) and a line break: -1, else 0 (the label
// unchanged; the settings could not be read).
int GfncSetSign(QLabel* lbl);
// The footer as the composed mail carries it: every "\n", lone CR and lone LF
// becomes CR LF.
QString GfncMailLineBreaks(const QString& strText);

// The characters of the texts that no mail carries (no text at all: a lone
// surrogate, a control character other than tab and line breaks), each once;
// empty when all can be sent.
QStringList GfncUnsendableChars(const QStringList& texts);
// The characters named by their codes ("U+0007、U+D800"): such a character
// shows as nothing or as a box.
QString GfncCharCodes(const QStringList& chars);
// A note naming them for the editors and the preview ("送信できない文字：…",
// each as "U+XXXX"); empty when there are none.
QString GfncUnsendableNote(const QStringList& chars);
// The characters of the texts that ISO-2022-JP does not carry, each once: a
// mail holding any of them goes out as UTF-8.
QStringList GfncUtf8Chars(const QStringList& texts);
// The editors' and the preview's note on the texts: that a mail with these
// characters goes out as UTF-8, and which characters cannot be sent at all,
// one line each; empty when the texts go out as ISO-2022-JP.
QString GfncMailTextNote(const QStringList& texts);
// Bytes of the text in code page 932; 0 after a logged error (553): Null, or
// more than 32767 characters or bytes.
int GfncLenByte(const QVariant& varText);

// Whether the mail settings allow an unencrypted connection (SYS_OPE.mltls 0)
// for the given server; only a local server ever gets one.
bool GfncMailPlainAllowed(const QString& strSmtp);
// Reads SYS_OPE.mltls: 0 plain allowed, 1 encrypted (Null counts as 1).
int GfncGetMailTls(ConnectionPtr& cn, int& intTls);

// Boxes shown because the database is busy or away carry the program's own
// text: the message catalogue is in that database. Message 34 ("busy, try
// again").
void GsubMailBusyBox();
// The database out of reach (its session lost and not opened again): told as
// that, never as another desk's work.
void GsubMailUnreachableBox();
// The box of a database that kept a step from its work: busy (kBusy) or out
// of reach (kUnreachable).
void GsubMailWaitBox(int why);

// The patients a desk's list named and the desk did not mail (left out of
// the batch, or by the send loop): named, grouped by why, with where to see
// what became of the mails. The box fits a small screen whatever the list's
// length: each group shows its first names and counts the rest ("ほか N 名"),
// and groups past the room are counted; every patient stands, with why, in
// the send-out window's status list (GfncLeftOutLine), which the box names.
void GsubMailLeftOutBox(const QList<LeftOut>& leftOut);
// Names as a box shows them ("山田太郎様" each): the first `shown`
// ("山田太郎様、鈴木花子様"), the rest counted ("ほか 3 名").
QString GfncNamesShort(const QStringList& names, int shown = 3);

// What became of every patient of a desk's list, as the first box of a
// press counts them: each listed patient in exactly one figure.
struct MailCounts {
    int listed = 0;      // patients (rows) the list named
    int here = 0;        // mailed by this desk
    int elsewhere = 0;   // mailed, sending or held by another desk
    int left = 0;        // left out by the batch or the loop (had it today, changed, deleted, gone)
    int failed = 0;      // not sent
    int unknown = 0;     // handed to the server, its outcome unknown
    int notReached = 0;  // the loop stopped before them: sent at the next press
};
MailCounts GfncMailCounts(int listed, int sentHere, const QList<LeftOut>& leftOut);
// The first box of a press that did not mail every listed patient itself:
// its figures add up to the list (another desk's and the left-outs shown
// when there are any).
void GsubMailCountBox(const MailCounts& c);
// The figures every box of a press's end shows, adding up to the list:
// "配信対象：4件　送信済み：1件　[他の端末で送信：1件]　[配信対象から外した：1件]
// [送信結果不明：1件]　送信失敗：0件　未処理：1件" (the bracketed ones when
// there are any).
QString GfncMailFigures(const MailCounts& c);
// Mails handed to the server whose outcome is unknown (the connection was
// lost after the data): the figures, and where to check.
void GsubMailUnknownBox(const MailCounts& c);
// Mails handed to the server whose records wait on this machine: the
// figures, whom, and why the database did not take them (why: kBusy held by
// other work, else out of reach).
void GsubMailUnrecordedBox(const MailCounts& c, const QStringList& names, int why);
// From when a press sends a mail another desk holds (LeftOut::from), in words:
// "10:15から送信できます", "今から送信できます".
QString GfncHeldFrom(const QDateTime& from);
// From when a press records as unknown a mail another desk handed to the
// server, should that desk have stopped (LeftOut::Handed), in words:
// "10:15から記録できます", "今から記録できます". It is never sent again.
QString GfncHandedFrom(const QDateTime& from);
// The status line of a patient left out: whom and why.
QString GfncLeftOutLine(const LeftOut& one);
// The mail not sent because its record could not be kept on this machine's
// disk (the data folder full or not writable): told as that, never as another
// desk's work.
void GsubMailNotKeptBox(const QString& folder);

// The list the status lines go to (the send-out window's StatList); may be null.
void GsubSetStatList(QListWidget* lst);
// Where a send tells how far it has come (the send-out window); empty: told
// nowhere.
void GsubSetSendProgress(std::function<void(int done, int total)> progress);
// Tells it, between mails: done of total patients dealt with.
void GsubTellSendProgress(int done, int total);
// Appends "HH:MM:SS text" to the status list and repaints it. -1.
int PfncAddStat(const QString& strText);

// Whether an entry of the reservation confirmation (type 1) carries a
// reservation day and start time, however they are written ("2024/07/03" or
// "2024/7/3", "09:00", "9:00" or "09:00:00": GfncNormalDate, GfncStoredTime); always true
// for other types.
// A confirmation without them is never composed.
bool GfncHasReservation(const OtListRec& rec);

// Composes the mail of gudtOtList for its patient into gudtMailMessage: -1, or 0
// when the clinic's text of the kind could not be read.
int GfncMakeMail(const QString& strName);
// Sends the mail of gudtOtList to gudtPatient and records the attempt (its
// RC_LOG row, the entry written back, this desk's claim dropped:
// PfncRecordAttempt): -1 when sent and recorded, else 0; *recorded (when given)
// is what the record gave. Not sent (ope 99, the reason in a status line, in
// MAIL_LOG and in the history row's second column): a confirmation without
// reservation day and time, a mail holding a character that is no text
// (GfncUnsendableChars), and every failure of the server. A mail holding a
// character ISO-2022-JP does not carry goes out whole as UTF-8.
// Before the mail's first byte goes to the server, its record is kept on this
// machine's disk (PfncHandOver). Just before its last bytes, after which only
// the final dot follows, the desk checks that the entry is still its own and
// marks its claim as sending (PfncMarkSending), and the record says that the
// end went out (PfncMarkBodyEnd); when the entry is no longer its own, or the
// database cannot say, nothing is sent or recorded and *withdrawn (when given)
// is 1, or 103 (busy) or kUnreachable (out of reach). The send loop's entry (recall::gInHand) is checked again in
// that moment with the mark: a patient deleted, a number given to another
// person, a booking cancelled or moved, her address changed or the purpose
// taken meanwhile keeps
// the mail back, records the entry as not sent with its reason, and
// *withdrawn is kLeftAtEnd. After the server's answer the kept record says the outcome
// (PfncKeepOutcome), and only then does the status list say "送信完了しました".
// The time of these checks does not count against the time-out; one that took
// longer than the time-out, or a record that could not say the end went out,
// keeps the mail back and is taken back (PfncTakeBackHandOver): nothing sent
// or recorded, the entry pending for the next press, *withdrawn 103, or
// kNotKept when the record could not be kept on this machine's disk at the
// hand-over or at the end (a full data folder among others). The
// outcome is told as it is: stored (ope 3), refused by the server (ope 99, the
// reply's words), or unknown (the whole mail written to the connection and the
// connection lost or timed out before the answer: ope 99, Connectf 1;
// *unknown, when given, turns true). A mail that never left whole is a
// failure, never unknown.
int GfncSmtpSend(int* recorded = nullptr, int* withdrawn = nullptr, bool* unknown = nullptr);
// The least mail time-out a send uses (mlsvto below it counts as it): 30
// seconds. Tests may set less; 0 restores it.
void GsubSetMailTimeOutFloor(int ms);

// The moment a stamp of the send history means ("yyyy/mm/dd hh:mm:ss"), its
// day and time read as the book reads them, blanks around each by the one
// rule of common/blanks.h ("2026/12/6 8:00:00" is 08:00 of 2026/12/06);
// invalid when it is none.
QDateTime GfncStampOf(const QString& stamp);

// The reason of a failed send in words for the status list.
QString GfncSmtpFailureText(const smtp::Result& r);

// Inserts the history row, inside the caller's transaction: -1; 1 when its
// entry (entkey) has its row already: nothing written, one row per entry
// however many desks write at once. Throws db::Error.
int PfncInsRcLog(const RcLogRec& rec);
int PfncInsMailLog(const MailLogRec& rec);
int PfncWriteMailLog(const QString& strText, qint32 lngCode, MailLogRec& rec);
