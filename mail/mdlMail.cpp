/*
 * Turns one patient entry into a mail, sends it by SMTP and records how that ended; it also words
 * the status lines and boxes the mail screens show about it. State passes through globals:
 * gudtOtList, gudtPatient and gudtSysOpe must describe the same entry before GfncSmtpSend is
 * called. That method resets the history row, lets GfncMakeMail fill gudtMailMessage from a
 * MAIL_MSG template, composes and sends it, then hands gudtRcLog on for recording. Most functions
 * here answer -1 for success and 0 for failure, while the send path also uses further codes for a
 * busy or unreachable database.
 */
#include "mail/mdlMail.h"

#include "common/blanks.h"

#include "common/clock.h"
#include "common/mdlCOM.h"
#include "common/mdlDB.h"
#include "common/mdlFrame.h"
#include "common/msgbox.h"
#include "mail/mdlReCall.h"
#include "platform/text/codepage.h"
#include "platform/text/characters.h"

#include <QLabel>
#include <QListWidget>
#include <QPointer>

#include <algorithm>
#include <limits>

// Sender address, footer, server, login and timeout are read from here while a mail is made and
// sent, so it must be loaded before GfncSmtpSend runs.
SysOpeRec gudtSysOpe;
// The history row of the attempt in progress. startAttempt overwrites it whole, the steps of
// GfncSmtpSend add subject, login flag and note, and endAttempt passes it on.
RcLogRec gudtRcLog;
QString gstrMailSubject;
// Numbers the MAIL_LOG rows within one attempt: startAttempt sets it to 0 and PfncWriteMailLog
// raises it after use.
qint16 gintMailLogSeq = 0;
smtp::Message gudtMailMessage;

namespace {

// The list belongs to its window. QPointer turns null when the widget is destroyed, so a status
// line written after that is dropped instead of reaching a dead object.
QPointer<QListWidget> gStatList;
std::function<void(int, int)> gSendProgress;
// Lower end of the server timeout in milliseconds; GfncSmtpSend raises shorter settings to it.
int gTimeOutFloorMs = 30000;

// A value that is no number or does not fit is thrown as db::Error, so that GfncGetMailMsg treats
// it like a failed read.
qint16 toShort(const QVariant& v)
{
    bool ok = false;
    // Read as 64 bits first, because a direct cast would wrap: 40000 would quietly become -25536,
    // whereas here it fails the range test.
    const qlonglong n = v.toLongLong(&ok);
    if (!ok || n < std::numeric_limits<qint16>::min() || n > std::numeric_limits<qint16>::max())
        throw db::Error(QStringLiteral("MAIL_MSG: 数値が範囲外です (%1)").arg(v.toString()));
    return qint16(n);
}

// A statement of the mail modules; a busy database says so once.
int execute(const QString& sql, const QVariantList& params)
{
    const int rc = GfncExecute(sql, gadoCn, params);
    if (rc == kBusy)
        GsubMailBusyBox();
    // The code goes back unchanged after the box, so the caller must still handle the failure.
    return rc;
}

} // namespace

// Returns -1 with rec filled, or 0 with rec untouched when there is no such row or the read fails.
// Null columns keep what the caller had in rec, so pass a freshly made record unless old values
// are meant to show through.
int GfncGetMailMsg(int intType, int intMsgid, int intPtn, MailMsgRec& rec)
{
    RecordsetPtr rs;
    try {
        if (GfncOpenRecordset(rs,
                              QStringLiteral("SELECT * FROM MAIL_MSG WHERE type = ? AND msgid = ? AND ptn = ?"), 3, 1,
                              gadoCn, {intType, intMsgid, intPtn}) != -1)
            return 0;
        if (rs->eof()) {
            GfncCloseRecordset(rs);
            return 0;
        }
        MailMsgRec r = rec;  // copied back only when every column was read
        // Both helpers write into the copy r. If toShort throws halfway, the catch below runs and
        // the columns read so far are dropped with the copy.
        const auto num = [&](const char* name, qint16& field) {
            const QVariant v = rs->value(QLatin1String(name));
            if (!v.isNull())
                field = toShort(v);
        };
        const auto txt = [&](const char* name, QString& field) {
            const QVariant v = rs->value(QLatin1String(name));
            if (!v.isNull())
                field = v.toString();
        };
        num("type", r.type);
        num("msgid", r.msgid);
        num("ptn", r.ptn);
        txt("Subject", r.Subject);
        txt("text1", r.text1);
        txt("text2", r.text2);
        txt("text3", r.text3);
        num("Name", r.Name);
        num("Time", r.Time);
        num("sign", r.sign);
        rec = r;
        GfncCloseRecordset(rs);
        return -1;
    } catch (const db::Error& e) {
        // The error may come before rs was set, hence the test; an open recordset has to be closed
        // here because the throw skipped the normal close.
        if (rs)
            GfncCloseRecordset(rs);
        GfncErrLog(QStringLiteral("550"), QStringLiteral("GfncGetMailMsg"), 1, {e.text()});
        return 0;
    }
}

// Returns -1 when the settings could be read, even with a null label, and 0 otherwise. It reads
// into a record of its own, so gudtSysOpe stays as it was.
int GfncSetSign(QLabel* lbl)
{
    try {
        // The footer goes out with every mail whose text asks for it, so the
        // editors show it whenever the settings can be read.
        SysOpeRec sys;
        if (GfncGetSysOpe(sys, gadoCn) != -1)
            return 0;
        if (lbl)
            lbl->setText(GfncMailLineBreaks(sys.mailfooter) + QStringLiteral("\r\n"));
        return -1;
    } catch (const db::Error& e) {
        GfncErrLog(QStringLiteral("552"), QStringLiteral("GfncSetSign"), 1, {e.text()});
        return 0;
    }
}

// Brings typed "\n" marks, CR LF pairs, lone CR and lone LF to CR LF. All are first folded to a
// single LF and widened at the end; widening earlier would let a later step split the pairs again.
QString GfncMailLineBreaks(const QString& strText)
{
    QString t = strText;
    t.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Must follow the CR LF replacement: with the pairs still present, each one would become two
    // line feeds and show up as an empty line.
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    t.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return t;
}

// Collects each character that smtp::notText reports once, in order of first appearance over all
// the texts. An empty list means nothing was found that would keep the mail from going out.
QStringList GfncUnsendableChars(const QStringList& texts)
{
    QStringList found;
    for (const QString& t : texts)
        for (const QString& c : smtp::notText(t))
            if (!found.contains(c))
                found << c;
    return found;
}

// Each element must be one character: a single UTF-16 unit or a surrogate pair. An empty string is
// not allowed, since its first unit is read without a test.
QString GfncCharCodes(const QStringList& chars)
{
    QStringList names;
    for (const QString& c : chars) {
        // A pair is joined to its code point, so D83D DE00 gives U+1F600. Short codes are padded
        // to four digits, so a tab reads U+0009.
        const char32_t cp = c.size() == 2 && c[0].isHighSurrogate() && c[1].isLowSurrogate()
                                ? QChar::surrogateToUcs4(c[0], c[1])
                                : c[0].unicode();
        names << QStringLiteral("U+") + QString::number(uint(cp), 16).toUpper().rightJustified(4, QLatin1Char('0'));
    }
    return names.join(QStringLiteral("、"));
}

QString GfncUnsendableNote(const QStringList& chars)
{
    // Empty in, empty out: GfncMailTextNote tests the result to decide whether to add a line, and
    // a heading without characters must not get there.
    if (chars.isEmpty())
        return QString();
    return QStringLiteral("送信できない文字：") + GfncCharCodes(chars);
}

// Collects the characters that make the mail go out as UTF-8. Those that are no text at all are
// left to GfncUnsendableChars, so the two lines of GfncMailTextNote do not name the same
// character.
QStringList GfncUtf8Chars(const QStringList& texts)
{
    QStringList found;
    for (const QString& t : texts)
        for (const QString& c : smtp::beyondIso2022Jp(t))
            if (!found.contains(c) && smtp::notText(c).isEmpty())
                found << c;
    return found;
}

// Gives up to two lines, the UTF-8 notice and then the refused characters, or an empty string when
// there is nothing to tell.
QString GfncMailTextNote(const QStringList& texts)
{
    QStringList lines;
    const QStringList wide = GfncUtf8Chars(texts);
    if (!wide.isEmpty())
        lines << QStringLiteral("次の文字があるため、このメールはUTF-8で送信されます：") +
                     wide.join(QStringLiteral("、"));
    const QString refused = GfncUnsendableNote(GfncUnsendableChars(texts));
    if (!refused.isEmpty())
        lines << refused;
    return lines.join(QLatin1Char('\n'));
}

// Counts the bytes the text takes in Shift_JIS. A null value or a text over 32767 characters or
// bytes gives 0 and an entry in the error log, so a 0 does not by itself mean an empty text.
int GfncLenByte(const QVariant& varText)
{
    QString why;
    if (!varText.isValid() || varText.isNull()) {
        why = QStringLiteral("Null");
    } else {
        const QString s = varText.toString();
        // Two limits are tested because characters and bytes differ: 20,000 kanji pass here, but
        // at two bytes each they make 40,000 bytes and are refused below.
        if (s.size() > 32767) {
            why = QStringLiteral("文字数が多すぎます");
        } else {
            const int n = text::sjisByteCount(s);
            if (n <= 32767)
                return n;
            why = QStringLiteral("バイト数が多すぎます");
        }
    }
    GfncErrLog(QStringLiteral("553"), QStringLiteral("GfncLenByte"), 1, {why});
    return 0;
}

int GfncGetMailTls(ConnectionPtr& cn, int& intTls)
{
    // Set before the read so that a null setting or a failed read leaves encryption on. A caller
    // that ignores the return value still gets 1 after an error.
    intTls = 1;
    try {
        const QVariant v = cn->scalar(QStringLiteral("SELECT mltls FROM SYS_OPE ORDER BY dentname LIMIT 1"));
        if (!v.isNull() && v.toInt() == 0)
            intTls = 0;
        return -1;
    } catch (const db::Error& e) {
        // A busy database is told to the user and not logged; other errors are logged without a
        // box.
        if (e.busy()) {
            GsubMailBusyBox();
            return 0;
        }
        GfncErrLog(QStringLiteral("2302"), QStringLiteral("GfncGetMailTls"), 1, {e.text()});
        return 0;
    }
}

// Unencrypted sending takes both a local host and a stored setting of 0. A host that can't be
// split, a remote host or a failed read all answer false, which makes GfncSmtpSend use TLS.
bool GfncMailPlainAllowed(const QString& strSmtp)
{
    QString host;
    // Tested before the database is asked, so a remote server costs no query and can't bring up
    // the busy box.
    if (!smtp::splitHostPort(strSmtp, &host, nullptr) || !smtp::isLocalHost(host))
        return false;
    int tls = 1;
    if (GfncGetMailTls(gadoCn, tls) != -1)
        return false;
    return tls == 0;
}

namespace {

// "山田太郎様" for each name, on one line.
QStringList honoured(const QStringList& names)
{
    QStringList out;
    for (const QString& name : names)
        out << text::asOneLine(name) + QStringLiteral("様");
    return out;
}

// Every group of the left-out box shows this many names at most.
constexpr int kNamesShown = 3;

} // namespace

void GsubMailBusyBox()
{
    msgbox::show(QStringLiteral("他の端末で処理中のため、処理できませんでした。\rしばらくしてから、もう一度やり直してください。"), 48,
                 msgbox::kTitle);
}

void GsubMailUnreachableBox()
{
    msgbox::show(QStringLiteral("データベースに接続できないため、処理できませんでした。\r"
                                "ネットワークとデータベースのサーバーを確認してから、もう一度やり直してください。"),
                 48, msgbox::kTitle);
}

// Expects one of the two codes for a database that didn't answer; whatever is not kUnreachable
// gets the busy text.
void GsubMailWaitBox(int why)
{
    if (why == kUnreachable)
        GsubMailUnreachableBox();
    else
        GsubMailBusyBox();
}

// Joins the first names and counts the rest: five names with shown = 3 give three names followed
// by "ほか 2 名".
QString GfncNamesShort(const QStringList& names, int shown)
{
    QString out = names.mid(0, shown).join(QStringLiteral("、"));
    if (names.size() > shown)
        out += QStringLiteral(" ほか %1 名").arg(names.size() - shown);
    return out;
}

// Each left-out entry raises exactly one counter. With 10 listed, 7 sent here and one each of
// Held, Failed and Gone, the result is elsewhere 1, failed 1 and left 1, which adds up to 10
// again.
MailCounts GfncMailCounts(int listed, int sentHere, const QList<LeftOut>& leftOut)
{
    MailCounts c;
    c.listed = listed;
    c.here = sentHere;
    for (const LeftOut& one : leftOut) {
        switch (one.why) {
        case LeftOut::SentElsewhere:
        case LeftOut::Held:
        case LeftOut::Handed:
        case LeftOut::Elsewhere:
            ++c.elsewhere;
            break;
        case LeftOut::Failed:
            ++c.failed;
            break;
        case LeftOut::Unknown:
            ++c.unknown;
            break;
        case LeftOut::NotReached:
            ++c.notReached;
            break;
        // Takes Sent, MaybeSent, Sending, AnotherPerson, BookingChanged, Deleted, AddressChanged
        // and Gone. A reason added to LeftOut later lands here too unless it gets a case.
        default:
            ++c.left;
            break;
        }
    }
    return c;
}

QString GfncMailFigures(const MailCounts& c)
{
    // Another desk's work, the left-outs and the unknown outcomes are counted
    // when there are any.
    QStringList figures{QStringLiteral("配信対象：%1件").arg(c.listed), QStringLiteral("送信済み：%1件").arg(c.here)};
    if (c.elsewhere > 0)
        figures << QStringLiteral("他の端末で送信：%1件").arg(c.elsewhere);
    if (c.left > 0)
        figures << QStringLiteral("配信対象から外した：%1件").arg(c.left);
    if (c.unknown > 0)
        figures << QStringLiteral("送信結果不明：%1件").arg(c.unknown);
    // Failures and entries not reached are listed even at zero, unlike the figures above.
    figures << QStringLiteral("送信失敗：%1件").arg(c.failed) << QStringLiteral("未処理：%1件").arg(c.notReached);
    return figures.join(QStringLiteral("　"));
}

void GsubMailCountBox(const MailCounts& c)
{
    msgbox::show(QStringLiteral("この端末から送信しなかった患者様がいます。\r") + GfncMailFigures(c) +
                     QStringLiteral("\r送信しなかった患者様と理由は送信状況に、結果は送信履歴に表示されます。"),
                 48, msgbox::kTitle);
}

void GsubMailUnknownBox(const MailCounts& c)
{
    msgbox::show(QStringLiteral("届いたかどうか確認できないメールがあります。\r") + GfncMailFigures(c) +
                     QStringLiteral("\r送信結果不明のメールは、メールサーバーに渡した後で接続が切れたものです。"
                                    "送信履歴で患者様を確かめ、届いているか確認してください。"),
                 48, msgbox::kTitle);
}

// names are the patients whose mail went out but has no history row yet. Only kBusy picks the
// first opening sentence; other codes read as a database that can't be reached.
void GsubMailUnrecordedBox(const MailCounts& c, const QStringList& names, int why)
{
    msgbox::show((why == kBusy ? QStringLiteral("データベースが他の処理で使用中のため、")
                               : QStringLiteral("データベースに接続できないため、")) +
                     QStringLiteral("送信したメールを送信履歴に記録できていません。\r") +
                     GfncMailFigures(c) +
                     QStringLiteral("\r送信したが未記録：%1\r"
                                    "この記録はこの端末に保存してあり、次にこのプログラムを起動したとき、メール配信画面を開いたとき、"
                                    "または送信ボタンを押したときに送信履歴に記録します。")
                         .arg(GfncNamesShort(honoured(names))),
                 48, msgbox::kTitle);
}

// What one.detail holds depends on the reason: the patient ID for AnotherPerson and Deleted, the
// booking for BookingChanged, the cause for Failed. Handed uses one.from, the time from which
// another desk may settle the entry.
QString GfncLeftOutLine(const LeftOut& one)
{
    const QString name = text::asOneLine(one.name);
    switch (one.why) {
    case LeftOut::Sent:
        return name + QStringLiteral("様には本日すでに同じメールを送信しているため、送信しませんでした");
    case LeftOut::MaybeSent:
        return name + QStringLiteral("様には本日同じメールを送信した可能性がある（届いたかどうか確認できない）ため、"
                                         "送信しませんでした");
    case LeftOut::Sending:
        return name + QStringLiteral("様には他の端末が同じメールを送信中のため、送信しませんでした");
    case LeftOut::AnotherPerson:
        return name + QStringLiteral("様（ID ") + one.detail +
               QStringLiteral("）は対象検索の後でこのIDが別の患者様のものになったため、送信しませんでした");
    case LeftOut::BookingChanged:
        return name + QStringLiteral("様の予約（") + one.detail +
               QStringLiteral("）は対象検索の後で取り消されたか変更されたため、送信しませんでした");
    case LeftOut::Deleted:
        return name + QStringLiteral("様（ID ") + one.detail +
               QStringLiteral("）は対象検索の後で削除されたため、送信しませんでした");
    case LeftOut::AddressChanged:
        return name + QStringLiteral("様のメールアドレスは対象検索の後で変更されたため、送信しませんでした");
    case LeftOut::Held:
        return name + QStringLiteral("様には他の端末が送信中のため、この端末からは送信しませんでした");
    case LeftOut::Handed:
        return name + QStringLiteral("様へのメールは他の端末がメールサーバーに渡しました。結果はその端末が記録します"
                                     "（その端末が止まっている場合、") +
               GfncHandedFrom(one.from) + QStringLiteral("）");
    case LeftOut::Gone:
        return name + QStringLiteral("様の送信予定は他のプログラムが取り消したため、送信しませんでした");
    case LeftOut::Elsewhere:
        return name + QStringLiteral("様には他の端末が送信しています（結果は送信履歴で確認できます）");
    case LeftOut::SentElsewhere:
        return name + QStringLiteral("様には他の端末が送信しました");
    case LeftOut::Failed:
        return name + QStringLiteral("様には送信できませんでした（") + one.detail + QStringLiteral("）");
    case LeftOut::Unknown:
        return name + QStringLiteral("様へのメールは届いたかどうか確認できません");
    case LeftOut::NotReached:
        return name + QStringLiteral("様にはまだ送信していません");
    }
    // Reached by a reason without a case above, which then shows as a bare name in the status
    // list.
    return name;
}

// Groups the entries by reason and fits them into one box. A new reason needs a row in this table
// as well as a case in GfncLeftOutLine; without the row its patients are missing from the box and
// from its count of the rest.
void GsubMailLeftOutBox(const QList<LeftOut>& leftOut)
{
    // The order of the rows is the order in the box, and with it the order in which groups get a
    // share of the room.
    const std::pair<LeftOut::Why, QString> groups[] = {
        {LeftOut::Sent, QStringLiteral("次の患者様には本日すでに同じメールを送信しているため、配信対象から外しました。")},
        {LeftOut::MaybeSent, QStringLiteral("次の患者様には本日同じメールを送信した可能性がある（メールサーバーに渡した後で"
                                            "届いたかどうか確認できない）ため、配信対象から外しました。")},
        {LeftOut::Sending, QStringLiteral("次の患者様には他の端末が同じメールを送信中のため、配信対象から外しました。")},
        {LeftOut::AnotherPerson, QStringLiteral("次の患者様は対象検索の後でIDが別の患者様のものになったため、"
                                                "配信対象から外しました。")},
        {LeftOut::BookingChanged, QStringLiteral("次の患者様の予約は対象検索の後で取り消されたか変更されたため、"
                                                 "配信対象から外しました。もう一度対象検索をしてください。")},
        {LeftOut::Deleted, QStringLiteral("次の患者様は対象検索の後で削除されたため、配信対象から外しました。")},
        {LeftOut::AddressChanged, QStringLiteral("次の患者様のメールアドレスは対象検索の後で変更されたため、"
                                                 "配信対象から外しました。もう一度対象検索をしてください。")},
        {LeftOut::Held, QStringLiteral("次の患者様には他の端末が送信中のため、この端末からは送信しませんでした。"
                                       "送信中の端末が止まっている場合は、表示の時刻になってからもう一度送信すると、"
                                       "この端末から送信します。")},
        {LeftOut::Handed, QStringLiteral("次の患者様へのメールは、他の端末がメールサーバーに渡しました。届いたかどうかは"
                                         "その端末が送信履歴に記録します。その端末が止まっている場合は、表示の時刻になってから"
                                         "この患者様にもう一度送信すると、届いたかどうか確認できないメールとして送信履歴に"
                                         "記録します（メールをもう一度送ることはしません）。")},
        {LeftOut::SentElsewhere, QStringLiteral("次の患者様には他の端末がこのメールを送信しました。")},
        {LeftOut::Failed, QStringLiteral("次の患者様にはメールを送信できませんでした。")},
        {LeftOut::Unknown, QStringLiteral("次の患者様へのメールは、メールサーバーに渡した後で接続が切れたため、"
                                          "届いたかどうか確認できません。")},
        {LeftOut::NotReached, QStringLiteral("次の患者様には、送信を途中で中止したため、まだ送信していません。"
                                             "もう一度送信すると送信します。")},
        {LeftOut::Elsewhere, QStringLiteral("次の患者様には他の端末が送信しています。データベースの応答がないため、"
                                            "結果をこの端末で確かめられませんでした。")},
        {LeftOut::Gone, QStringLiteral("次の患者様の送信予定は、他のプログラムが取り消したため、送信しませんでした。"
                                       "もう一度送信すると送信します。")}};
    // The room of a box on a small screen, in characters: about twenty lines
    // of the box's width. Groups past it are counted in one line.
    constexpr int kRoom = 700;
    // Counts the characters of the headings and names taken so far; the closing lines added after
    // the loop are not part of it.
    int used = 0;
    int beyond = 0;
    bool cut = false;
    QStringList parts;
    for (const auto& [why, heading] : groups) {
        QStringList names;
        for (const LeftOut& one : leftOut) {
            if (one.why != why)
                continue;
            QString shown = text::asOneLine(one.name) + QStringLiteral("様");
            if (why == LeftOut::AnotherPerson || why == LeftOut::Deleted)
                shown += QStringLiteral("（ID ") + one.detail + QStringLiteral("）");
            else if (why == LeftOut::BookingChanged || (why == LeftOut::Failed && !one.detail.isEmpty()))
                shown += QStringLiteral("（") + one.detail + QStringLiteral("）");
            else if (why == LeftOut::Held)
                shown += QStringLiteral("（") + GfncHeldFrom(one.from) + QStringLiteral("）");
            else if (why == LeftOut::Handed)
                shown += QStringLiteral("（") + GfncHandedFrom(one.from) + QStringLiteral("）");
            names << shown;
        }
        if (names.isEmpty())
            continue;
        // Remembers that some group shows fewer names than it has, so that the box points to the
        // status list at the end.
        cut = cut || names.size() > kNamesShown;
        const QString part = heading + QLatin1Char('\r') + GfncNamesShort(names, kNamesShown);
        // The first group goes in whatever its length, so the box is not left without one. A later
        // group that doesn't fit is passed over, yet a shorter one after it may still go in: with
        // 600 used, a part of 120 is skipped and a following part of 90 makes 690.
        if (!parts.isEmpty() && used + part.size() > kRoom) {
            // The whole group is counted, not just the three names it would have shown.
            beyond += int(names.size());
            continue;
        }
        used += int(part.size());
        parts << part;
    }
    if (beyond > 0)
        parts << QStringLiteral("ほか %1 名の患者様にも送信しませんでした。").arg(beyond);
    // The pointer to the send history is added when at least one reason stands for a mail that was
    // tried or taken on, here or at another desk.
    const bool mailed = std::any_of(leftOut.cbegin(), leftOut.cend(), [](const LeftOut& one) {
        return one.why == LeftOut::Sent || one.why == LeftOut::MaybeSent || one.why == LeftOut::SentElsewhere ||
               one.why == LeftOut::Failed || one.why == LeftOut::Unknown || one.why == LeftOut::Handed ||
               one.why == LeftOut::Elsewhere;
    });
    if (mailed)
        parts << QStringLiteral("送信の結果は送信履歴で確認できます。");
    if (beyond > 0 || cut)
        parts << QStringLiteral("すべての患者様と理由は、メール配信画面の送信状況に表示しています。");
    msgbox::show(parts.join(QLatin1Char('\r')), 64, msgbox::kTitle);
}

namespace {

// "10:15から" + what, "今から" + what, or with the day when it is not today's.
QString fromWords(const QDateTime& from, const QString& what)
{
    // The clock is read once, so that the comparison and the test for today agree even around
    // midnight.
    const QDateTime now = Clock::now();
    // A missing time counts as already passed and gives "今から".
    if (!from.isValid() || from <= now)
        return QStringLiteral("今から") + what;
    if (from.date() == now.date())
        return from.toString(QStringLiteral("HH:mm")) + QStringLiteral("から") + what;
    return from.toString(QStringLiteral("yyyy/MM/dd HH:mm")) + QStringLiteral("から") + what;
}

} // namespace

// For an entry another desk has claimed but not handed over: from this time on this desk may send
// it.
QString GfncHeldFrom(const QDateTime& from)
{
    return fromWords(from, QStringLiteral("送信できます"));
}

// For a mail already given to the server by another desk: from this time on its outcome may be
// recorded here, but the mail is not sent a second time, hence the different wording.
QString GfncHandedFrom(const QDateTime& from)
{
    return fromWords(from, QStringLiteral("記録できます"));
}

void GsubMailNotKeptBox(const QString& folder)
{
    msgbox::show(QStringLiteral("この端末のデータフォルダーに送信の記録を保存できないため、メールを送信しませんでした。\r") +
                     folder +
                     QStringLiteral("\rディスクの空き容量と書き込みの権限を確認してから、もう一度送信してください。"),
                 48, msgbox::kTitle);
}

// The list is not owned here; a null pointer turns the status lines off.
void GsubSetStatList(QListWidget* lst)
{
    gStatList = lst;
}

// Replaces the earlier callback; an empty function switches the progress reports off.
void GsubSetSendProgress(std::function<void(int done, int total)> progress)
{
    gSendProgress = std::move(progress);
}

void GsubTellSendProgress(int done, int total)
{
    if (gSendProgress)
        gSendProgress(done, total);
}

int PfncAddStat(const QString& strText)
{
    if (gStatList) {
        // An entry is one line, whatever name the text holds.
        gStatList->addItem(Clock::now().toString(QStringLiteral("HH:mm:ss")) + QLatin1Char(' ')
                           + text::asOneLine(strText));
        gStatList->scrollToBottom();
        // Paints at once instead of waiting for the event loop, so the line can be seen before a
        // slow step such as connecting begins.
        gStatList->repaint();
    }
    return -1;
}

// Type 1 needs both a readable day and a readable time; other types have no booking to check and
// pass. GfncSmtpSend asks before making the mail, and GfncMakeMail asks again before it writes the
// date.
bool GfncHasReservation(const OtListRec& rec)
{
    if (rec.type != 1)
        return true;
    // A stored day and time are read as what they mean: "2024/7/3" is
    // 2024/07/03, "9:00" is 09:00.
    return !GfncNormalDate(rec.tymd).isEmpty() && !GfncStoredTime(rec.Stime).isEmpty();
}

// Builds gudtMailMessage for the current entry and returns -1, or 0 when the template, the booking
// or the replacement fails. The body is assigned at the very end, so after a 0 the message may
// have addresses and a subject but has no body.
int GfncMakeMail(const QString& strName)
{
    gudtMailMessage = smtp::Message{};
    gudtMailMessage.to = gudtPatient.atmlad;
    gudtMailMessage.from = gudtSysOpe.myadd;

    MailMsgRec msg;
    // Type 1 uses message 7, type 3 the number held in the entry; both templates are looked up
    // under type 3, pattern 1.
    const int kind = gudtOtList.type == 1 ? 7 : gudtOtList.msgid;
    if (gudtOtList.type == 1 || gudtOtList.type == 3) {
        if (GfncGetMailMsg(3, kind, 1, msg) != -1)
            return 0;
        gudtMailMessage.subject = msg.Subject;
        gstrMailSubject = msg.Subject;
    }

    const QString crlf = QStringLiteral("\r\n");
    QString b;
    if (gudtOtList.type == 1) {
        b = msg.text1;
        if (msg.Name == 1)
            b += strName + QStringLiteral("様");
        b += msg.text2;
        if (msg.Time == 1) {
            if (!GfncHasReservation(gudtOtList))
                return 0;  // never "ご予約は  月  日…"
            const QDate d = QDate::fromString(GfncNormalDate(gudtOtList.tymd), QStringLiteral("yyyy/MM/dd"));
            // Two digits each for month and day let the text be cut by position: "2024/7/3" with
            // "9:00" becomes "0703" and "09:00", and the mail reads 07月03日09時00分.
            const QString mmdd = d.toString(QStringLiteral("MMdd"));
            const QString hm = GfncStoredTime(gudtOtList.Stime);  // "hh:mm", also of a stored "9:00" or "09:00:00"
            b += mmdd.left(2) + QStringLiteral("月") + mmdd.right(2) + QStringLiteral("日") + hm.left(2) +
                 QStringLiteral("時") + hm.right(2) + QStringLiteral("分");
        }
        b += msg.text3 + crlf + crlf;
    } else if (gudtOtList.type == 3) {
        b = msg.text1;
        if (msg.Name == 1)
            b += strName + QStringLiteral("様");
        b += msg.text2 + crlf + crlf;
    }
    // The footer is added before the replacement below, so "\n" marks typed in it become line
    // breaks together with those of the template.
    if (msg.sign == 1)
        b += gudtSysOpe.mailfooter;
    QString body;
    if (GfncReplaceAll(b, QStringLiteral("\\n"), crlf, body) != -1)
        return 0;
    gudtMailMessage.body = body + crlf;
    return -1;
}

namespace {

// Marks the entry attempted and starts its history row (ope 3 until it fails).
void startAttempt(MailLogRec& mlog)
{
    // One reading of the clock serves the entry's lastdail and both times of the history row, so
    // they match to the second.
    const QString now = Clock::now().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    gudtOtList.status = 3;
    gudtOtList.lastdail = now;
    mlog = MailLogRec{};
    mlog.type = gudtOtList.type;
    mlog.ptid = gudtOtList.ptid;
    gintMailLogSeq = 0;
    // The values go in by position; a change in the order of RcLogRec's fields has to be followed
    // here.
    gudtRcLog = RcLogRec{now, QString(), gudtOtList.ptid, 0, 3, now, 1, gudtPatient.atmlad, QString()};
}

// Ends an attempt: a failed one is recorded with ope 99; the attempt is
// recorded either way. The result stays -1 only when sent and recorded.
int endAttempt(int result, int* recorded)
{
    if (result != -1)
        gudtRcLog.ope = 99;
    // The code of the recording goes out separately, because the return value alone can't tell a
    // mail that failed from one that was sent but not recorded.
    const int rec = PfncRecordAttempt(gudtRcLog);
    if (recorded)
        *recorded = rec;
    // A mail that was sent (result -1) whose recording gave 0 therefore returns 0; the caller has
    // to look at recorded before it treats the entry as failed.
    return rec == -1 ? result : 0;
}

// A reason for not sending: a status line, a MAIL_LOG row (error code 1) and
// the history row's note.
void notSent(MailLogRec& mlog, const QString& why)
{
    PfncAddStat(why);
    PfncWriteMailLog(why, 1, mlog);
    // The note is cut to 255 characters, while the status line and the MAIL_LOG row get the whole
    // text.
    gudtRcLog.rcnote = why.left(255);
}

} // namespace

// Gives the cause in words for the status list and the history note. Login and Rejected add the
// server's reply when there is one; None, Other and kinds without a case end in the general
// sentence.
QString GfncSmtpFailureText(const smtp::Result& r)
{
    switch (r.failure) {
    case smtp::Failure::Refused:
        return QStringLiteral("送信先またはサーバー名が正しくありません");
    case smtp::Failure::Connect:
        return QStringLiteral("メールサーバーに接続できません");
    case smtp::Failure::Timeout:
        return QStringLiteral("メールサーバーが時間内に応答しません");
    case smtp::Failure::Certificate:
        return QStringLiteral("メールサーバーの証明書を信頼できないため、送信を中止しました");
    case smtp::Failure::NoEncryption:
        return QStringLiteral("メールサーバーと暗号化して通信できないため、送信を中止しました");
    case smtp::Failure::Login:
        return r.reply.isEmpty()
                   ? QStringLiteral("メールサーバーにログインできません（アカウント名またはパスワード）")
                   : QStringLiteral("メールサーバーにログインできません（アカウント名またはパスワード：") + r.reply +
                         QStringLiteral("）");
    case smtp::Failure::Rejected:
        // The server's own words: a refused recipient, sender or message.
        return r.reply.isEmpty() ? QStringLiteral("メールサーバーがメールを受け付けませんでした")
                                 : QStringLiteral("メールサーバーがメールを受け付けませんでした（") + r.reply +
                                       QStringLiteral("）");
    case smtp::Failure::Unknown:
        return QStringLiteral("メールをメールサーバーに渡した後で接続が切れたため、届いたかどうか確認できません");
    case smtp::Failure::Withdrawn:
        return QStringLiteral("送信を取りやめました");
    case smtp::Failure::None:
    case smtp::Failure::Other:
        break;
    }
    return QStringLiteral("メールサーバーとの通信に失敗しました");
}

// Returns an invalid QDateTime when a part can't be read, so callers must test isValid(). For
// "2024/07/03 09:05:7" the minutes come to 545, which is split into 9 and 5, and the result is
// 09:05:07.
QDateTime GfncStampOf(const QString& stamp)
{
    // The day and the time of day, each read by its reader with the blanks
    // around it (common/blanks.h), blanks between them; seconds of one or
    // two digits.
    const QStringView text = GfncWithoutBlanks(QStringView(stamp));
    // Finds the first blank. Without one the time part is empty, splits into a single piece and is
    // refused below.
    qsizetype gap = 0;
    while (gap < text.size() && !GfncIsBlank(text.at(gap)))
        ++gap;
    const QDate day = GfncStoredDate(text.left(gap).toString());
    const QStringView time = GfncWithoutBlanks(text.mid(gap));
    const QList<QStringView> parts = time.split(u':');
    if (!day.isValid() || parts.size() < 2 || parts.size() > 3)
        return {};
    // Cuts the seconds off by length, since the reader takes hours and minutes: for "9:05:7" that
    // is 1 + 1 + 2 = 4 characters, "9:05".
    const int minutes = GfncStoredMinutes(time.left(parts.at(0).size() + 1 + parts.at(1).size()).toString());
    int seconds = 0;
    if (parts.size() == 3) {
        const QStringView s = parts.at(2);
        if (s.isEmpty() || s.size() > 2)
            return {};
        // Digits are checked one by one because a number conversion would also accept a sign, as
        // in "+5". With two digits at most the sum can't overflow.
        for (const QChar c : s) {
            if (c < u'0' || c > u'9')
                return {};
            seconds = seconds * 10 + (c.unicode() - u'0');
        }
    }
    if (minutes < 0 || seconds > 59)
        return {};
    return QDateTime(day, QTime(minutes / 60, minutes % 60, seconds));
}

// Zero or a negative value brings back 30000. The floor must not exceed 300000, the upper end of
// the range it is used for in GfncSmtpSend.
void GsubSetMailTimeOutFloor(int ms)
{
    gTimeOutFloorMs = ms > 0 ? ms : 30000;
}

// Sends the entry in the globals and returns -1 when it was sent and recorded. The three pointers
// may be null. When *withdrawn comes back other than 0 the mail was held back and *recorded was
// not written, so callers must look at withdrawn first.
int GfncSmtpSend(int* recorded, int* withdrawn, bool* unknown)
{
    if (withdrawn)
        *withdrawn = 0;
    if (unknown)
        *unknown = false;
    int result = -1;
    MailLogRec mlog;
    // Comes before the checks, so that an entry refused for a missing booking or a faulty text
    // gets a history row as well.
    startAttempt(mlog);

    // Keeps the setting in range: with the usual floor, 5000 becomes 30000, 60000 stays and 600000
    // becomes 300000.
    const int timeout = qBound(gTimeOutFloorMs, gudtSysOpe.mlsvto, 300000);
    if (!GfncHasReservation(gudtOtList)) {
        // A confirmation needs the booking it confirms.
        notSent(mlog, QStringLiteral("予約日時がないため送信しませんでした"));
        result = 0;
    } else if (GfncMakeMail(gudtPatient.KnjName) != -1) {
        PfncAddStat(QStringLiteral("メールの作成エラー"));
        gudtRcLog.rcnote = QStringLiteral("メールの作成エラー");
        result = 0;
    } else {
        gudtRcLog.Subject = gstrMailSubject;
        // A text that ISO-2022-JP does not carry goes out as UTF-8; only a
        // character that is no text at all keeps the mail from being sent.
        bool ok = false;
        const QByteArray composed = smtp::compose(gudtMailMessage, Clock::now(), &ok);
        const QStringList bad = GfncUnsendableChars({gudtMailMessage.subject, gudtMailMessage.body});
        // Either sign is enough to stop the mail. It leaves through endAttempt, so the refusal is
        // recorded with ope 99 before a connection is opened.
        if (!ok || !bad.isEmpty()) {
            PfncAddStat(QStringLiteral("メールの作成エラー"));
            notSent(mlog, GfncUnsendableNote(bad));
            return endAttempt(0, recorded);
        }
        PfncAddStat(QStringLiteral("SMTPサーバーへ接続中..."));
        smtp::Server server;
        server.host = gudtSysOpe.Smtp.trimmed();
        // The comparison is exact: a value other than "on" means no login, and user and password
        // are then not filled in.
        server.auth = (gudtSysOpe.Pop == QLatin1String("on"));
        if (server.auth) {
            server.user = gudtSysOpe.mluser;
            server.password = gudtSysOpe.mlpwd;
        }
        // Decided before the connection is opened, as it may need a database query; if that fails,
        // TLS is used.
        server.security = GfncMailPlainAllowed(server.host) ? smtp::Security::Plain : smtp::Security::Tls;
        server.timeoutMs = timeout;
        // Once the server waits for the mail its record goes to this
        // machine's disk. Just before the mail's last bytes, after which only
        // the final dot follows (from then on the server may have it), the
        // entry must still be this desk's (a desk frozen or cut off meanwhile
        // may have lost it to another desk, which sends it): its claim is
        // marked as sending, and the record says that the end goes out.
        int handOver = -1;
        // Needed beside bodyEnd, whose starting value 0 is also the code for a record that could
        // not be saved.
        bool asked = false;  // the end's check was made
        int bodyEnd = 0;
        // The last two callbacks can stop the mail by returning false. Since that tells smtp::send
        // nothing about the cause, the full codes are kept in handOver and bodyEnd for the wording
        // and the return values below.
        const smtp::Result r = smtp::send(
            server, gudtMailMessage, composed,
            [](smtp::Stage stage) {
                if (stage == smtp::Stage::LoggedIn) {
                    gudtRcLog.Connectf = 1;
                    PfncAddStat(QStringLiteral("メッセージ送信中..."));
                } else {
                    PfncAddStat(QStringLiteral("SMTPサーバー切断中..."));
                }
            },
            [&handOver] {
                handOver = PfncHandOver();
                return handOver == -1;
            },
            [&asked, &bodyEnd] {
                asked = true;
                bodyEnd = PfncMarkBodyEnd();
                return bodyEnd == -1;
            });
        server.password.fill(QLatin1Char('\0'));
        // Must be tested before the general case, which would add a second status line, report
        // kBusy and lose the distinct code.
        if (!r.ok && r.failure == smtp::Failure::Withdrawn && asked && bodyEnd == kLeftAtEnd) {
            // Changed while the server answered: kept back before the end of
            // the data, recorded as not sent and told by the check itself.
            if (withdrawn)
                *withdrawn = kLeftAtEnd;
            return 0;
        }
        if (!r.ok && r.failure == smtp::Failure::Withdrawn) {
            // Applies when the hand-over was written down and the end check was not reached, could
            // not save its record, or passed too late. With code 1 another desk has taken the
            // entry over, so there is no mark of this desk to take back.
            if (handOver == -1 && (!asked || bodyEnd == 0 || bodyEnd == -1)) {
                // Written down, then kept back before the end of the data (so
                // late that the server may have given up, or the end could not
                // be written down): the mark and the kept record are taken
                // back, and the entry waits for the next press.
                PfncTakeBackHandOver();
            }
            // The order matters: a failed hand-over also leaves asked false, so testing asked
            // first would blame a delay for a record that could not be saved.
            PfncAddStat(handOver == 0    ? QStringLiteral("この端末に送信の記録を保存できないため、送信しませんでした")
                        : !asked         ? QStringLiteral("この端末への送信の記録が遅れたため、送信しませんでした")
                        : bodyEnd == 1   ? QStringLiteral("他の端末がこのメールの送信を引き継いだため、この端末からは送信しませんでした")
                        : bodyEnd == 0   ? QStringLiteral("この端末に送信の記録を保存できないため、送信しませんでした")
                        : bodyEnd == -1  ? QStringLiteral("データベースの応答が遅れたため、送信しませんでした")
                        : bodyEnd == kBusy ? QStringLiteral("データベースが他の端末の処理で使用中のため、送信しませんでした")
                                         : QStringLiteral("データベースに接続できないため、送信しませんでした"));
            // 1 means another desk took over, kNotKept that this machine could not save its
            // record, kUnreachable that the database was gone. The rest, such as an end check that
            // passed too late, counts as kBusy.
            if (withdrawn)
                *withdrawn = asked && bodyEnd == 1                      ? 1
                             : handOver == 0 || (asked && bodyEnd == 0) ? kNotKept
                             : asked && bodyEnd == kUnreachable         ? kUnreachable
                                                                        : kBusy;
            // Leaves without endAttempt, so a withdrawn mail is not recorded as an attempt.
            return 0;
        }
        if (r.loggedIn)
            gudtRcLog.Connectf = 1;
        if (!r.ok) {
            // A mail the server never took is recorded as failed, with the
            // cause beside it; one handed over whole whose answer never came is
            // recorded as not confirmed (ope 99 too: nobody sends it again).
            PfncAddStat(QStringLiteral("システムエラー"));
            notSent(mlog, GfncSmtpFailureText(r));
            if (r.failure == smtp::Failure::Unknown && unknown)
                *unknown = true;
            result = 0;
        }
        // endAttempt sets this too, but too late for PfncKeepOutcome, which is handed the row
        // before that.
        if (result != -1)
            gudtRcLog.ope = 99;
        // The kept record says the outcome before the database is asked, and
        // the desk is told the mail went only once that is kept (on this
        // machine's disk, or else in the database): a kill after the words
        // never leaves the mail recorded as not confirmed.
        const bool kept = PfncKeepOutcome(gudtRcLog) == -1;
        if (r.ok && kept)
            PfncAddStat(QStringLiteral("送信完了しました"));
        // A local copy, because recorded may be null and the code is still needed for the status
        // line below.
        int rec = 0;
        const int rc = endAttempt(result, &rec);
        if (recorded)
            *recorded = rec;
        // Makes up for the line left out above when the outcome could not be kept first; as the
        // two conditions exclude each other, it appears once at most.
        if (r.ok && !kept && (rec == -1 || rec == 1))
            PfncAddStat(QStringLiteral("送信完了しました"));
        return rc;
    }
    // Reached when the booking was missing or the mail could not be made; the branch that composes
    // and sends has returns of its own.
    return endAttempt(result, recorded);
}

// Returns -1 when the row went in and 1 when its key was already there. Errors are not caught here
// and reach the caller. An empty key is stored as NULL, which does not conflict with other NULLs
// in a unique index, whereas empty strings would block each other from the second row on.
int PfncInsRcLog(const RcLogRec& rec)
{
    // Of desks writing the row of one entry at once, one inserts it and the
    // others find the key taken (PostgreSQL lets them wait for the first).
    const int n = gadoCn->execute(
        QStringLiteral("INSERT INTO RC_LOG (hdate, rcnote, ptid, Connectf, ope, odate, Outtype, mailadd, Subject, "
                       "entkey) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (entkey) DO NOTHING"),
        {rec.hdate, rec.rcnote, rec.ptid, rec.Connectf, rec.ope, rec.odate, rec.Outtype, rec.mailadd, rec.Subject,
         rec.entkey.isEmpty() ? QVariant() : QVariant(rec.entkey)});
    return n > 0 ? -1 : 1;
}

// Folds every code but -1 into 0; for a busy database execute has already shown the box.
int PfncInsMailLog(const MailLogRec& rec)
{
    return execute(QStringLiteral("INSERT INTO MAIL_LOG (type, ptid, logymd, errcode, errtext, loghms, seqno) "
                                  "VALUES (?, ?, ?, ?, ?, ?, ?)"),
                   {rec.type, rec.ptid, rec.date, rec.code, rec.text, rec.time, rec.seq}) == -1
               ? -1
               : 0;
}

// Completes and inserts one row. type and ptid must already be in rec, as startAttempt sets them.
// notSent ignores the result, so a log row that fails does not stop the attempt from being
// recorded.
int PfncWriteMailLog(const QString& strText, qint32 lngCode, MailLogRec& rec)
{
    // Day and time come from one reading, so a row written at midnight can't pair the old day with
    // the new time.
    const QDateTime now = Clock::now();
    rec.date = now.toString(QStringLiteral("yyyy/MM/dd"));
    rec.time = now.toString(QStringLiteral("HH:mm:ss"));
    rec.code = lngCode;
    rec.text = strText;
    // The number is used up even if the insert fails: two calls in one attempt take 0 and 1,
    // whatever became of the first.
    rec.seq = gintMailLogSeq++;
    return PfncInsMailLog(rec);
}
