#include "patient/ptSave.h"

#include "common/mdlCOM.h"
#include "common/mdlCounter.h"
#include "common/mdlDB.h"
#include "common/mdlUtility.h"
#include "platform/postal/postal.h"

#include <QSqlQuery>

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
        } catch (const db::Error& e) {
            report(e);
            *focus = Focus::None;
            return -1;
        }
    }
    *focus = Focus::None;
    return 0;
}

int PtSave::write(PtInput& in, bool isNew)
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
        // The lock of the patient numbers comes before the number is looked
        // up: a number another desk draws or stores meanwhile is seen here.
        GfncLockPtid(*gadoCn);
        bool exists = false;
        if (!ptid.isEmpty())
            exists = !gadoCn->scalar(QStringLiteral("SELECT ptid FROM PATIENT WHERE ptid = ?"), {ptid}).isNull();
        if (exists && isNew) {
            // Another desk took the number since the check: never overwrite
            // another patient's row with a new registration.
            result = 100;
        } else {
            if (ptid.isEmpty()) {
                if (GfncGetMaxPtid(ptid, gadoCn) != -1)
                    throw std::runtime_error("");   // logged by the numbering
                in.ptid = ptid;
            }
            const QVariant bymd = in.Bymd.isValid() ? QVariant(in.Bymd.toString(QStringLiteral("yyyy/MM/dd")))
                                                    : GvarNull();
            const bool noJob = !in.Jobid.isValid() || in.Jobid.isNull() || in.Jobid.toString().isEmpty();
            const QVariant jobid = noJob ? GvarNull() : QVariant(in.Jobid.toInt());
            QVariantList values{ptid,      in.KnjName, in.knaname, in.Postno, textOrNull(in.address),
                                in.htelno, in.Mtelno,  in.Faxno,   textOrNull(in.atmlad),
                                in.male ? 0 : 1,       bymd,       jobid,     in.Jname,
                                in.Jtelno, in.DrId,    in.Hygienist};
            for (int i = 0; i < 7; ++i)
                values << in.hope.hopef[i];
            for (int i = 0; i < 7; ++i)
                values << in.hope.hzone[i];
            for (int i = 0; i < 7; ++i)
                values << in.hope.htime[i];
            for (int i = 0; i < 7; ++i)
                values << in.hope.hcond[i];

            static const QStringList columns = [] {
                QStringList c{"ptid",   "KnjName", "knaname", "Postno", "address", "htelno", "Mtelno", "Faxno",
                              "atmlad", "Gender",  "Bymd",    "Jobid",  "Jname",   "Jtelno", "DrId",   "Hygienist"};
                for (const char* p : {"hopef", "hzone", "htime", "hcond"})
                    for (int i = 1; i <= 7; ++i)
                        c << QString::fromLatin1(p) + QString::number(i);
                return c;
            }();
            if (exists) {
                QStringList sets;
                for (const QString& c : columns)
                    sets << c + QStringLiteral(" = ?");
                values << ptid;
                gadoCn->execute(QStringLiteral("UPDATE PATIENT SET ") + sets.join(QStringLiteral(", "))
                                    + QStringLiteral(" WHERE ptid = ?"),
                                values);
            } else {
                // lastdate, Nextdate, Nexttime and Psid start Null; the other
                // columns take the table's defaults.
                const QString marks = QStringLiteral("?") + QStringLiteral(", ?").repeated(columns.size() - 1);
                gadoCn->execute(QStringLiteral("INSERT INTO PATIENT (") + columns.join(QStringLiteral(", "))
                                    + QStringLiteral(") VALUES (") + marks + QStringLiteral(")"),
                                values);
            }
            result = -1;
        }
    } catch (const db::Error& e) {
        failure = e;
        result = 0;
    } catch (const std::runtime_error&) {
        result = 0;
    }
    if (result == -1) {
        if (const int committed = GfncCommitTran(gadoCn); committed != -1) {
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

int PtSave::compare(const PatientRec& stored, const PtInput& in)
{
    const QString box = in.ptid.trimmed();
    if (box.size() > 8)
        throw std::invalid_argument("患者番号が8桁を超えています。");
    // The box is locked while a patient is edited; blanks around the number
    // are no change.
    if (stored.ptid.trimmed() != box)
        return -1;
    if (stored.KnjName != in.KnjName || stored.knaname != in.knaname)
        return -1;
    if ((stored.Gender == 0 && !in.male) || (stored.Gender == 1 && in.male))
        return -1;
    // Clearing a stored birth date is a change too; a stored text that is no
    // date cannot be shown, so an empty box leaves it unchanged.
    const QString fmt = QStringLiteral("yyyy/MM/dd");
    if (in.Bymd.isValid() ? stored.Bymd != in.Bymd.toString(fmt) : QDate::fromString(stored.Bymd, fmt).isValid())
        return -1;
    // A postal code stored in an older form ("1600023") is the same code.
    if (postal::storedForm(stored.Postno) != postal::storedForm(in.Postno) || stored.address != in.address
        || stored.htelno != in.htelno
        || stored.Mtelno != in.Mtelno || stored.Faxno != in.Faxno || stored.atmlad != in.atmlad)
        return -1;
    const qint32 job = (in.Jobid.isValid() && !in.Jobid.isNull()) ? in.Jobid.toInt() : 0;
    if (stored.Jobid != job)
        return -1;
    if (stored.Jname != in.Jname || stored.Jtelno != in.Jtelno)
        return -1;
    if (in.drEnabled && stored.DrId != in.DrId)
        return -1;
    if (stored.Hygienist != in.Hygienist)
        return -1;
    if (!(HopeRec::fromPatient(stored) == in.hope))
        return -1;
    return 1;
}

} // namespace patient
