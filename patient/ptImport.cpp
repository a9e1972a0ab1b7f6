#include "patient/ptImport.h"

#include "common/mdlCOM.h"
#include "common/mdlCounter.h"
#include "common/mdlDB.h"
#include "common/mdlUtility.h"
#include "platform/text/charclass.h"
#include "platform/text/codepage.h"

#include <QApplication>
#include <QDate>
#include <QFile>
#include <QFileDialog>
#include <QSet>
#include <QSqlQuery>

namespace ptimport {

namespace {

const QString kTitle = QStringLiteral("取込");
const QString kFileParam = QStringLiteral("患者取込ファイル");

QString trimRight(const QString& s)
{
    int n = s.size();
    while (n > 0 && s.at(n - 1) == QLatin1Char(' '))
        --n;
    return s.left(n);
}

QVariant orNull(const QString& s)
{
    return s.isEmpty() ? QVariant() : QVariant(s);
}

// Telephone numbers and postal codes: trailing blanks and every "-" go.
QString digitsField(const QString& s, int length)
{
    QString t = trimRight(s);
    t.remove(QLatin1Char('-'));
    return t.left(length);
}

QDate readDate(const QString& text)
{
    for (const char* f : {"yyyy/M/d", "yyyy/MM/dd", "yyyyMMdd"}) {
        const QDate d = QDate::fromString(text, QString::fromLatin1(f));
        if (d.isValid())
            return d;
    }
    return {};
}

// The hourglass from the chosen file to the end.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

bool fncParseLine(const QString& line, Row* row)
{
    QString rest = line;
    QStringList f;
    for (int i = 0; i < 9; ++i) {
        if (rest.isEmpty())
            return false;
        const int comma = rest.indexOf(QLatin1Char(','));
        if (comma < 0) {
            f << rest;
            rest.clear();
        } else {
            f << rest.left(comma);
            rest = rest.mid(comma + 1);
        }
    }
    *row = Row();
    row->kanaName = orNull(trimRight(GfncHalfKanaOnly(f[0])).left(20));
    row->knjName = orNull(text::sjisLeft(trimRight(f[1]), 20));
    row->chart = f[2].left(8).rightJustified(8, QLatin1Char(' '));
    QString bymd = f[3].trimmed();
    bymd.replace(QLatin1Char('.'), QLatin1Char('/'));
    bymd = bymd.left(10);
    const QDate born = readDate(bymd);
    row->bymd = born.isValid() ? QVariant(born.toString(QStringLiteral("yyyy/MM/dd"))) : orNull(bymd);
    row->sex = f[4] == QStringLiteral("2 女") ? 1 : 0;
    row->postNo = orNull(digitsField(f[5], 7));
    row->address = orNull(text::sjisLeft(trimRight(f[6]), 80));
    row->tel1 = orNull(digitsField(f[7], 11));
    row->tel2 = orNull(digitsField(f[8], 11));
    return true;
}

std::function<QString(QWidget*)>& Import::fileChooser()
{
    static std::function<QString(QWidget*)> chooser;
    return chooser;
}

void Import::cmdPtGet_Click(SysOpeRec& sysOpe)
{
    sysOpe = SysOpeRec();
    if (GfncGetSysOpe(sysOpe, gadoCn) != -1)
        return;
    PVsysOpe = sysOpe;
    if (automatic() && GfncDlg(kTitle, 102) != 6)
        return;
    fncGetPtFromCsv();
}

int Import::fncGetPtFromCsv()
{
    PVstrCsvFile.clear();
    if (fncFileOpen() != -1)
        return 1;
    WaitCursor wait;
    if (m_parent)
        m_parent->repaint();
    if (fncGetTxtPtCSV(PVstrCsvFile) != -1)
        return 0;
    const int checked = fncChkLoadPtData();
    if (checked == 1)
        return 1;
    const QString name = QStringLiteral("frmPtGetPell.fncGetPtFromCsv");
    if (checked != -1) {
        GfncErrLog(QStringLiteral("2415"), name, 3, {kFileParam});
        return 0;
    }
    if (fncRegistPatient() != -1) {
        GfncErrLog(QStringLiteral("2416"), name, 1, {QStringLiteral("患者情報登録失敗")});
        return 0;
    }
    PVvarLoadPtData.clear();
    GfncDlg(kTitle, 47);
    return -1;
}

int Import::fncFileOpen()
{
    QString path;
    if (fileChooser()) {
        path = fileChooser()(m_parent);
        if (path.isNull())
            return 1;
    } else {
        QFileDialog dlg(m_parent, QString(), QString(),
                        QStringLiteral("csvファイル (*.csv);;すべてのファイル (*.*)"));
        dlg.setFileMode(QFileDialog::AnyFile);
        dlg.setAcceptMode(QFileDialog::AcceptOpen);
        if (dlg.exec() != QDialog::Accepted)
            return 1;
        path = dlg.selectedFiles().value(0);
    }
    if (path.isEmpty())
        return 0;
    PVstrCsvFile = path;
    return -1;
}

int Import::fncGetTxtPtCSV(const QString& path)
{
    PVvarLoadPtData.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        GfncErrLog(QStringLiteral("2422"), QStringLiteral("frmPtGetPell.fncGetTxtPtCSV"), 1, {file.errorString()});
        return 0;
    }
    const QByteArray all = file.readAll();
    file.close();
    QList<QByteArray> lines = all.split('\n');
    // The text after the last line break is a line only when it holds something.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    bool shortLine = false;
    for (QByteArray bytes : lines) {
        if (bytes.endsWith('\r'))
            bytes.chop(1);
        Row row;
        if (!fncParseLine(text::fromCp932(bytes), &row)) {
            shortLine = true;
            break;
        }
        PVvarLoadPtData.append(row);
    }
    if (shortLine)
        PVvarLoadPtData.clear();
    if (PVvarLoadPtData.isEmpty()) {
        GfncErrLog(QStringLiteral("2421"), QStringLiteral("frmPtGetPell.fncGetTxtPtCSV"), 3, {kFileParam});
        return 0;
    }
    return -1;
}

int Import::fncChkLoadPtData()
{
    try {
        for (Row& r : PVvarLoadPtData) {
            r.action = r.kanaName.isNull() ? 0 : 1;
            if (text::toHalfWidth(r.chart) != r.chart)
                return 0;
            if (!r.bymd.isNull() && !readDate(r.bymd.toString().left(10)).isValid())
                return 0;
        }
        if (automatic())
            return -1;

        const QString drOnly = PVsysOpe.dronlyid;
        const QString adminOnly = PVsysOpe.adminonlyid;
        for (Row& r : PVvarLoadPtData) {
            if (r.action != 1)
                continue;
            QString n = r.chart;
            n.remove(QLatin1Char('-'));
            n = n.trimmed();
            if (n.isEmpty()) {
                r.action = 0;
            } else if (text::isAllDigits(n) && n.size() <= 8) {
                n = n.rightJustified(8, QLatin1Char('0'));
                if (n == drOnly || n == adminOnly) {
                    GfncDlg(QStringLiteral("登録"), 98, {QStringLiteral("番号が管理者専用ID")});
                    return 1;
                }
                r.ptid = n;
            } else {
                const int answer = GfncDlg(kTitle, 49, {r.chart});
                if (answer == 6)
                    return 1;
                r.action = 0;
            }
        }

        // The stored numbers, read once.
        QSet<QString> stored;
        QSqlQuery q = gadoCn->query(QStringLiteral("SELECT ptid FROM PATIENT"));
        while (q.next())
            stored.insert(q.value(0).toString());
        QSet<QString> earlier;
        for (Row& r : PVvarLoadPtData) {
            if (r.action == 1 && (earlier.contains(r.ptid) || stored.contains(r.ptid))) {
                const int answer = GfncDlg(kTitle, 46, {r.ptid});
                if (answer == 2)
                    return 1;
                r.action = answer == 6 ? 2 : 0;
            }
            if (!r.ptid.isEmpty())
                earlier.insert(r.ptid);
        }
        return -1;
    } catch (const db::Error& e) {
        if (e.busy())
            GfncDlg(34);
        else
            GfncErrLog(QStringLiteral("2425"), QStringLiteral("frmPtGetPell.fncChkLoadPtData"), 1, {e.text()});
        return 0;
    }
}

int Import::fncRegistPatient()
{
    const QString name = QStringLiteral("frmPtGetPell.fncRegistPatient");
    db::Connection& cn = *gadoCn;
    const QString columns = QStringLiteral(
        "ChartNo = ?, KnjName = ?, knaname = ?, Postno = ?, address = ?, htelno = ?, Mtelno = ?, Faxno = NULL, "
        "Gender = ?, Bymd = ?, Jobid = NULL, Jname = NULL, Jtelno = NULL, DrId = 0, Hygienist = NULL, "
        "Nextrecall = 0, hopef1 = 0, hopef2 = 0, hopef3 = 0, hopef4 = 0, hopef5 = 0, hopef6 = 0, hopef7 = 0, "
        "hzone1 = 0, hzone2 = 0, hzone3 = 0, hzone4 = 0, hzone5 = 0, hzone6 = 0, hzone7 = 0, htime1 = NULL, "
        "htime2 = NULL, htime3 = NULL, htime4 = NULL, htime5 = NULL, htime6 = NULL, htime7 = NULL, hcond1 = 0, "
        "hcond2 = 0, hcond3 = 0, hcond4 = 0, hcond5 = 0, hcond6 = 0, hcond7 = 0, Outtype = 0, attelno = NULL, "
        "atmlad = NULL, Conff = 0, Timezone = 3, Comef = 0, recallf = 0, Canf = 0, lastdate = NULL, "
        "Nextdate = NULL, Nexttime = NULL, cwtelno = NULL, Psid = NULL");
    const QString insertSql = QStringLiteral(
        "INSERT INTO PATIENT (ptid, ChartNo, KnjName, knaname, Postno, address, htelno, Mtelno, Faxno, Gender, "
        "Bymd, Jobid, Jname, Jtelno, DrId, Hygienist, Nextrecall, hopef1, hopef2, hopef3, hopef4, hopef5, hopef6, "
        "hopef7, hzone1, hzone2, hzone3, hzone4, hzone5, hzone6, hzone7, htime1, htime2, htime3, htime4, htime5, "
        "htime6, htime7, hcond1, hcond2, hcond3, hcond4, hcond5, hcond6, hcond7, Outtype, attelno, atmlad, Conff, "
        "Timezone, Comef, recallf, Canf, lastdate, Nextdate, Nexttime, cwtelno, Psid) VALUES (?, ?, ?, ?, ?, ?, ?, "
        "?, NULL, ?, ?, NULL, NULL, NULL, 0, NULL, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, NULL, NULL, NULL, "
        "NULL, NULL, NULL, NULL, 0, 0, 0, 0, 0, 0, 0, 0, NULL, NULL, 0, 3, 0, 0, 0, NULL, NULL, NULL, NULL, NULL)");
    bool open = false;
    try {
        cn.begin();
        open = true;
        QSqlQuery insert = cn.prepare(insertSql);
        QSqlQuery update = cn.prepare(QStringLiteral("UPDATE PATIENT SET ") + columns + QStringLiteral(" WHERE ptid = ?"));
        const QString drOnly = PVsysOpe.dronlyid.left(8);
        const QString adminOnly = PVsysOpe.adminonlyid.left(8);
        QString last;  // the number given to the previous new patient
        for (const Row& r : PVvarLoadPtData) {
            if (r.action == 0)
                continue;
            const QVariantList values{r.chart, r.knjName, r.kanaName, r.postNo, r.address, r.tel1, r.tel2, r.sex, r.bymd};
            QString ptid = r.ptid;
            if (r.action == 1 && automatic()) {
                // Numbers above the last one given are free: only a reserved
                // number or the top of the range needs the full search again.
                const qint64 next = last.isEmpty() ? 0 : last.toLongLong() + 1;
                const QString candidate = QStringLiteral("%1").arg(next, 8, 10, QLatin1Char('0'));
                if (!last.isEmpty() && next <= 99999999 && candidate != drOnly && candidate != adminOnly) {
                    ptid = candidate;
                } else if (GfncGetMaxPtid(ptid, gadoCn) != -1) {
                    cn.rollback();
                    GfncIsoLation0(gadoCn);
                    return 0;
                }
                last = ptid;
            }
            bool written = false;
            if (r.action == 2) {
                cn.run(update, values + QVariantList{ptid});
                written = update.numRowsAffected() > 0;
            }
            // A number asked as a repeat of a line the user left out is not
            // stored yet: the line is inserted instead of lost.
            if (!written)
                cn.run(insert, QVariantList{ptid} + values);
        }
        cn.commit();
        open = false;
        GfncIsoLation0(gadoCn);
        return -1;
    } catch (const db::Error& e) {
        if (open) {
            try {
                cn.rollback();
            } catch (const db::Error&) {
            }
        }
        GfncIsoLation0(gadoCn);
        if (e.busy())
            GfncDlg(34);
        else
            GfncErrLog(QStringLiteral("2426"), name, 1, {e.text()});
        return 0;
    }
}

} // namespace ptimport
