/*
 * Shared helpers that read catalogue messages and the doctor list, work out ages, and handle
 * general values, text and SQL conditions. They keep no state of their own: a query runs on the
 * connection passed in or on gadoCn. Failures take two routes: GfncGetErrMsg and GfncGetRstCount
 * log them and return 0, while GfncSetDrCombo and GfncCalcAge throw and leave the logging to the
 * caller. Unassigned and Null are separate cases: GfncNzDef replaces both, GfncEmptyDef passes
 * Null through.
 */
#include "common/mdlUtility.h"


#include "common/clock.h"
#include "common/mdlCOM.h"
#include "common/mdlFrame.h"
#include "common/records.h"
#include "platform/widgets/storedlist.h"

#include <QComboBox>
#include <QDate>
#include <QSqlQuery>
#include <QSqlRecord>

#include <limits>
#include <stdexcept>

namespace {

// A 16-bit field of a catalogue row.
qint16 toInt16(const QVariant& v, const QString& column)
{
    const qint32 n = recordfield::toInt32(v, column);
    // Checked before narrowing, because the cast alone would wrap silently: 40000 would become
    // -25536.
    if (n < std::numeric_limits<qint16>::min() || n > std::numeric_limits<qint16>::max())
        throw db::Error(column + QStringLiteral(": オーバーフローしました。"));
    return static_cast<qint16>(n);
}

bool isEmptyText(const QVariant& v)
{
    // A Null of text type also converts to an empty string, so Null is ruled out before the text
    // is looked at.
    return !v.isValid() || (!v.isNull() && v.typeId() == QMetaType::QString && v.toString().isEmpty());
}

} // namespace

int GfncGetErrMsg(int intMsgNo, ErrMsgRec& rec, ConnectionPtr& cn)
{
    int result = 0;
    RecordsetPtr rs;
    try {
        const int opened = GfncOpenRecordset(rs, QStringLiteral("SELECT * FROM ERR_MSG WHERE msgid = ?"), 3, 1, cn,
                                             {intMsgNo});
        if (opened == kBusy)
            GfncDlg(34);
        if (opened == -1) {
            if (rs->eof()) {
                result = 1;
            } else {
                // Filled apart from rec, so that a number too large for its field throws while the
                // caller's record is still unchanged.
                ErrMsgRec row;
                const QVariant id = rs->value(QStringLiteral("msgid"));
                const QVariant text = rs->value(QStringLiteral("msgstr"));
                const QVariant buttons = rs->value(QStringLiteral("Buttons"));
                if (!id.isNull())
                    row.Msgid = toInt16(id, QStringLiteral("msgid"));
                if (!text.isNull())
                    row.msgstr = text.toString();
                if (!buttons.isNull())
                    row.Buttons = toInt16(buttons, QStringLiteral("Buttons"));
                rec = row;
                result = -1;
            }
        }
    } catch (const db::Error& e) {
        GfncErrLog(QStringLiteral("527"), QStringLiteral("GfncGetErrMsg"), 1, {e.text()});
        result = 0;
    }
    // rs is declared outside the try, so a recordset opened before an error is closed here as
    // well.
    if (rs)
        GfncCloseRecordset(rs);
    return result;
}

QVariant GfncNzDef(const QVariant& value, const QVariant& def)
{
    if (!value.isValid() || value.isNull())
        return def;
    return value;
}

QVariant GfncEmptyDef(const QVariant& value, const QVariant& def)
{
    if (GfncIsNull(value))
        return value;
    if (isEmptyText(value))
        return def;
    return value;
}

void GfncSetDrCombo(QComboBox* cbo)
{
    if (!cbo)
        throw std::invalid_argument("GfncSetDrCombo: no control");
    // Cleared before the connection is checked, so that a failure does not leave the previous
    // doctors on offer.
    cbo->clear();
    if (!gadoCn)
        throw db::Error(QStringLiteral("データベースに接続されていません。"));
    // Every column: the key goes with each name (common/identity.h).
    QSqlQuery q = gadoCn->query(QStringLiteral("SELECT * FROM DOCTOR ORDER BY dispno, drid"));
    // Read first, so that a failure part-way leaves the control empty.
    struct Entry {
        QString name;
        QVariant drid;
        QString key;
    };
    QList<Entry> entries;
    while (q.next()) {
        const QSqlRecord r = q.record();
        const QVariant key = r.value(QStringLiteral("drkey"));
        entries.append({r.value(QStringLiteral("drname")).toString(), r.value(QStringLiteral("drid")),
                        key.isValid() && !key.isNull() ? key.toString() : QString()});
    }
    // The first entry added to an empty combo box becomes its selection at once.
    for (const Entry& entry : entries) {
        widgets::addStoredItem(cbo, entry.name, entry.drid);
        cbo->setItemData(cbo->count() - 1, entry.key, kDrComboKeyRole);
    }
    widgets::fitPopup(cbo);
}

void GfncSetCboItemData(QComboBox* cbo, qint32 lngData)
{
    if (!cbo)
        return;
    for (int i = 0; i < cbo->count(); ++i) {
        bool ok = false;
        // Data that is no number converts to 0; without ok, a search for 0 would select such an
        // entry. The comparison is in 64 bits, so a larger stored number is not cut down to a
        // false match.
        const qint64 data = cbo->itemData(i).toLongLong(&ok);
        if (ok && data == lngData) {
            cbo->setCurrentIndex(i);
            return;
        }
    }
}

int GfncCalcAge(const QVariant& birthDate)
{
    if (!birthDate.isValid() || birthDate.isNull())
        return 0;
    QDate b;
    if (birthDate.typeId() == QMetaType::QDate) {
        b = birthDate.toDate();
    } else if (birthDate.typeId() == QMetaType::QDateTime) {
        b = birthDate.toDateTime().date();
    } else {
        b = GfncStoredDate(birthDate);
    }
    if (!b.isValid())
        throw std::invalid_argument("型が一致しません。");
    const QDate today = Clock::today();
    // The difference in years is one too high until this year's birthday. Born on 29 February
    // 2000, on 28 February 2023 it gives 23; the birthday counts as 1 March, so the age is still
    // 22.
    int age = today.year() - b.year();
    // The birthday of this year; 29 February falls on 1 March in a common year.
    QDate birthday(today.year(), b.month(), b.day());
    if (!birthday.isValid())
        birthday = QDate(today.year(), 3, 1);
    if (today < birthday)
        --age;
    return age;
}

QVariant GfncReplaceStr(const QVariant& value, const QString& strFind, const QString& strReplace)
{
    if (GfncIsNull(value))
        return value;
    const QString text = value.toString();
    // An empty search text matches at every position and would advance i by 0, so the loop below
    // would never end.
    if (strFind.isEmpty())
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        if (QStringView(text).mid(i).startsWith(strFind)) {
            out += strReplace;
            // Continues behind the match in the source text, so inserted text is not searched
            // again: "aaa" with "aa" replaced by "a" gives "aa".
            i += strFind.size();
        } else {
            out += text.at(i);
            ++i;
        }
    }
    return out;
}

QString GfncHalfKanaOnly(const QString& strText)
{
    QString out;
    for (const QChar c : strText) {
        const char16_t u = c.unicode();
        // The range takes in the sound marks U+FF9E and U+FF9F, which are characters of their own
        // in half-width text, so a voiced kana keeps both its parts.
        if (u == 0x0020 || u == 0x3000 || (u >= 0xFF66 && u <= 0xFF9F))
            out += c;
    }
    return out;
}

// Feed each result into the next call: "a = 1" gives " WHERE a = 1", then "b = 2" gives " WHERE a
// = 1 And b = 2". The leading blank lets the clause follow a table name directly. Conditions are
// joined as they stand, so one containing Or needs its own brackets.
QString GfncAddWhere(const QString& strWhere, const QString& strCond)
{
    if (strWhere.isEmpty())
        return QStringLiteral(" WHERE ") + strCond;
    return strWhere + QStringLiteral(" And ") + strCond;
}

int GfncGetRstCount(const RecordsetPtr& rs, qint32& lngCount)
{
    // Set before the check, so the caller's earlier number does not survive a failure.
    lngCount = 0;
    if (!rs || !rs->isOpen()) {
        GfncErrLog(QStringLiteral("507"), QStringLiteral("mdlUtility.GfncGetRstCount"), 1,
                   {QStringLiteral("レコードセットが開かれていません。")});
        return 0;
    }
    // Our recordsets always know their record count: the caller takes it.
    return -1;
}
