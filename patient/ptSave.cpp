#include "patient/ptSave.h"

#include "common/identity.h"
#include "common/mdlCOM.h"
#include "common/mdlCounter.h"
#include "common/mdlDB.h"
#include "common/mdlUtility.h"
#include "common/telephone.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace patient {

namespace {

const QString kSaveName = QStringLiteral("frmPtRgst.cmdSave_Click");

QVariant textOrNull(const QString& s)
{
    return s.isEmpty() ? GvarNull() : QVariant(s);
}

// Reports a database failure of the save: busy as message 34, anything else
// logged with the save's code.
void report(const db::Error& e)
{
    if (e.busy())
        GfncDlg(34);
    else
        GfncErrLog(QStringLiteral("2702"), kSaveName, 1, {e.text()});
}

} // namespace

HopeRec HopeRec::fromPatient(const PatientRec& pt)
{
    HopeRec h;
    const qint32 f[7] = {pt.hopef1, pt.hopef2, pt.hopef3, pt.hopef4, pt.hopef5, pt.hopef6, pt.hopef7};
    const qint32 z[7] = {pt.hzone1, pt.hzone2, pt.hzone3, pt.hzone4, pt.hzone5, pt.hzone6, pt.hzone7};
    const QString t[7] = {pt.htime1, pt.htime2, pt.htime3, pt.htime4, pt.htime5, pt.htime6, pt.htime7};
    const qint32 c[7] = {pt.hcond1, pt.hcond2, pt.hcond3, pt.hcond4, pt.hcond5, pt.hcond6, pt.hcond7};
    for (int i = 0; i < 7; ++i) {
        h.hopef[i] = f[i];
        h.hzone[i] = z[i];
        h.htime[i] = t[i];
        // A condition outside 0-3 has no meaning: read as 0 (no condition).
        h.hcond[i] = (c[i] >= 0 && c[i] <= 3) ? c[i] : 0;
    }
    return h;
}

void HopeRec::toPatient(PatientRec& pt) const
{
    qint32* f[7] = {&pt.hopef1, &pt.hopef2, &pt.hopef3, &pt.hopef4, &pt.hopef5, &pt.hopef6, &pt.hopef7};
    qint32* z[7] = {&pt.hzone1, &pt.hzone2, &pt.hzone3, &pt.hzone4, &pt.hzone5, &pt.hzone6, &pt.hzone7};
    QString* t[7] = {&pt.htime1, &pt.htime2, &pt.htime3, &pt.htime4, &pt.htime5, &pt.htime6, &pt.htime7};
    qint32* c[7] = {&pt.hcond1, &pt.hcond2, &pt.hcond3, &pt.hcond4, &pt.hcond5, &pt.hcond6, &pt.hcond7};
    for (int i = 0; i < 7; ++i) {
        *f[i] = hopef[i];
        *z[i] = hzone[i];
        *t[i] = htime[i];
        *c[i] = hcond[i];
    }
}

QString padPtid(const QString& text)
{
    if (text.isEmpty() || text.size() > 8)
        return text;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return text;
    return text.rightJustified(8, QLatin1Char('0'));
}

bool PtSave::isReservedId(const QString& ptid) const
{
    const QString number = padPtid(ptid.trimmed());
    for (const QString& id : {m_sys.dronlyid, m_sys.adminonlyid}) {
        const QString reserved = padPtid(id.trimmed());
        if (!reserved.isEmpty() && reserved == number)
            return true;
    }
    return false;
}

int PtSave::check(PtInput& in, bool isNew, Focus* focus, QString* param)
{
    *focus = Focus::None;
    param->clear();
    if (in.knaname.trimmed().isEmpty()) {
        *focus = Focus::KnaName;
        return 37;
    }
    *focus = Focus::PtId;
    if (m_sys.Ptgettype == 0)
        return 58;
    const QString trimmed = in.ptid.trimmed();
    if (m_sys.Ptgettype == 2) {
        if (trimmed.isEmpty())
            return 37;
        if (in.ptid.contains(QLatin1Char(' ')) || in.ptid.contains(QChar(0x3000))) {
            *param = QStringLiteral("入力");
            return 16;
        }
        if (trimmed == QLatin1String("99999999") || trimmed == QLatin1String("99999998")) {
            *param = QStringLiteral("No.が専用ID");
            return 98;
        }
    }
    if (isNew && !trimmed.isEmpty() && m_sys.Ptgettype != 2 && isReservedId(trimmed)) {
        *param = QStringLiteral("No.が専用ID");
        return 98;
    }
    // A number handed over by the reservation book is kept as it is; it is
    // refused only where a deleted patient's rows carry it.
    if (isNew && !in.ptid.isEmpty() && m_sys.Ptgettype != 2) {
        try {
            if (!gadoCn)
                throw db::Error(QStringLiteral("コネクション状態"));
            if (gadoCn->scalar(QStringLiteral("SELECT ptid FROM PATIENT WHERE ptid = ?"), {in.ptid}).isNull() &&
                !GfncPtidsCarried(*gadoCn, {in.ptid}).isEmpty()) {
                *param = in.ptid;
                return kMsgPtidCarried;
            }
        } catch (const db::Error& e) {
            report(e);
            *focus = Focus::None;
            return -1;
        }
    }
    if (m_sys.Ptgettype == 2 && isNew) {
        in.ptid = padPtid(trimmed);
        if (isReservedId(in.ptid)) {
            *param = QStringLiteral("No.が専用ID");
            return 98;
        }
        try {
            if (!gadoCn)
                throw db::Error(QStringLiteral("コネクション状態"));
            const QVariant found =
                gadoCn->scalar(QStringLiteral("SELECT ptid FROM PATIENT WHERE ptid = ?"), {in.ptid});
            if (!found.isNull())
                return 100;
            if (!GfncPtidsCarried(*gadoCn, {in.ptid}).isEmpty()) {
                *param = in.ptid;
                return kMsgPtidCarried;
            }
        } catch (const db::Error& e) {
            report(e);
            *focus = Focus::None;
            return -1;
        }
    }
    *focus = Focus::None;
    return 0;
}

const QStringList& ptColumns()
{
    static const QStringList columns = [] {
        QStringList c{"ptid",   "KnjName", "knaname", "Postno", "address", "htelno", "Mtelno", "Faxno",
                      "atmlad", "Gender",  "Bymd",    "Jobid",  "Jname",   "Jtelno", "DrId",   "Hygienist"};
        for (const char* p : {"hopef", "hzone", "htime", "hcond"})
            for (int i = 1; i <= 7; ++i)
                c << QString::fromLatin1(p) + QString::number(i);
        return c;
    }();
    return columns;
}

QVariantMap ptValues(const PtInput& in)
{
    QVariant bymd = GvarNull();
    if (in.Bymd.isValid())
        bymd = in.Bymd.toString(QStringLiteral("yyyy/MM/dd"));
    else if (!in.BymdKept.isEmpty())
        bymd = in.BymdKept;
    const bool noJob = !in.Jobid.isValid() || in.Jobid.isNull() || in.Jobid.toString().isEmpty();
    const QVariantList values{in.ptid,   in.KnjName, in.knaname, GfncPostStoredForm(in.Postno),
                              textOrNull(in.address), in.htelno, in.Mtelno, in.Faxno,
                              textOrNull(in.atmlad),  in.male ? 0 : 1, bymd,
                              noJob ? GvarNull() : QVariant(in.Jobid.toInt()),
                              in.Jname,  in.Jtelno, in.DrId, in.Hygienist};
    const QStringList& columns = ptColumns();
    QVariantMap row;
    for (int i = 0; i < values.size(); ++i)
        row.insert(columns.at(i), values.at(i));
    for (int i = 0; i < 7; ++i) {
        const QString n = QString::number(i + 1);
        row.insert(QStringLiteral("hopef") + n, in.hope.hopef[i]);
        row.insert(QStringLiteral("hzone") + n, in.hope.hzone[i]);
        row.insert(QStringLiteral("htime") + n, in.hope.htime[i]);
        row.insert(QStringLiteral("hcond") + n, in.hope.hcond[i]);
    }
    return row;
}

QVariantMap ptChanges(const PtInput& shown, const PtInput& now)
{
    const QVariantMap before = ptValues(shown);
    const QVariantMap after = ptValues(now);
    QVariantMap changed;
    for (const QString& c : ptColumns()) {
        if (c == QLatin1String("ptid") || (c == QLatin1String("DrId") && !now.drEnabled))
            continue;
        const QVariant& a = before[c];
        const QVariant& b = after[c];
        if (a.isNull() != b.isNull() || a.toString() != b.toString())
            changed.insert(c, b);
    }
    return changed;
}

bool postalTaken(const QString& now, const QString& shown)
{
    if (now.isEmpty() || now == shown)
        return true;
    static const QRegularExpression whole(QStringLiteral("^\\d{3}-\\d{4}$"));
    return whole.match(GfncPostStoredForm(now)).hasMatch();
}

QString ptCaption(const QString& column)
{
    static const QMap<QString, QString> captions{
        {"KnjName", "氏名（漢字）"}, {"knaname", "氏名（ｶﾅ）"},     {"Gender", "性別"},
        {"Bymd", "生年月日"},        {"Postno", "郵便番号"},        {"address", "住所"},
        {"htelno", "自宅TEL"},       {"Mtelno", "連絡先TEL"},       {"Faxno", "ＦＡＸ"},
        {"atmlad", "E-Mail"},        {"Jobid", "職業"},             {"Jname", "勤務先名称"},
        {"Jtelno", "勤務先TEL"},     {"DrId", "主担当者1"},         {"Hygienist", "主担当者2"},
        {"ptid", "ID"}};
    for (auto it = captions.cbegin(); it != captions.cend(); ++it)
        if (it.key().compare(column, Qt::CaseInsensitive) == 0)
            return it.value();
    return QStringLiteral("予約希望日時");   // hopef, hzone, htime, hcond
}

namespace {

// Whether the row under ptid is still the patient the window loaded, by the
// key it read with her (common/identity.h: the window's read gave a row
// written without one its key first), taking it for the rest of the
// transaction: a corrected name is the same person, a row without that key
// another one.
bool stillShown(db::Connection& cn, const QString& ptid, const QVariantMap& loaded)
{
    const QString name = identity::storedName(loaded.value(QStringLiteral("KnjName")));
    const QString key = identity::storedName(loaded.value(QStringLiteral("ptkey")));
    // The same one, or gone (told as a deletion below).
    return identity::patient(cn, ptid, name, key, true) != identity::Held::Other;
}

} // namespace

int PtSave::write(PtInput& in, bool isNew, const QVariantMap& changes, const QVariantMap& loaded,
                  std::vector<db::Collision>* collisions)
{
    if (!gadoCn)
        return 0;
    if (const int begun = GfncBiginTran(gadoCn); begun != -1) {
        if (begun == kBusy)
            GfncDlg(34);
        return 0;
    }
    const db::Transaction guard(*gadoCn, db::Transaction::begun);
    int result = 0;
    std::optional<db::Error> failure;  // told after the roll-back
    QString ptid = in.ptid;
    try {
        // A new patient takes the lock of the patient numbers before the
        // number is looked up: a number another desk draws or stores
        // meanwhile is seen here. A patient already stored keeps its number:
        // its save never waits for that lock (an import holds it to its end).
        if (isNew)
            GfncLockPtid(*gadoCn);
        bool exists = false;
        if (isNew && !ptid.isEmpty())
            exists = !gadoCn->scalar(QStringLiteral("SELECT ptid FROM PATIENT WHERE ptid = ?"), {ptid}).isNull();
        if (exists) {
            // Another desk took the number since the check: never overwrite
            // another patient's row with a new registration.
            result = 100;
        } else if (isNew && !ptid.isEmpty() && !GfncPtidsCarried(*gadoCn, {ptid}).isEmpty()) {
            // A deleted patient's frames or visits carry the number: the new
            // patient would take them over.
            result = kMsgPtidCarried;
        } else if (isNew) {
            if (ptid.isEmpty()) {
                const int drawn = GfncGetMaxPtid(ptid, gadoCn);
                if (drawn == kBusy)
                    throw db::Error(QStringLiteral("患者番号の採番"), true);  // told as busy after the roll-back
                if (drawn != -1)
                    throw std::runtime_error("");   // logged by the numbering
                in.ptid = ptid;
            }
            // lastdate, Nextdate, Nexttime and Psid start Null; the other
            // columns take the table's defaults.
            const QVariantMap row = ptValues(in);
            const QStringList& columns = ptColumns();
            QVariantList values;
            for (const QString& c : columns)
                values << row.value(c);
            // And a key of her own, which tells her from a patient given her
            // number later and stays hers through every correction.
            values << identity::newPatientKey();
            const QString marks = QStringLiteral("?") + QStringLiteral(", ?").repeated(columns.size());
            gadoCn->execute(QStringLiteral("INSERT INTO PATIENT (") + columns.join(QStringLiteral(", "))
                                + QStringLiteral(", ptkey) VALUES (") + marks + QStringLiteral(")"),
                            values);
            result = -1;
        } else if (loaded.contains(QStringLiteral("KnjName")) && !stillShown(*gadoCn, ptid, loaded)) {
            // The row under the number is not the patient the window read (a
            // number freed and given to another since, or, on a row without
            // a key, her name corrected): nothing is written in the name the
            // window shows. Her own row with a corrected name (the same key)
            // is compared field by field below, as any other desk's change.
            result = kNotShown;
        } else {
            // Only what the person changed, against what is stored now; the
            // other columns keep what is stored, whoever wrote it.
            db::Row wanted;
            for (auto it = changes.cbegin(); it != changes.cend(); ++it)
                if (ptColumns().contains(it.key()))   // column names are the program's own
                    wanted.insert(it.key(), it.value());
            db::RowWriter writer(*gadoCn, QStringLiteral("PATIENT"), {QStringLiteral("ptid")});
            db::RowChange change{{ptid}, loaded, wanted};
            // Telephones and the postal code are read as their digits: one
            // stored meanwhile in another spelling is the same number, no
            // change at another desk (common/telephone.h).
            const QStringList tels{QStringLiteral("htelno"), QStringLiteral("Mtelno"), QStringLiteral("Faxno"),
                                   QStringLiteral("Jtelno")};
            const QStringList posts{QStringLiteral("Postno")};
            const bool numbers = std::any_of(wanted.keyBegin(), wanted.keyEnd(), [&](const QString& c) {
                return tels.contains(c, Qt::CaseInsensitive) || posts.contains(c, Qt::CaseInsensitive);
            });
            if (numbers && !loaded.isEmpty())
                if (const std::optional<db::Row> now = writer.read({ptid}, loaded.keys()))
                    GsubNumbersAsStored(change.loaded, change.wanted, *now, tels, posts);
            std::vector<db::Collision> found = writer.apply({change});
            // Nothing to write (no edit): a patient deleted meanwhile is still
            // told, as a save with edits tells it.
            if (found.empty() && writer.written() == 0 && !writer.read({ptid}, {QStringLiteral("ptid")}))
                found.push_back({db::Collision::Kind::Deleted, {ptid}, QStringLiteral("ptid"), ptid, {}, ptid});
            if (found.empty()) {
                result = -1;
            } else {
                if (collisions)
                    *collisions = found;
                result = kCollided;
            }
        }
    } catch (const db::Error& e) {
        failure = e;
        result = 0;
    } catch (const std::runtime_error&) {
        result = 0;
    }
    if (result == -1) {
        const QString check = isNew ? QStringLiteral("患者情報の一覧で、患者 ID %1 が登録されたかどうかを確かめてください。").arg(ptid)
                                    : QStringLiteral("患者 ID %1 の患者情報を開き直し、変更が保存されたかどうかを確かめてください。")
                                          .arg(ptid);
        if (const int committed = GfncCommitTran(gadoCn, check); committed != -1) {
            if (committed == kBusy)
                GfncDlg(34);
            result = 0;
        }
    }
    if (gadoCn->inTransaction())
        GfncRollBackTran(gadoCn);
    if (failure)
        report(*failure);
    GfncIsoLation0(gadoCn);
    return result;
}

int PtSave::compare(const PtInput& shown, const PtInput& now)
{
    if (now.ptid.trimmed().size() > 8)
        throw std::invalid_argument("患者番号が8桁を超えています。");
    return ptChanges(shown, now).isEmpty() ? 1 : -1;
}

} // namespace patient
