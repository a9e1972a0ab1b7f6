/*
 * Finds patients by the criteria typed here and puts them straight into the owner window's
 * recipient grid. Form_Load, run at the end of the constructor, fills the lists and date limits. A
 * press of the search button empties the owner's grid, turns each filled criterion into a
 * condition with bound values, and filters telephone and postal digits on the rows read. With a
 * reservation day given, the rows are booking frames, which are reduced to one row per booking
 * before the grid is filled. The window closes itself after a search that ran through, and stays
 * open after one that was refused or failed.
 */
#include "mail/frmRcSrch.h"

#include "mail/mdlMail.h"

#include "common/bookingFrames.h"
#include "common/clock.h"
#include "common/mdlCOM.h"
#include "common/mdlDB.h"
#include "common/mdlDayType.h"
#include "common/mdlFrame.h"
#include "common/sysope.h"
#include "common/telephone.h"
#include "mail/frmRcMain.h"
#include "platform/text/codepage.h"
#include "platform/widgets/datebox.h"
#include "platform/widgets/entry.h"
#include "platform/widgets/grid.h"
#include "platform/widgets/textbox.h"
#include "platform/widgets/storedlist.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <tuple>

namespace {

const QString kTitle = QStringLiteral("ﾒｰﾙ配信対象検索");
// The numbers a search by telephone or postal code reads.
const QString kNumbers = QStringLiteral("PATIENT.htelno, PATIENT.Mtelno, PATIENT.Jtelno, PATIENT.Postno");
// The upper bound of a last-visit range given from its first day only.
const QDate kLatestDay(9999, 12, 31);

// Zero-padded to a fixed width, such as 2024/05/03, so the visit and reservation columns of the
// grid show one form.
QString ymd(const QDate& d)
{
    return d.toString(QStringLiteral("yyyy/MM/dd"));
}

// "00000000" formatting: a number becomes eight digits, other text stays.
QString eightDigits(const QString& v)
{
    bool ok = false;
    // Text that is no number, or one too large for 64 bits, fails here and is searched for as it
    // was typed.
    const qlonglong n = v.trimmed().toLongLong(&ok);
    if (!ok || n < 0)
        return v;
    // The width only pads: 123 becomes 00000123, while a number of more than eight digits keeps
    // them all.
    return QStringLiteral("%1").arg(n, 8, 10, QLatin1Char('0'));
}

// ASCII letters in lower case, as LOWER() gives them on both engines.
QString asciiLower(const QString& x)
{
    // Works on a copy and touches A to Z only; kana, kanji and full-width letters pass through
    // unchanged.
    QString out = x;
    for (QChar& c : out)
        if (c.unicode() >= 'A' && c.unicode() <= 'Z')
            c = QChar(c.unicode() + ('a' - 'A'));
    return out;
}

} // namespace

// The owner is both the Qt parent and the target of the results, kept by reference, so it must
// outlive this window. The hints leave a title bar with a close button and no others.
frmRcSrch::frmRcSrch(frmRcMain& owner)
    : QDialog(&owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_owner(owner)
{
    setObjectName(QStringLiteral("frmRcSrch"));
    setWindowTitle(kTitle);
    setModal(true);

    // Makes a text box, a child of this window, whose object name matches its member; the
    // character classes limit what it takes, and without them it takes anything.
    const auto text = [this](const char* name, text::CharClasses classes = text::CharClass::Any) {
        auto* b = new widgets::TextBox(this);
        b->setObjectName(QLatin1String(name));
        b->setCharClasses(classes);
        return b;
    };
    const auto date = [this](const char* name) {
        auto* b = new widgets::DateBox(this);
        b->setObjectName(QLatin1String(name));
        return b;
    };
    txtPtIDStart = text("txtPtIDStart", text::CharClass::HalfDigit);
    txtPtIDEnd = text("txtPtIDEnd", text::CharClass::HalfDigit);
    txtKanaStart = text("txtKanaStart", text::CharClasses(text::CharClass::HalfKana) | text::CharClass::HalfSpace);
    txtKanaEnd = text("txtKanaEnd", text::CharClasses(text::CharClass::HalfKana) | text::CharClass::HalfSpace);
    txtPtName = text("txtPtName");
    auto* fraSex = new QGroupBox(this);
    fraSex->setObjectName(QStringLiteral("fraSex"));
    optMan = new QRadioButton(QStringLiteral("男"), fraSex);
    optMan->setObjectName(QStringLiteral("optMan"));
    optWoman = new QRadioButton(QStringLiteral("女"), fraSex);
    optWoman->setObjectName(QStringLiteral("optWoman"));
    optNonSex = new QRadioButton(QStringLiteral("指定なし"), fraSex);
    optNonSex->setObjectName(QStringLiteral("optNonSex"));
    // No sex chosen is the starting state; the search adds its Gender condition only when this
    // button is off.
    optNonSex->setChecked(true);
    auto* sexRow = new QHBoxLayout(fraSex);
    sexRow->addWidget(optMan);
    sexRow->addWidget(optWoman);
    sexRow->addWidget(optNonSex);
    txtPost = text("txtPost", text::CharClasses(text::CharClass::HalfDigit) | text::CharClass::HalfSymbol);
    txtPost->setMaxBytes(8);
    txtAddress = new QPlainTextEdit(this);
    txtAddress->setObjectName(QStringLiteral("txtAddress"));
    // A plain text edit would otherwise take Tab as a character, which would then become part of
    // the address searched for.
    txtAddress->setTabChangesFocus(true);
    txtAddress->setMaximumHeight(50);
    txtTelNo = text("txtTelNo", text::CharClasses(text::CharClass::HalfDigit) | text::CharClass::HalfSymbol);
    txtTelNo->setMaxBytes(13);
    cmbJob = new QComboBox(this);
    cmbJob->setObjectName(QStringLiteral("cmbJob"));
    txtBirth = date("txtBirth");
    txtAgeStart = text("txtAgeStart", text::CharClass::HalfDigit);
    txtAgeStart->setMaxBytes(3);
    txtAgeEnd = text("txtAgeEnd", text::CharClass::HalfDigit);
    txtAgeEnd->setMaxBytes(3);
    txtBirthDay = date("txtBirthDay");
    // Only month and day are shown because only they are compared; the search ignores the year
    // this box holds.
    txtBirthDay->setDisplayFormat(QStringLiteral("MM/dd"));
    Label38 = new QLabel(QStringLiteral("最終来院日："), this);
    Label38->setObjectName(QStringLiteral("Label38"));
    txtLastDayFrom = date("txtLastDayFrom");
    txtLastDayTo = date("txtLastDayTo");
    cmbDr = new QComboBox(this);
    cmbDr->setObjectName(QStringLiteral("cmbDr"));
    txtHygiene = text("txtHygiene");
    chkMail = new QCheckBox(QStringLiteral("登録済"), this);
    chkMail->setObjectName(QStringLiteral("chkMail"));
    // Checked and then disabled, so the user cannot lift the condition that a patient must have a
    // mail address on record.
    chkMail->setChecked(true);
    chkMail->setEnabled(false);
    txtMailadd = text("txtMailadd", text::CharClass::Ascii);
    txtRsvDay = date("txtRsvDay");
    auto* note = new QLabel(QStringLiteral("※予約確認のメールを送信する場合は、予約日を必ず指定して下さい。"), this);
    note->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));
    cmdSarch = new QPushButton(QStringLiteral("検索実行(&F)"), this);
    cmdSarch->setObjectName(QStringLiteral("cmdSarch"));
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter in a text box would
    // then press one of them. With it off here and on the close button, Enter neither searches nor
    // closes.
    cmdSarch->setAutoDefault(false);
    cmdClose = new QPushButton(QStringLiteral("閉じる(ESC)"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    cmdClose->setAutoDefault(false);
    // Closes whatever the date boxes hold: its click takes no text and stops
    // on no refusal; the search's criteria are not kept anyway.
    widgets::setClosingButton(cmdClose);

    auto* g = new QGridLayout(this);
    int row = 0;
    // Lays out one caption with its field, an optional second field for a range, and an optional
    // note behind them. The row counter moves on only in the last call, so the caption and the
    // fields share one row.
    const auto line = [&](const QString& caption, QWidget* a, QWidget* b = nullptr, const QString& tail = {}) {
        auto* l = new QLabel(caption, this);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        g->addWidget(l, row, 0);
        auto* h = new QHBoxLayout;
        h->addWidget(a, 1);
        if (b) {
            h->addWidget(new QLabel(QStringLiteral("～"), this));
            h->addWidget(b, 1);
        }
        if (!tail.isEmpty())
            h->addWidget(new QLabel(tail, this));
        g->addLayout(h, row++, 1);
    };
    line(QStringLiteral("ＩＤ："), txtPtIDStart, txtPtIDEnd);
    line(QStringLiteral("氏名(ｶﾅ）："), txtKanaStart, txtKanaEnd);
    line(QStringLiteral("氏名(漢字）："), txtPtName);
    line(QStringLiteral("性別："), fraSex);
    line(QStringLiteral("郵便番号："), txtPost);
    line(QStringLiteral("住所："), txtAddress);
    line(QStringLiteral("電話番号："), txtTelNo);
    line(QStringLiteral("職業："), cmbJob);
    line(QStringLiteral("生年月日："), txtBirth, nullptr, QStringLiteral("（M:明治 T:大正 S:昭和 H:平成 R:令和）"));
    line(QStringLiteral("年齢："), txtAgeStart, txtAgeEnd, QStringLiteral("歳"));
    line(QStringLiteral("誕生日："), txtBirthDay);
    // Laid out by hand and not through line(), because Form_Load may change this caption later and
    // needs the label as a member.
    g->addWidget(Label38, row, 0, Qt::AlignRight);
    {
        auto* h = new QHBoxLayout;
        h->addWidget(txtLastDayFrom, 1);
        h->addWidget(new QLabel(QStringLiteral("～"), this));
        h->addWidget(txtLastDayTo, 1);
        g->addLayout(h, row++, 1);
    }
    line(QStringLiteral("主担当1："), cmbDr);
    line(QStringLiteral("主担当2："), txtHygiene);
    {
        // The address box stands beside its check box, under the same caption.
        auto* l = new QLabel(QStringLiteral("Eﾒｰﾙｱﾄﾞﾚｽ："), this);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        g->addWidget(l, row, 0);
        auto* h = new QHBoxLayout;
        h->addWidget(chkMail);
        h->addWidget(txtMailadd, 1);
        g->addLayout(h, row++, 1);
    }
    line(QStringLiteral("予約日：(※)"), txtRsvDay);
    g->addWidget(note, row++, 0, 1, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdSarch);
    buttons->addWidget(cmdClose);
    g->addLayout(buttons, row++, 0, 1, 3);

    connect(cmdSarch, &QPushButton::clicked, this, &frmRcSrch::cmdSarch_Click);
    connect(cmdClose, &QPushButton::clicked, this, &frmRcSrch::cmdClose_Click);
    // Has to come last: it fills and limits the widgets created above.
    Form_Load();
}

// Gives the exclusive upper bound for a kana range by raising the last character to the next CP932
// code. With "ｱ" (0xB1) the result is "ｲ" (0xB2), so a range from "ｱ" to "ｱ" becomes >= "ｱ" and <
// "ｲ" and takes in every name that begins with "ｱ". A plain <= "ｱ" would find only the name "ｱ"
// itself.
QString frmRcSrch::fncNextString(const QString& s)
{
    if (s.isEmpty())
        return s;
    // A character outside the basic plane takes two UTF-16 units; cutting only one would leave
    // half a pair behind.
    int cut = 1;
    if (s.size() >= 2 && s.at(s.size() - 1).isLowSurrogate())
        cut = 2;
    const QByteArray code = text::toCp932(QStringView(s).right(cut));
    // The bytes are joined high byte first, so that adding one steps the low byte and carries into
    // the high one.
    quint32 n = 0;
    for (char c : code)
        n = (n << 8) | uchar(c);
    ++n;
    // A one-byte code is written back as one byte and a double-byte code as two, so that the
    // decoder reads a single character.
    QByteArray next;
    if (code.size() == 1 && n <= 0xFF)
        next.append(char(n));
    else
        next.append(char((n >> 8) & 0xFF)).append(char(n & 0xFF));
    return s.left(s.size() - cut) + text::fromCp932(next);
}

// Each step that fails ends the loading, and the window still opens with what has been set up so
// far. The search allows for this: a list left empty has no current index and adds no condition.
void frmRcSrch::Form_Load()
{
    try {
        SysOpeRec sys;
        if (GfncGetSysOpe(sys, gadoCn) != -1)
            return;
        // In mode 2 the caption speaks of a visit to a shop (来店) instead of a visit to a clinic
        // (来院).
        if (sys.modef == 2)
            Label38->setText(QStringLiteral("最終来店日："));
        RecordsetPtr rs;
        int rc = GfncOpenRecordset(rs, QStringLiteral("SELECT jobid, job FROM JOB ORDER BY jobid"), 3, 1, gadoCn);
        // A busy database gets its own message box; the test after it then leaves on any result
        // other than -1, the busy one included.
        if (rc == kBusy)
            GsubMailBusyBox();
        if (rc != -1)
            return;
        // The item data -1 stands for no choice, and the search tests for that value, so it must
        // not be used as a real jobid.
        cmbJob->addItem(QStringLiteral("指定なし"), -1);
        for (; !rs->eof(); rs->moveNext())
            widgets::addStoredItem(cmbJob, rs->text(QStringLiteral("job")), int(rs->integer(QStringLiteral("jobid"))));
        widgets::fitPopup(cmbJob);
        cmbJob->setCurrentIndex(0);
        GfncCloseRecordset(rs);
        // The doctor numbered 9999 is kept out of the list; the others come in their display
        // order.
        rc = GfncOpenRecordset(rs, QStringLiteral("SELECT DrId, DrName FROM DOCTOR WHERE DrId <> ? ORDER BY dispno"),
                               3, 1, gadoCn, {9999});
        if (rc == kBusy)
            GsubMailBusyBox();
        if (rc != -1)
            return;
        cmbDr->addItem(QStringLiteral("指定なし"), -1);
        for (; !rs->eof(); rs->moveNext())
            widgets::addStoredItem(cmbDr, rs->text(QStringLiteral("DrName")), int(rs->integer(QStringLiteral("DrId"))));
        widgets::fitPopup(cmbDr);
        cmbDr->setCurrentIndex(0);
        GfncCloseRecordset(rs);
        // A disabled doctor list is also skipped by the search, so this setting removes the
        // criterion and does not merely lock it.
        if (sys.rsvbasef == 1)
            cmbDr->setEnabled(false);
        for (widgets::DateBox* box : {txtLastDayFrom, txtLastDayTo, txtRsvDay}) {
            if (GfncSetHoliday(*box, Clock::today()) != -1)
                return;
        }
        // A last visit cannot lie ahead, and a reservation to be mailed about cannot lie behind;
        // today itself is allowed in all three boxes.
        txtLastDayFrom->setMaxDate(Clock::today());
        txtLastDayTo->setMaxDate(Clock::today());
        txtRsvDay->setMinDate(Clock::today());
    } catch (const db::Error& e) {
        GfncErrLog(QStringLiteral("3100"), QStringLiteral("frmRcSrch.Form_Load"), 1, {e.text()});
    }
}

// Builds the conditions, runs one query, filters and reduces its rows, and writes them to the
// owner's grid. Once painting is off, every way out must turn it on again, and once the wait
// cursor is set, every way out must restore it, because Qt stacks override cursors. The old list
// is emptied before the query, so a search that fails leaves the owner with an empty list.
void frmRcSrch::cmdSarch_Click()
{
    // Compared only when both ends are given; a range open at one end cannot be the wrong way
    // round. The check stands before the grid is touched, so a refusal keeps the existing list.
    if (!txtLastDayFrom->isEmpty() && !txtLastDayTo->isEmpty() && txtLastDayFrom->date() > txtLastDayTo->date()) {
        GfncDlg(kTitle, 16, {QStringLiteral("最終日")});
        return;
    }
    widgets::Grid& grid = *m_owner.grdAtRcl;
    grid.setPainting(false);
    grid.setRowCount(0);
    if (m_owner.GfncPtRclDefault() != -1) {
        grid.setPainting(true);
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Paints at once, since the query below holds up the event loop until it is done.
    repaint();
    try {
        // Every typed value is bound; the texts only choose which conditions apply.
        QStringList where;
        QVariantList params;
        // Conditions and values are appended together, so the values stay in the order of the
        // question marks once the conditions are joined with AND.
        const auto add = [&](const QString& condition, const QVariantList& values) {
            where << condition;
            params << values;
        };
        // Two IDs make a range with both ends included; one alone, in either box, asks for exactly
        // that patient. Both are padded first, so 123 is compared as 00000123.
        const QString id1 = txtPtIDStart->text();
        const QString id2 = txtPtIDEnd->text();
        if (!id1.isEmpty() && !id2.isEmpty())
            add(QStringLiteral("(PATIENT.ptid >= ?) AND (PATIENT.ptid <= ?)"), {eightDigits(id1), eightDigits(id2)});
        else if (!id1.isEmpty() || !id2.isEmpty())
            add(QStringLiteral("(PATIENT.ptid = ?)"), {eightDigits(id1.isEmpty() ? id2 : id1)});
        // Two kana texts make a range that includes all names beginning with the second one; a
        // single text, from either box, finds the names that begin with it.
        const QString k1 = txtKanaStart->text();
        const QString k2 = txtKanaEnd->text();
        if (!k1.isEmpty() && !k2.isEmpty())
            add(QStringLiteral("(knaname >= ?) AND (knaname < ?)"), {k1, fncNextString(k2)});
        else if (!k1.isEmpty() || !k2.isEmpty())
            add(QStringLiteral("(knaname LIKE ? ESCAPE '\\')"), {GfncLikeEscape(k1.isEmpty() ? k2 : k1) + QLatin1Char('%')});
        // Typed texts are found literally and, for ASCII letters, whatever their
        // case, the same on both engines.
        const auto contains = [](const QString& x) {
            return QLatin1Char('%') + GfncLikeEscape(asciiLower(x)) + QLatin1Char('%');
        };
        // The column name goes into the SQL as text, so pass only names written in this code,
        // never typed ones. LOWER on the column pairs with asciiLower on the value.
        const auto like = [](const char* column) {
            return QStringLiteral("(LOWER(%1) LIKE ? ESCAPE '\\')").arg(QLatin1String(column));
        };
        if (!txtPtName->text().isEmpty())
            add(like("KnjName"), {contains(txtPtName->text())});
        if (!optNonSex->isChecked())
            add(QStringLiteral("(Gender = ?)"), {optMan->isChecked() ? 0 : 1});
        if (!txtAddress->toPlainText().isEmpty())
            add(like("address"), {contains(txtAddress->toPlainText())});
        // The index test matters when the list is empty: its current data is then an invalid
        // variant that reads as 0, not -1, and would otherwise ask for job 0.
        if (cmbJob->currentData().toInt() != -1 && cmbJob->currentIndex() >= 0)
            add(QStringLiteral("(Jobid = ?)"), {cmbJob->currentData().toInt()});
        // Birth dates as the days they mean, however they are stored
        // ("1978/3/15", "1978/03/15 "); a text that is no day never matches.
        if (!txtBirth->isEmpty()) {
            // The helper returns the condition and fills the list with the values that its
            // question marks need; the two must be added as a pair.
            QVariantList values;
            const QString condition = GfncStoredDaySql(QStringLiteral("PATIENT.Bymd"), txtBirth->date(), values);
            add(QStringLiteral("(") + condition + QStringLiteral(")"), values);
        }
        // An empty box does not convert to a number, so its flag stays false and the other age
        // serves for both ends: 30 alone means 30 to 30.
        bool okYoung = false;
        bool okOld = false;
        int young = txtAgeStart->text().toInt(&okYoung);
        int old = txtAgeEnd->text().toInt(&okOld);
        if (okYoung || okOld) {
            if (!okYoung)
                young = old;
            if (!okOld)
                old = young;
            // Turns ages into birth dates. On 2024/06/15, ages 30 to 39 give 1984/06/16 to
            // 1994/06/15: whoever was born on 1984/06/15 turns 40 that day and is out, and whoever
            // was born on 1994/06/15 turns 30 and is in. The extra year and the added day make the
            // oldest age count until the eve of the next birthday.
            const QDate t = Clock::today();
            QVariantList values;
            const QString condition =
                GfncStoredDayRangeSql(*gadoCn, QStringLiteral("PATIENT"), QStringLiteral("PATIENT.Bymd"),
                                      t.addYears(-(old + 1)).addDays(1), t.addYears(-young), values);
            add(QStringLiteral("(") + condition + QStringLiteral(")"), values);
        }
        if (!txtBirthDay->isEmpty()) {
            QVariantList values;
            const QDate d = txtBirthDay->date();
            const QString condition = GfncStoredMonthDaySql(*gadoCn, QStringLiteral("PATIENT"),
                                                            QStringLiteral("PATIENT.Bymd"), d.month(), d.day(), values);
            add(condition, values);
        }
        // The last visit as the day it means, however it is spelt
        // ("2024/5/3" too); a patient without one never matches.
        if (!txtLastDayFrom->isEmpty() || !txtLastDayTo->isEmpty()) {
            // An open start is passed as a null date, an open end as the latest day a four-digit
            // year can hold.
            const QDate from = txtLastDayFrom->isEmpty() ? QDate() : txtLastDayFrom->date();
            const QDate to = txtLastDayTo->isEmpty() ? kLatestDay : txtLastDayTo->date();
            QVariantList values;
            const QString condition =
                GfncStoredDayRangeSql(*gadoCn, QStringLiteral("PATIENT"), QStringLiteral("lastdate"), from, to, values);
            add(condition, values);
        }
        if (cmbDr->isEnabled() && cmbDr->currentIndex() >= 0 && cmbDr->currentData().toInt() != -1)
            add(QStringLiteral("(PATIENT.DrId = ?)"), {cmbDr->currentData().toInt()});
        if (!txtHygiene->text().isEmpty())
            add(like("Hygienist"), {contains(txtHygiene->text())});
        // Holds in practice for every search, as the constructor checks the box and disables it.
        // The typed part of an address narrows the result further.
        if (chkMail->isChecked()) {
            add(QStringLiteral("(atmlad IS NOT NULL)"), {});
            if (!txtMailadd->text().isEmpty())
                add(like("atmlad"), {contains(txtMailadd->text())});
        }
        // Telephones and postal codes as the digits they mean, however they
        // are stored ("03(1234)5678", "〒160-0023"): the typed digits stand
        // in the number's digits. Read on the rows found, in the same pass.
        const QString telDigits = txtTelNo->text().isEmpty() ? QString() : GfncReadTel(txtTelNo->text()).digits;
        const QString postDigits = txtPost->text().isEmpty() ? QString() : GfncPostDigits(txtPost->text());
        const bool byTel = !txtTelNo->text().isEmpty();
        const bool byPost = !txtPost->text().isEmpty();
        // A part of a number is enough: 12345678 is found in 0312345678, and one of the three
        // telephone columns has to contain it. The tests for empty digits are needed because
        // contains() is true for an empty string and would let every patient through.
        const auto numbersMatch = [&](const db::Recordset& row) {
            if (byTel) {
                // A typed text without a digit names no number.
                if (telDigits.isEmpty())
                    return false;
                bool found = false;
                for (const char* c : {"htelno", "Mtelno", "Jtelno"})
                    found = found || GfncReadTel(row.text(QLatin1String(c))).digits.contains(telDigits);
                if (!found)
                    return false;
            }
            return !byPost || (!postDigits.isEmpty() && GfncPostDigits(row.text(QStringLiteral("Postno"))).contains(postDigits));
        };
        const bool withDay = !txtRsvDay->isEmpty();
        QString sql;
        if (!withDay) {
            sql = QStringLiteral("SELECT PATIENT.ptid, PATIENT.KnjName, PATIENT.lastdate, PATIENT.atmlad, PATIENT.ptkey, ")
                  + kNumbers + QStringLiteral(" FROM PATIENT");
            // Without a day there may be no condition at all, and then WHERE must be left out.
            if (!where.isEmpty())
                sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
            sql += QStringLiteral(" ORDER BY PATIENT.ptid");
        } else {
            // Every frame of the matching patients' bookings of the day,
            // however a row spells the day ("2024/7/3" too): the bookings are
            // told apart below as the book tells them (common/bookingFrames.h),
            // with their times read as times ("9:50" before "10:00").
            QVariantList values;
            const QString day = GfncStoredDaySql(QStringLiteral("r.tymd"), txtRsvDay->date(), values);
            // Added last, after all the patient conditions, so its values also stand last. It
            // ensures that the list is not empty, which is why the statement below can write WHERE
            // without a test.
            add(QStringLiteral("(") + day + QStringLiteral(")"), values);
            sql = QStringLiteral("SELECT PATIENT.ptid, PATIENT.KnjName, PATIENT.lastdate, PATIENT.atmlad, PATIENT.ptkey, ")
                  + kNumbers + QStringLiteral(", r.tymd, "
                                 "r.stime, r.etime, r.ttno, r.drid, r.rsvid, r.startf, r.status, r.nexttmin, r.fname, "
                                 "r.ftelno FROM PATIENT INNER JOIN RESERV r ON PATIENT.ptid = r.ptid WHERE ") +
                  where.join(QStringLiteral(" AND ")) + QStringLiteral(" ORDER BY PATIENT.ptid");
        }
        RecordsetPtr rs;
        int rc = GfncOpenRecordset(rs, sql, 3, 1, gadoCn, params);
        if (rc == kBusy)
            GsubMailBusyBox();
        if (rc != -1) {
            grid.setPainting(true);
            QApplication::restoreOverrideCursor();
            return;
        }
        struct Hit {
            QString ptid, name, lastDate, mail, stime, key;
        };
        QList<Hit> hits;
        // With a day: every frame read into the book's reader, and one row
        // per booking that is not cancelled (status 2), at its first frame.
        bookingframes::Reader reader;
        // Runs in step with hits and with the reader's frames: entry i of each comes from the same
        // row. A row skipped by the number filter must therefore be skipped before any of the
        // three grows.
        QList<bool> cancelled;
        for (; !rs->eof(); rs->moveNext()) {
            // The numbers belong to the patient, so this drops or keeps all of a patient's frames
            // together and does not tear a booking apart.
            if (!numbersMatch(*rs))
                continue;
            Hit h;
            h.ptid = rs->text(QStringLiteral("ptid"));
            h.name = rs->text(QStringLiteral("KnjName"));
            h.key = rs->text(QStringLiteral("ptkey"));
            // The last visit padded, however it is stored ("2024/5/3" too).
            const QDate lastDate = GfncStoredDate(rs->text(QStringLiteral("lastdate")));
            h.lastDate = lastDate.isValid() ? ymd(lastDate) : QString();
            h.mail = rs->text(QStringLiteral("atmlad"));
            if (withDay) {
                bookingframes::Frame f;
                f.ptid = h.ptid;
                f.drid = int(rs->value(QStringLiteral("drid")).toLongLong());
                f.day = GfncStoredDate(rs->value(QStringLiteral("tymd")));
                // Times as the book reads them: '09:40:00' is 09:40.
                f.stime = GfncStoredTime(rs->text(QStringLiteral("stime")));
                f.etime = GfncStoredTime(rs->text(QStringLiteral("etime")));
                f.ttno = int(rs->value(QStringLiteral("ttno")).toLongLong());
                f.rsvid = rs->value(QStringLiteral("rsvid"));
                f.startf = rs->value(QStringLiteral("startf"));
                f.status = int(rs->value(QStringLiteral("status")).toLongLong());
                f.nexttmin = int(rs->value(QStringLiteral("nexttmin")).toLongLong());
                if (f.ptid == QLatin1String(bookingframes::kCallerPtid)) {
                    f.fname = rs->text(QStringLiteral("fname"));
                    f.ftelno = rs->text(QStringLiteral("ftelno"));
                }
                // The start time as the time it means ("9:00" stored is 09:00).
                h.stime = f.stime.isEmpty() ? rs->text(QStringLiteral("stime")) : f.stime;
                cancelled << (f.status == 2);
                reader.add(std::move(f));
            }
            hits.append(h);
        }
        if (withDay) {
            // Can only be done after the loop, when the reader has all the frames. A booking
            // stored as three frames gave three hits; only the hit at its first frame stays, and
            // it goes too when that frame is cancelled.
            QList<Hit> firsts;
            for (int i = 0; i < hits.size(); ++i)
                if (reader.isFirstAt(i) && !cancelled.at(i))
                    firsts.append(hits.at(i));
            hits = firsts;
        }
        GfncCloseRecordset(rs);
        // A patient's bookings of the day in the order of their starts.
        std::stable_sort(hits.begin(), hits.end(),
                         [](const Hit& a, const Hit& b) { return std::tie(a.ptid, a.stime) < std::tie(b.ptid, b.stime); });
        grid.setRowCount(int(hits.size()));
        int n = 0;
        for (const Hit& h : hits) {
            // Grid rows count from 1, so the counter is raised before the first cell is written.
            ++n;
            grid.setText(frmRcMain::kColPtid, n, h.ptid);
            grid.setText(frmRcMain::kColName, n, h.name);
            grid.setText(frmRcMain::kColLastDate, n, h.lastDate);
            grid.setText(frmRcMain::kColMail, n, h.mail);
            // Goes into the hidden column, from which the mail's later check of the patient is
            // made.
            grid.setText(frmRcMain::kColKey, n, h.key);
            if (withDay) {
                grid.setText(frmRcMain::kColRsvDate, n, ymd(txtRsvDay->date()));
                grid.setText(frmRcMain::kColRsvTime, n, h.stime);
            }
            // An address can be empty without being NULL and so pass the query; such a patient is
            // listed in grey. The colour runs through kCols, the last visible column, and leaves
            // out the hidden key.
            if (h.mail.isEmpty())
                grid.setForeColor(1, n, frmRcMain::kCols, n, QColor(128, 128, 128));
        }
        grid.setTopRow(1);
        grid.setLeftCol(1);
        grid.setPainting(true);
        QApplication::restoreOverrideCursor();
        // Closes the window even when nobody was found; the owner's empty grid then shows the
        // result.
        accept();
    } catch (const db::Error& e) {
        // Undoes the painting stop and the wait cursor before logging, so the owner's window is
        // usable again. This window stays open with its criteria for another try.
        grid.setPainting(true);
        QApplication::restoreOverrideCursor();
        GfncErrLog(QStringLiteral("3101"), QStringLiteral("frmRcSrch.cmdSarch_Click"), 1, {e.text()});
    }
}

// Leaves without touching the owner's grid, so the list from before stays as it was.
void frmRcSrch::cmdClose_Click()
{
    reject();
}
