#include "patient/ptImport.h"

#include "common/identity.h"
#include "common/mdlCOM.h"
#include "common/mdlCounter.h"
#include "common/mdlDB.h"
#include "common/mdlUtility.h"
#include "common/telephone.h"
#include "platform/postal/postal.h"
#include "platform/text/charclass.h"
#include "platform/text/codepage.h"

#include <QApplication>
#include <QDate>
#include <QFile>
#include <QFileDialog>
#include <QMap>
#include <QSet>
#include <QSqlQuery>
#include <QStringDecoder>

#include <algorithm>

namespace ptimport {

namespace {

const QString kTitle = QStringLiteral("取込");
const QString kFileParam = QStringLiteral("患者取込ファイル");
// The file is not code page 932 (the parameter is the first line that fails).
constexpr int kMsgEncoding = 4751;
// A number that is not 1 to 8 digits (the line and the field as read).
constexpr int kMsgBadNumber = 4752;
// The closing box: every line taken (the patients added and overwritten).
constexpr int kMsgDone = 5061;
// Some lines left out (added, overwritten, the count left out, the first few).
constexpr int kMsgSomeLeftOut = 5062;
// Nothing stored (the count left out, the first few).
constexpr int kMsgAllLeftOut = 5063;
// How many of the lines left out the closing box names.
constexpr int kNamedLines = 5;

// Why a line is left out, as the closing box names it.
const QString kWhyKana = QStringLiteral("カナ氏名に半角カナがありません");
const QString kWhyNoNumber = QStringLiteral("番号がありません");
const QString kWhyBadNumber = QStringLiteral("番号が1～8桁の数字ではありません");
const QString kWhyNotOverwritten = QStringLiteral("登録済み、またはファイル内で重複する番号です（上書きしていません）");
const QString kWhyCarried = QStringLiteral("削除した患者の予約枠や来院履歴に残っている番号です");
const QString kWhyColumns = QStringLiteral("列の数が%1で、ほかの行の%2と違います（値の中のカンマなど）");
const QString kWhyQuoted = QStringLiteral("引用符で囲んだ値の中にカンマがあります");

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
    for (const char* f : {"yyyy/M/d", "yyyy/MM/dd", "yyyyMMdd", "yyyy-M-d", "yyyy-MM-dd"}) {
        const QDate d = QDate::fromString(text, QString::fromLatin1(f));
        if (d.isValid())
            return d;
    }
    return {};
}

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QChar(0x3000) || c == QLatin1Char('\t');
}

// The number field without "-" and without the blanks (half-width and
// full-width) at its ends; a blank inside stays, so that "12 34" is no number.
QString normalisedNumber(const QString& field)
{
    QString n = field;
    n.remove(QLatin1Char('-'));
    qsizetype from = 0, to = n.size();
    while (from < to && isBlank(n.at(from)))
        ++from;
    while (to > from && isBlank(n.at(to - 1)))
        --to;
    return n.mid(from, to - from);
}

// Whether one of the fields the import reads holds the start of a quoted
// value whose end is in a later field: the value had a comma inside.
bool quotedValueSplit(const QString& line)
{
    const QStringList f = line.split(QLatin1Char(','));
    for (qsizetype i = 0; i < qMin<qsizetype>(f.size(), 9); ++i) {
        const QString v = f.at(i).trimmed();
        if (v.startsWith(QLatin1Char('"')) && (v.size() == 1 || !v.endsWith(QLatin1Char('"'))))
            return true;
    }
    return false;
}

// The count of fields most lines of the file have (the smaller one of a tie).
qsizetype usualFieldCount(const QList<qsizetype>& counts)
{
    QMap<qsizetype, int> seen;
    for (qsizetype c : counts)
        ++seen[c];
    qsizetype best = 0;
    int most = 0;
    for (auto it = seen.cbegin(); it != seen.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return best;
}

// The lines of the file: a line ends at CR LF, LF or CR alone; empty lines at
// the end of the file are no lines.
QList<QByteArray> splitLines(const QByteArray& all)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < all.size(); ++i) {
        const char c = all.at(i);
        if (c != '\r' && c != '\n')
            continue;
        lines.append(all.mid(start, i - start));
        if (c == '\r' && i + 1 < all.size() && all.at(i + 1) == '\n')
            ++i;
        start = i + 1;
    }
    if (start < all.size())
        lines.append(all.mid(start));
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Code page 932 text of one line, or a null text when the line holds bytes
// that code page 932 does not define.
QString strictCp932(const QByteArray& bytes)
{
    QStringDecoder dec("windows-31j", QStringDecoder::Flag::Stateless);
    QString text = dec.decode(bytes);
    if (dec.hasError() || !dec.isValid())
        return QString();
    if (text.isNull())
        text = QLatin1String("");
    return text;
}

// The first of lines (from 0) that holds a character of three or four bytes
// when the whole file reads as UTF-8; -1 when the file is no such UTF-8 text.
// Every kana and kanji is three bytes in UTF-8, and code page 932 text is
// hardly ever valid UTF-8 with such a character in it; pairs of half-width
// katakana often are valid two-byte UTF-8 (ﾅｶ is C5 B6), so those alone do
// not make a file UTF-8.
qsizetype firstUtf8Line(const QByteArray& all, const QList<QByteArray>& lines)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    [[maybe_unused]] const QString text = utf8.decode(all);
    if (utf8.hasError())
        return -1;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (std::any_of(lines.at(i).cbegin(), lines.at(i).cend(), [](char c) { return quint8(c) >= 0xE0; }))
            return i;
    return -1;
}

// The hourglass from the chosen file to the end.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

bool fncParseLine(const QString& line, Row* row)
{
    // Nine fields need eight commas; the ninth may be empty.
    const QStringList f = line.split(QLatin1Char(','));
    if (f.size() < 9)
        return false;
    *row = Row();
    row->kanaName = orNull(trimRight(GfncHalfKanaOnly(f[0])).left(20));
    row->knjName = orNull(text::sjisLeft(trimRight(f[1]), 20));
    row->number = f[2];
    row->chart = f[2].left(8).rightJustified(8, QLatin1Char(' '));
    QString bymd = f[3].trimmed();
    bymd.replace(QLatin1Char('.'), QLatin1Char('/'));
    bymd = bymd.left(10);
    const QDate born = readDate(bymd);
    row->bymd = born.isValid() ? QVariant(born.toString(QStringLiteral("yyyy/MM/dd"))) : orNull(bymd);
    row->sex = f[4] == QStringLiteral("2 女") ? 1 : 0;
    // Stored in the form the registration stores: "160-0023", full-width
    // digits and "－" taken half-width before the "-" go.
    row->postNo = orNull(postal::storedForm(digitsField(text::toHalfWidth(f[5], text::Convert::Ascii), 7)));
    row->address = orNull(text::sjisLeft(trimRight(f[6]), 80));
    // Half-width as a telephone box stores them, before "-" goes: "０３－" too.
    row->tel1 = orNull(digitsField(GfncTelHalfWidth(f[7]), 11));
    row->tel2 = orNull(digitsField(GfncTelHalfWidth(f[8]), 11));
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
    // A database busy past its wait has been said (message 34): a wait, not
    // a failure of the file or of the registration.
    if (checked == kBusy)
        return 0;
    const QString name = QStringLiteral("frmPtGetPell.fncGetPtFromCsv");
    if (checked != -1) {
        GfncErrLog(QStringLiteral("2415"), name, 3, {kFileParam});
        return 0;
    }
    // Every line left out: nothing to write, and the box says so.
    if (std::none_of(PVvarLoadPtData.cbegin(), PVvarLoadPtData.cend(), [](const Row& r) { return r.action != 0; })) {
        m_added = 0;
        m_overwritten = 0;
        fncTellResult();
        return 1;
    }
    const int registered = fncRegistPatient();
    if (registered == 1)
        return 1;
    if (registered == kBusy)
        return 0;
    if (registered != -1) {
        GfncErrLog(QStringLiteral("2416"), name, 1, {QStringLiteral("患者情報登録失敗")});
        return 0;
    }
    fncTellResult();
    PVvarLoadPtData.clear();
    return -1;
}

void Import::fncTellResult() const
{
    QStringList named;
    int leftOut = 0;
    for (const Row& r : PVvarLoadPtData) {
        if (r.action != 0)
            continue;
        if (++leftOut <= kNamedLines)
            named << QStringLiteral("%1行目：%2").arg(r.line).arg(r.reason);
    }
    if (leftOut > kNamedLines)
        named << QStringLiteral("ほか%1行").arg(leftOut - kNamedLines);
    const QString added = QString::number(m_added);
    const QString overwritten = QString::number(m_overwritten);
    if (leftOut == 0)
        GfncDlg(kTitle, kMsgDone, {added, overwritten});
    else if (m_added + m_overwritten == 0)
        GfncDlg(kTitle, kMsgAllLeftOut, {QString::number(leftOut), named.join(QLatin1Char('\n'))});
    else
        GfncDlg(kTitle, kMsgSomeLeftOut,
                {added, overwritten, QString::number(leftOut), named.join(QLatin1Char('\n'))});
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
    const QList<QByteArray> lines = splitLines(all);
    // The whole file is decoded before any line is taken: a file in another
    // encoding is refused as a whole, naming the first line that fails. A
    // UTF-8 file of kana and kanji mostly decodes as code page 932 too, into
    // other characters: it is refused as one with its byte-order mark is.
    if (const qsizetype utf8 = firstUtf8Line(all, lines); utf8 >= 0) {
        GfncDlg(kTitle, kMsgEncoding, {QString::number(utf8 + 1)});
        return 0;
    }
    QStringList texts;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString t = (i == 0 && lines.at(i).startsWith("\xEF\xBB\xBF")) ? QString() : strictCp932(lines.at(i));
        if (t.isNull()) {
            GfncDlg(kTitle, kMsgEncoding, {QString::number(i + 1)});
            return 0;
        }
        texts << t;
    }
    bool shortLine = false;
    QList<qsizetype> counts;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        Row row;
        if (!fncParseLine(texts.at(i), &row)) {
            shortLine = true;
            break;
        }
        row.line = int(i + 1);
        counts << texts.at(i).count(QLatin1Char(',')) + 1;
        PVvarLoadPtData.append(row);
    }
    // A line of another count of fields, or with a quoted value cut at its
    // comma, is read shifted: it is left out whole, never stored.
    const qsizetype usual = usualFieldCount(counts);
    for (qsizetype i = 0; !shortLine && i < PVvarLoadPtData.size(); ++i) {
        Row& r = PVvarLoadPtData[i];
        if (counts.at(i) != usual)
            r.reason = kWhyColumns.arg(counts.at(i)).arg(usual);
        else if (quotedValueSplit(texts.at(i)))
            r.reason = kWhyQuoted;
        r.misread = !r.reason.isEmpty();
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
            if (r.misread) {
                r.action = 0;
                continue;
            }
            r.action = r.kanaName.isNull() ? 0 : 1;
            r.reason = r.action == 0 ? kWhyKana : QString();
            r.ptid.clear();
            if (text::toHalfWidth(r.number) != r.number)
                return 0;
            if (!r.bymd.isNull() && !readDate(r.bymd.toString().left(10)).isValid())
                return 0;
        }
        if (automatic())
            return -1;

        const QString drOnly = PVsysOpe.dronlyid;
        const QString adminOnly = PVsysOpe.adminonlyid;
        for (qsizetype i = 0; i < PVvarLoadPtData.size(); ++i) {
            Row& r = PVvarLoadPtData[i];
            if (r.action != 1)
                continue;
            // The whole field counts: a number is never cut to fit, and a
            // field longer than the eight characters the chart number keeps
            // is no number either.
            QString n = normalisedNumber(r.number);
            if (n.isEmpty()) {
                r.action = 0;
                r.reason = kWhyNoNumber;
            } else if (r.number.size() <= 8 && text::isAllDigits(n) && n.size() <= 8) {
                n = n.rightJustified(8, QLatin1Char('0'));
                if (n == drOnly || n == adminOnly) {
                    GfncDlg(QStringLiteral("登録"), 98, {QStringLiteral("番号が管理者専用ID")});
                    return 1;
                }
                r.ptid = n;
            } else {
                // Yes stops the import; No goes on without the line.
                const int answer =
                    GfncDlg(kTitle, kMsgBadNumber, {QString::number(i + 1), r.number}, msgbox::StopsWith{msgbox::Yes});
                if (answer == 6)
                    return 1;
                r.action = 0;
                r.reason = kWhyBadNumber;
            }
        }

        // The stored numbers, read once.
        const QSet<QString> stored = storedNumbers();
        m_known = stored;
        // A number no patient holds that a deleted patient's rows carry is
        // left out before anything is asked about it.
        fncLeaveOutCarried(stored);
        QSet<QString> earlier;
        for (Row& r : PVvarLoadPtData) {
            if (r.action == 1 && (earlier.contains(r.ptid) || stored.contains(r.ptid))) {
                const int answer = GfncDlg(kTitle, 46, {r.ptid});
                if (answer == 2)
                    return 1;
                r.action = answer == 6 ? 2 : 0;
                if (r.action == 0)
                    r.reason = kWhyNotOverwritten;
            }
            if (!r.ptid.isEmpty())
                earlier.insert(r.ptid);
        }
        return -1;
    } catch (const db::Error& e) {
        if (e.busy()) {
            GfncDlg(34);
            return kBusy;
        }
        GfncErrLog(QStringLiteral("2425"), QStringLiteral("frmPtGetPell.fncChkLoadPtData"), 1, {e.text()});
        return 0;
    }
}

void Import::fncLeaveOutCarried(const QSet<QString>& stored)
{
    // The numbers a line would insert: a line that overwrites a stored
    // patient keeps that patient's rows, rightly.
    QSet<QString> inserted;
    for (const Row& r : PVvarLoadPtData)
        if (r.action != 0 && !r.ptid.isEmpty() && !stored.contains(r.ptid))
            inserted.insert(r.ptid);
    const QSet<QString> carried = GfncPtidsCarried(*gadoCn, inserted);
    for (Row& r : PVvarLoadPtData)
        if (r.action != 0 && carried.contains(r.ptid)) {
            r.action = 0;
            r.reason = kWhyCarried;
        }
}

QSet<QString> Import::storedNumbers()
{
    QSet<QString> stored;
    QSqlQuery q = gadoCn->query(QStringLiteral("SELECT ptid FROM PATIENT"));
    while (q.next())
        stored.insert(q.value(0).toString());
    return stored;
}

int Import::fncRegistPatient()
{
    // Typed numbers that another desk stored after the checks read the
    // patients are found under the lock of the patient numbers; the
    // transaction is then rolled back, each such line asked as an existing
    // number (message 46), and the whole written again. Nothing is written
    // while a question is open.
    for (;;) {
        QList<qsizetype> taken;
        const int written = fncWritePatients(&taken);
        if (written != 1)
            return written;
        for (qsizetype i : taken) {
            Row& r = PVvarLoadPtData[i];
            const int answer = GfncDlg(kTitle, 46, {r.ptid});
            if (answer == 2)
                return 1;
            r.action = answer == 6 ? 2 : 0;
            if (r.action == 0)
                r.reason = kWhyNotOverwritten;
            m_known.insert(r.ptid);
        }
    }
}

int Import::fncWritePatients(QList<qsizetype>* taken)
{
    const QString name = QStringLiteral("frmPtGetPell.fncRegistPatient");
    db::Connection& cn = *gadoCn;
    // An overwrite writes the columns the file carries and keeps the rest.
    const QString columns = QStringLiteral(
        "ChartNo = ?, KnjName = ?, knaname = ?, Postno = ?, address = ?, htelno = ?, Mtelno = ?, Gender = ?, "
        "Bymd = ?");
    const QString insertSql = QStringLiteral(
        "INSERT INTO PATIENT (ptid, ChartNo, KnjName, knaname, Postno, address, htelno, Mtelno, Faxno, Gender, "
        "Bymd, Jobid, Jname, Jtelno, DrId, Hygienist, Nextrecall, hopef1, hopef2, hopef3, hopef4, hopef5, hopef6, "
        "hopef7, hzone1, hzone2, hzone3, hzone4, hzone5, hzone6, hzone7, htime1, htime2, htime3, htime4, htime5, "
        "htime6, htime7, hcond1, hcond2, hcond3, hcond4, hcond5, hcond6, hcond7, Outtype, attelno, atmlad, Conff, "
        "Timezone, Comef, recallf, Canf, lastdate, Nextdate, Nexttime, cwtelno, Psid, ptkey) VALUES (?, ?, ?, ?, ?, ?, "
        "?, ?, NULL, ?, ?, NULL, NULL, NULL, 0, NULL, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, NULL, NULL, NULL, "
        "NULL, NULL, NULL, NULL, 0, 0, 0, 0, 0, 0, 0, 0, NULL, NULL, 0, 3, 0, 0, 0, NULL, NULL, NULL, NULL, NULL, ?)");
    bool open = false;
    try {
        db::Transaction tx(cn);  // rolls back on any exit but the commit
        open = true;
        // Drawn and typed numbers alike are stored under the lock, so that no
        // other desk stores one of them before this transaction ends.
        GfncLockPtid(cn);
        if (!automatic()) {
            const QSet<QString> stored = storedNumbers();
            for (qsizetype i = 0; i < PVvarLoadPtData.size(); ++i) {
                const Row& r = PVvarLoadPtData.at(i);
                if (r.action != 0 && stored.contains(r.ptid) && !m_known.contains(r.ptid))
                    taken->append(i);
            }
            if (!taken->isEmpty()) {
                cn.rollback();
                open = false;
                GfncIsoLation0(gadoCn);
                return 1;
            }
            // Again under the lock: a number that a deleted patient's rows
            // carry now (the patient deleted at another desk since the
            // checks, say) is never inserted.
            fncLeaveOutCarried(stored);
        }
        // The patients added and overwritten, each counted once: a number the
        // file writes again is one patient, and a patient this import adds
        // stays added when a later line writes it again.
        QSet<QString> added, overwritten;
        QSqlQuery insert = cn.prepare(insertSql);
        QSqlQuery update = cn.prepare(QStringLiteral("UPDATE PATIENT SET ") + columns + QStringLiteral(" WHERE ptid = ?"));
        for (const Row& r : PVvarLoadPtData) {
            if (r.action == 0)
                continue;
            const QVariantList values{r.chart, r.knjName, r.kanaName, r.postNo, r.address, r.tel1, r.tel2, r.sex, r.bymd};
            QString ptid = r.ptid;
            // Each number is drawn inside this transaction, under the lock
            // taken above, so the rows inserted before it count as taken.
            if (r.action == 1 && automatic()) {
                const int drawn = GfncGetNextPtid(ptid, gadoCn);
                if (drawn == kBusy)
                    throw db::Error(QStringLiteral("患者番号の採番"), true);  // told as busy below
                if (drawn != -1) {
                    cn.rollback();
                    GfncIsoLation0(gadoCn);
                    return 0;  // logged by the numbering
                }
            }
            bool written = false;
            if (r.action == 2) {
                cn.run(update, values + QVariantList{ptid});
                written = update.numRowsAffected() > 0;
                if (written && !added.contains(ptid))
                    overwritten.insert(ptid);
            }
            // A number asked as a repeat of a line the user left out is not
            // stored yet: the line is inserted instead of lost.
            if (!written) {
                // A key of her own (an overwrite above keeps the stored one).
                cn.run(insert, QVariantList{ptid} + values + QVariantList{identity::newPatientKey()});
                added.insert(ptid);
            }
        }
        tx.commit();
        open = false;
        m_added = int(added.size());
        m_overwritten = int(overwritten.size());
        GfncIsoLation0(gadoCn);
        return -1;
    } catch (const db::Error& e) {
        if (open && cn.inTransaction()) {
            try {
                cn.rollback();
            } catch (const db::Error&) {
            }
        }
        GfncIsoLation0(gadoCn);
        if (e.busy()) {
            // A wait past the busy time-out (another desk holds the lock of
            // the patient numbers, say): message 34 alone, nothing logged.
            GfncDlg(34);
            return kBusy;
        }
        GfncErrLog(QStringLiteral("2426"), name, 1, {e.text()});
        return 0;
    }
}

} // namespace ptimport
