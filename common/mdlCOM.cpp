#include "common/mdlCOM.h"

#include "common/clock.h"
#include "common/mdlDB.h"
#include "common/msgbox.h"
#include "platform/text/characters.h"

#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QDebug>
#include <QSqlQuery>
#include <QTime>
#include <QVector>
#include <QWidget>

#include <exception>

namespace {

const QString kLineBreakMark = QStringLiteral("\\n");  // the two characters of the catalogue
const QString kLineBreak = QStringLiteral("\r");
const QString kPlace = QStringLiteral("%s");

// A failure raised inside the catalogue functions, with its description.
struct Failure {
    QString text;
};

QString describe(const std::exception& e)
{
    if (auto dbError = dynamic_cast<const db::Error*>(&e))
        return dbError->text();
    return QString::fromUtf8(e.what());
}

// The text of a parameter: numbers in decimal, dates in the program's forms,
// unassigned as the empty text. Null and values without a text form are failures.
// For a box (oneLine), a text is put on one line (text::asOneLine): a stored
// name never breaks the box's lines; a list of texts (QStringList) is lines,
// each on one line, joined by line feeds.
QString parameterText(const QVariant& v, bool oneLine = false)
{
    if (!v.isValid())
        return QString();
    if (v.isNull())
        throw Failure{QStringLiteral("Null の使い方が不正です。")};
    switch (v.typeId()) {
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QDate: return v.toDate().toString(QStringLiteral("yyyy/MM/dd"));
    case QMetaType::QTime: return v.toTime().toString(QStringLiteral("HH:mm:ss"));
    case QMetaType::QDateTime: return v.toDateTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    case QMetaType::QStringList: {
        QStringList lines = v.toStringList();
        if (oneLine) {
            for (QString& line : lines)
                line = text::asOneLine(line);
        }
        return lines.join(QLatin1Char('\n'));
    }
    default: break;
    }
    if (!v.canConvert<QString>())
        throw Failure{QStringLiteral("型が一致しません。")};
    return oneLine ? text::asOneLine(v.toString()) : v.toString();
}

QString replaceFirst(const QString& text, const QString& find, const QString& replacement)
{
    const qsizetype at = text.indexOf(find);  // an empty find is found at 0
    if (at < 0)
        return text;
    return text.left(at) + replacement + text.mid(at + find.size());
}

// Every "\n" of a catalogue text to a line break, then each parameter in turn into
// the first "%s" of the text as substituted so far (so a parameter may carry a
// "%s" that the next one fills, as some messages rely on). oneLine: see
// parameterText.
QString buildText(const QString& catalogueText, const QVariantList& params, bool oneLine)
{
    QString text = catalogueText;
    text.replace(kLineBreakMark, kLineBreak);
    for (const QVariant& p : params)
        text = replaceFirst(text, kPlace, parameterText(p, oneLine));
    return text;
}

struct CatalogueRow {
    QVariant msgstr;
    QVariant buttons;
};

bool readCatalogueOn(db::Connection& cn, int msgNo, CatalogueRow& row)
{
    QSqlQuery q = cn.query(QStringLiteral("SELECT msgstr, Buttons FROM ERR_MSG WHERE msgid = ?"), {msgNo});
    if (!q.next())
        return false;
    row.msgstr = q.value(0);
    row.buttons = q.value(1);
    return true;
}

// Reads a catalogue row for the main connection. While a transaction is open on
// it, the row is read on a connection of its own: a failed statement may have
// aborted the transaction (PostgreSQL), and the catalogue must still be readable
// to report that failure.
bool readCatalogue(int msgNo, CatalogueRow& row)
{
    // A session an outage lost is opened again here, the server back by now.
    if (!gadoCn || !gadoCn->reconnect())
        throw db::Error(QStringLiteral("データベースに接続されていません。"));
    if (gadoCn->inTransaction()) {
        try {
            db::Connection side;
            side.open(gadoCn->source());
            return readCatalogueOn(side, msgNo, row);
        } catch (const db::Error&) {
            // fall back to the main connection
        }
    }
    return readCatalogueOn(*gadoCn, msgNo, row);
}

// Log rows kept while a transaction is open on their connection, with their
// boxes: both wait for the transaction's end, so that no box holds the
// transaction (and every other desk) open.
struct PendingRow {
    db::Connection* cn;
    QString hdate;
    QString fname;
    QString errstr;
    bool boxDue = true;
    bool rowDue = true;  // false: a box alone (the logger's own failure)
    bool quiet = false;  // a row without a box, whose own failure is only warned of
    std::function<void()> action;  // run after the rows, in the place of a box
};
QVector<PendingRow> g_pending;

const QString kInsertLog = QStringLiteral("INSERT INTO ERR_LOG_GUI (hdate, fname, errstr) VALUES (?, ?, ?)");

void showFailure(const QString& description)
{
    msgbox::show(description, 0, msgbox::kTitle);
}

// Writes the rows kept for cn once its transaction has ended, then shows
// their boxes. A session still lost keeps its rows for its next end.
void writePending(db::Connection& cn)
{
    QVector<PendingRow> mine;
    for (qsizetype i = 0; i < g_pending.size();) {
        if (g_pending.at(i).cn == &cn) {
            mine << g_pending.takeAt(i);
        } else {
            ++i;
        }
    }
    QString failure;
    if (!cn.lost()) {
        for (const PendingRow& row : mine) {
            if (!row.rowDue)
                continue;
            try {
                cn.execute(kInsertLog, {row.hdate, row.fname, row.errstr});
            } catch (const db::Error& e) {
                if (row.quiet) {
                    qWarning().noquote() << row.fname << row.errstr;
                    continue;
                }
                failure = e.text();
                break;  // the connection is gone or refusing: the rest would fail alike
            }
        }
    }
    for (PendingRow& row : mine) {
        if (row.action) {
            const std::function<void()> action = std::move(row.action);
            row.action = nullptr;
            action();
            continue;
        }
        if (row.boxDue)
            msgbox::show(row.errstr, 0, msgbox::kTitle);
        row.boxDue = false;
        if (cn.lost() && row.rowDue)
            g_pending << row;
    }
    if (!failure.isEmpty())
        showFailure(failure);
}

// The logger's own failure: shown at once, or when the main connection's
// transaction has ended.
void showFailureWhenEnded(const QString& description)
{
    if (gadoCn && gadoCn->isOpen() && gadoCn->inTransaction()) {
        g_pending.append({gadoCn.get(), {}, {}, description, true, false});
        gadoCn->setTransactionEndHook(writePending);
        return;
    }
    showFailure(description);
}

bool isShiftKey(int code)
{
    return code == 16 || code == 160 || code == 161;  // VK_SHIFT, VK_LSHIFT, VK_RSHIFT
}

// The next (or previous) control in the focus chain of w's window that takes the
// focus by Tab, as Tab (Shift+Tab) would find it.
QWidget* nextFocusable(QWidget* w, bool next)
{
    QWidget* window = w->window();
    QWidget* test = next ? w->nextInFocusChain() : w->previousInFocusChain();
    while (test && test != w) {
        if ((test->focusPolicy() & Qt::TabFocus) && !test->focusProxy() && test->window() == window
            && test->isVisibleTo(window) && test->isEnabled() && w->focusProxy() != test)
            return test;
        test = next ? test->nextInFocusChain() : test->previousInFocusChain();
    }
    return nullptr;
}

} // namespace

QVariant GvarNull()
{
    return QVariant::fromValue(nullptr);
}

int GfncDlg(const QString& /*strTitle*/, int intMsgNo, const QVariantList& params, msgbox::StopsWith stops)
{
    return GfncDlg(intMsgNo, params, stops);
}

int GfncDlg(int intMsgNo, const QVariantList& params, msgbox::StopsWith stops)
{
    QString description;
    try {
        CatalogueRow row;
        if (!readCatalogue(intMsgNo, row)) {
            GfncErrLog(QStringLiteral("0"), QStringLiteral("GfncDlg"), 2, {intMsgNo});
            return 0;
        }
        if (row.msgstr.isNull() || row.buttons.isNull())
            throw Failure{QStringLiteral("Null の使い方が不正です。")};
        bool ok = false;
        const int buttons = row.buttons.toInt(&ok);
        if (!ok)
            throw Failure{QStringLiteral("型が一致しません。")};
        const QString text = buildText(row.msgstr.toString(), params, true);
        return msgbox::show(text, buttons, msgbox::kTitle, stops);
    } catch (const Failure& f) {
        description = f.text;
    } catch (const std::exception& e) {
        description = describe(e);
    }
    GfncErrLog(QStringLiteral("1"), QStringLiteral("GfncDlg"), 1, {description});
    return 0;
}

QString GfncMsgText(int intMsgNo, const QVariantList& params)
{
    try {
        CatalogueRow row;
        if (!readCatalogue(intMsgNo, row) || row.msgstr.isNull())
            return QString();
        // Line breaks as a widget shows them, not as the box does.
        QString text = row.msgstr.toString();
        text.replace(kLineBreakMark, QStringLiteral("\n"));
        for (const QVariant& p : params)
            text = replaceFirst(text, kPlace, parameterText(p, true));
        return text;
    } catch (const std::exception&) {
        return QString();
    }
}

int GfncErrLog(const QString& strErrCode, const QString& strFName, int intMsgNo, const QVariantList& params)
{
    QString description;
    try {
        CatalogueRow row;
        if (!readCatalogue(intMsgNo, row)) {
            showFailureWhenEnded(QStringLiteral("ダイアログが登録されていません。(ID:") + QString::number(intMsgNo)
                                 + QLatin1Char(')'));
            return 0;
        }
        if (row.msgstr.isNull())
            throw Failure{QStringLiteral("Null の使い方が不正です。")};
        const QString text = buildText(row.msgstr.toString(), params, false) + kLineBreak + QLatin1Char('(') + strErrCode
                             + QLatin1Char(')');
        // A lasting failure of a task a timer repeats: shown and logged once.
        if (msgbox::repeated(text))
            return -1;
        const QString hdate = Clock::now().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
        if (gadoCn && gadoCn->isOpen() && gadoCn->inTransaction()) {
            // Written and shown when the transaction ends: a roll-back keeps the
            // record of why it happened, and no box holds the transaction open.
            g_pending.append({gadoCn.get(), hdate, strFName, text});
            gadoCn->setTransactionEndHook(writePending);
            return -1;
        }
        msgbox::show(text, 0, msgbox::kTitle);
        if (!gadoCn || !gadoCn->isOpen())
            throw db::Error(QStringLiteral("データベースに接続されていません。"));
        gadoCn->execute(kInsertLog, {hdate, strFName, text});
        return -1;
    } catch (const Failure& f) {
        description = f.text;
    } catch (const std::exception& e) {
        description = describe(e);
    }
    // The logger's own failure, followed by what was to be logged, so that the
    // cause is not lost when the database cannot take it.
    QStringList detail;
    for (const QVariant& p : params) {
        if (p.isValid() && !p.isNull() && p.canConvert<QString>())
            detail << p.toString();
    }
    detail << QLatin1Char('(') + strErrCode + QLatin1Char(')');
    showFailureWhenEnded(description + kLineBreak + detail.join(kLineBreak));
    return 0;
}

void GfncErrLogQuiet(const QString& strErrCode, const QString& strFName, const QString& text)
{
    const QString row = text + kLineBreak + QLatin1Char('(') + strErrCode + QLatin1Char(')');
    const QString hdate = Clock::now().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    if (gadoCn && gadoCn->isOpen() && gadoCn->inTransaction()) {
        PendingRow pending{gadoCn.get(), hdate, strFName, row, false, true};
        pending.quiet = true;
        g_pending.append(pending);
        gadoCn->setTransactionEndHook(writePending);
        return;
    }
    try {
        if (!gadoCn || !gadoCn->isOpen())
            throw db::Error(QStringLiteral("データベースに接続されていません。"));
        gadoCn->execute(kInsertLog, {hdate, strFName, row});
    } catch (const db::Error&) {
        qWarning().noquote() << strFName << row;
    }
}

void GfncWhenTransactionEnds(std::function<void()> action)
{
    if (gadoCn && gadoCn->isOpen() && gadoCn->inTransaction()) {
        PendingRow pending{gadoCn.get(), {}, {}, {}, false, false};
        pending.action = std::move(action);
        g_pending.append(pending);
        gadoCn->setTransactionEndHook(writePending);
        return;
    }
    action();
}

int GfncReplace(QString strText, QString strFind, QString strReplace, QString& strResult)
{
    strResult = replaceFirst(strText, strFind, strReplace);
    return -1;
}

int GfncReplaceAll(QString strText, QString strFind, QString strReplace, QString& strResult)
{
    // Searching again from the start after each replacement would never end for
    // an empty search text or one that the replacement contains.
    if (strFind.isEmpty() || strReplace.contains(strFind)) {
        GfncErrLog(QStringLiteral("3"), QStringLiteral("GfncReplaceAll"), 1,
                   {QStringLiteral("置換する文字列が置換後の文字列に含まれています。")});
        return 0;
    }
    QString text = strText;
    for (qsizetype at = text.indexOf(strFind); at >= 0; at = text.indexOf(strFind))
        text.replace(at, strFind.size(), strReplace);
    strResult = text;
    return -1;
}

QVariant GfncNz(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QString(QLatin1String(""));
    return value;
}

int GfncSendKeys(const QList<int>& keys)
{
    for (int code : keys) {
        if (code < 0 || code > 255) {
            GfncErrLog(QStringLiteral("7"), QStringLiteral("GfncSendKeys"), 1,
                       {QStringLiteral("キーコードが範囲外です: ") + QString::number(code)});
            return 0;
        }
    }
    if (!keys.contains(9))
        return -1;
    const bool shift = std::any_of(keys.begin(), keys.end(), isShiftKey);
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return -1;
    if (QWidget* target = nextFocusable(focus, !shift))
        target->setFocus(shift ? Qt::BacktabFocusReason : Qt::TabFocusReason);
    return -1;
}
