/*
 * Asks the user to confirm a booking in a modal dialog and keeps the answer and the entered values
 * for the caller. The constructor only builds and wires the controls; Form_Load,
 * fncSetNextCareLst, PsubSetPatient and PsubSetNewPatient fill them when called. A change in the
 * care box runs through cboNextcare_Change to PsubSetNexttmin, which reads that care's length from
 * CARE_TYPE and selects it in cboNexttmin. cmdYes_Click checks the entries before it closes,
 * cmdNo_Click closes at once, and both leave the answer in txtIdbtn. PfncCareId, PfncFTelNo and
 * PfncFAge read the live controls, so the dialog must still exist when they are called.
 */
#include "reservation/frmRsvSave.h"

#include "common/mdlCOM.h"
#include "common/mdlDB.h"
#include "common/msgbox.h"
#include "common/telephone.h"
#include "platform/text/characters.h"
#include "platform/text/codepage.h"
#include "platform/widgets/datebox.h"
#include "platform/widgets/entry.h"
#include "platform/widgets/maskbox.h"
#include "platform/widgets/textbox.h"

#include "platform/widgets/layout.h"
#include "platform/widgets/storedlist.h"
#include "platform/widgets/wholetext.h"

#include <QCheckBox>
#include <QRegularExpression>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTimeEdit>
#include <QToolButton>

namespace {

using widgets::gothic;
using widgets::twips;

QLabel* label(QWidget* parent, const char* name, const QString& text, const QRect& rect, bool boxed = false)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(rect);
    l->setFont(gothic(9.75));
    if (boxed) {
        l->setFrameShape(QFrame::Box);
        // A label does not paint its own background by default; without this the grey set in the
        // palette would not show.
        l->setAutoFillBackground(true);
        QPalette p = l->palette();
        p.setColor(QPalette::Window, QColor(0xE0, 0xE0, 0xE0));
        l->setPalette(p);
    }
    return l;
}

// Puts the dialog's name before the method's, so that a log entry reads for example
// "frmRsvSave.fncSetNextCareLst".
void logFailure(const char* code, const char* name, const QString& description)
{
    GfncErrLog(QString::fromLatin1(code), QStringLiteral("frmRsvSave.") + QString::fromLatin1(name), 1,
               {description});
}

} // namespace

frmRsvSave::frmRsvSave(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmRsvSave"));
    setWindowTitle(QStringLiteral("予約登録"));
    setModal(true);
    setFixedSize(kWidth, kHeight);

    SSPanel1 = new QFrame(this);
    SSPanel1->setObjectName(QStringLiteral("SSPanel1"));
    SSPanel1->setGeometry(0, 0, kWidth, kHeight);
    SSPanel1->setFrameShape(QFrame::Panel);
    SSPanel1->setFrameShadow(QFrame::Raised);
    // The controls below are children of the panel, not of the dialog: PsubSetNewPatient finds the
    // ones to move by walking the panel's direct children.
    QWidget* p = SSPanel1;

    imNowDate = new widgets::DateBox(p);
    imNowDate->setObjectName(QStringLiteral("imNowDate"));
    imNowDate->setGeometry(twips(240, 180, 2415, 315));
    imNowTime = new QTimeEdit(p);
    imNowTime->setObjectName(QStringLiteral("imNowTime"));
    imNowTime->setDisplayFormat(QStringLiteral("HH:mm"));
    imNowTime->setGeometry(twips(2700, 180, 1695, 315));
    // The dialog confirms the frame that was clicked: its day and start are
    // shown, not chosen. Neither box takes keys, the wheel, its calendar or
    // its arrows, and the focus passes them by.
    imNowDate->setKeyEntry(false);
    connect(imNowDate, &widgets::DateBox::keyDown, this, [](int* key, Qt::KeyboardModifiers) {
        if (*key != Qt::Key_Tab && *key != Qt::Key_Backtab)
            *key = 0;
    });
    // The button is looked up by its object name, so a date box without a child of that name is
    // simply left as it is.
    if (auto* drop = imNowDate->findChild<QToolButton*>(QStringLiteral("dropDown")))
        drop->hide();
    imNowTime->setReadOnly(true);
    imNowTime->setButtonSymbols(QAbstractSpinBox::NoButtons);
    // The date box's inner line edit has a focus policy of its own and has to be named beside the
    // box.
    for (QWidget* w : {static_cast<QWidget*>(imNowDate), static_cast<QWidget*>(imNowDate->lineEdit()),
                       static_cast<QWidget*>(imNowTime)})
        w->setFocusPolicy(Qt::NoFocus);
    lblMsg = label(p, "lblMsg", QStringLiteral("予約を登録します。よろしいですか？"), twips(780, 600, 3285, 285));
    lblMsg->setFont(gothic(9.75, true));
    lblPtid1 = label(p, "lblPtid1", QStringLiteral("ＩＤ："), twips(300, 960, 660, 285));
    lblPtid = label(p, "lblPtid", QString(), twips(1260, 945, 1110, 315), true);
    lblKnjName1 = label(p, "lblKnjName1", QStringLiteral("氏名："), twips(240, 1320, 660, 285));
    lblKnjName = label(p, "lblKnjName", QString(), twips(1260, 1305, 1800, 315), true);
    Label5 = label(p, "Label5", QStringLiteral("次回内容："), twips(240, 1695, 960, 285));
    // Created before the two widenTo calls below, which take this box's right edge as the limit
    // for the name and number labels.
    cboNextcare = new QComboBox(p);
    cboNextcare->setObjectName(QStringLiteral("cboNextcare"));
    cboNextcare->setEditable(true);
    // Typed text stays in the edit line and does not become an entry on Enter; it therefore has no
    // id, and PfncCareId gives 0 for it.
    cboNextcare->setInsertPolicy(QComboBox::NoInsert);
    cboNextcare->setGeometry(twips(1260, 1665, 3105, 315));
    // The name as wide as the registration takes it, as far as the care box
    // reaches; a longer one shows its start and is whole as the tip.
    widgets::widenTo(lblKnjName, widgets::labelWidthFor(lblKnjName, widgets::widestName(kKnjNameChars)),
                     cboNextcare->geometry().right());
    // The number's eight digits whole in the program's font.
    widgets::widenTo(lblPtid, widgets::labelWidthFor(lblPtid, widgets::widestDigits(lblPtid, kPtidDigits)),
                     cboNextcare->geometry().right());
    Label4 = label(p, "Label4", QStringLiteral("次回時間："), twips(240, 2100, 1020, 285));
    cboNexttmin = new QComboBox(p);
    cboNexttmin->setObjectName(QStringLiteral("cboNexttmin"));
    cboNexttmin->setGeometry(twips(1260, 2040, 1095, 300));
    Label1 = label(p, "Label1", QStringLiteral("分"), twips(2400, 2100, 240, 285));
    chkRsvPrn = new QCheckBox(QStringLiteral("予約票印刷"), p);
    chkRsvPrn->setObjectName(QStringLiteral("chkRsvPrn"));
    chkRsvPrn->setFont(gothic(9.75));
    chkRsvPrn->setGeometry(twips(2760, 2040, 1365, 285));
    chkRsvPrn->setAutoFillBackground(true);
    {
        QPalette pal = chkRsvPrn->palette();
        pal.setColor(QPalette::Window, QColor(0x9C, 0xCD, 0xF5));
        chkRsvPrn->setPalette(pal);
    }
    cmdYes = new QPushButton(QStringLiteral("はい(&Y)"), p);
    cmdYes->setObjectName(QStringLiteral("cmdYes"));
    cmdYes->setGeometry(twips(1380, 2520, 1455, 495));
    cmdNo = new QPushButton(QStringLiteral("いいえ(&N)"), p);
    cmdNo->setObjectName(QStringLiteral("cmdNo"));
    cmdNo->setGeometry(twips(2940, 2520, 1455, 495));
    for (QPushButton* b : {cmdYes, cmdNo}) {
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in a field
        // would then press one of them and answer the question by accident.
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    // いいえ books nothing: it answers whatever the telephone box holds.
    widgets::setClosingButton(cmdNo);

    // The fields of a patient not yet registered, hidden until asked for.
    auto box = [p](const char* name, text::CharClasses classes, int bytes, const QRect& rect) {
        auto* t = new widgets::TextBox(p);
        t->setObjectName(QString::fromLatin1(name));
        t->setCharClasses(classes);
        t->setMaxBytes(bytes);
        t->setGeometry(rect);
        // Hidden from the start, because these fields lie on the same rows as the care and length
        // controls; PsubSetNewPatient first moves those down, then shows the fields.
        t->hide();
        return t;
    };
    lblFName1 = label(p, "lblFName1", QStringLiteral("氏名(ｶﾅ)："), twips(240, 1695, 1020, 285));
    txtFName = box("txtFName", text::CharClass::HalfWidth, kFNameBytes, twips(1260, 1665, 3105, 315));
    lblFTelNo1 = label(p, "lblFTelNo1", QStringLiteral("電話番号："), twips(240, 2070, 1020, 285));
    // The telephone box of every window (common/telephone.h), of RESERV.ftelno's
    // length; the whole number is checked on confirming (PfncTelNo).
    txtFTelNo = new widgets::MaskBox(p);
    txtFTelNo->setObjectName(QStringLiteral("txtFTelNo"));
    GsubSetTelBox(txtFTelNo, kFTelChars);
    txtFTelNo->setGeometry(twips(1260, 2040, 3105, 315));
    txtFTelNo->hide();
    lblFAge1 = label(p, "lblFAge1", QStringLiteral("年齢："), twips(240, 2445, 1020, 285));
    txtFAge = box("txtFAge", text::CharClass::HalfDigit, kFAgeDigits, twips(1260, 2415, 600, 315));
    txtFAge->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblFAge2 = label(p, "lblFAge2", QStringLiteral("歳"), twips(1920, 2445, 300, 285));
    // The box helper hides its own fields, but labels come visible from label() and are hidden
    // here.
    for (QLabel* l : {lblFName1, lblFTelNo1, lblFAge1, lblFAge2})
        l->hide();
    txtFName->setAttribute(Qt::WA_InputMethodEnabled, false);
    txtFAge->setAttribute(Qt::WA_InputMethodEnabled, false);

    connect(cmdYes, &QPushButton::clicked, this, &frmRsvSave::cmdYes_Click);
    connect(cmdNo, &QPushButton::clicked, this, &frmRsvSave::cmdNo_Click);
    // Choosing an entry with another text fires this signal and the index signal below, so the
    // lookup runs twice and ends on the same length. Typing that matches no entry may fire this
    // one alone.
    connect(cboNextcare, &QComboBox::currentTextChanged, this, &frmRsvSave::cboNextcare_Change);
    // Two care types may show the same line: choosing the other one changes
    // the entry, not the text.
    connect(cboNextcare, &QComboBox::currentIndexChanged, this, &frmRsvSave::cboNextcare_Change);
}

// Only a defprnf of 1 ticks the box; Null and other numbers clear it. Without an open connection
// or a row the box is not touched, and a failed read is not logged.
void frmRsvSave::Form_Load()
{
    try {
        if (!gadoCn || !gadoCn->isOpen())
            return;
        QSqlQuery q = gadoCn->query(QStringLiteral("SELECT defprnf FROM SYS_OPE"));
        if (q.next())
            chkRsvPrn->setChecked(q.value(0).toInt() == 1);
    } catch (const db::Error&) {
        // The box keeps its designed state, unchecked.
    }
}

int frmRsvSave::PfncGetSysOpeCarelearn(qint32& lCarelearn)
{
    lCarelearn = 0;
    try {
        // Thrown rather than returned, so that a closed connection takes the same logging path as
        // a failed query. A missing row returns 0 without a log entry.
        if (!gadoCn || !gadoCn->isOpen())
            throw db::Error(QStringLiteral("コネクション状態"));
        QSqlQuery q = gadoCn->query(QStringLiteral("SELECT carelearn FROM SYS_OPE"));
        if (!q.next())
            return 0;
        lCarelearn = q.value(0).isNull() ? 0 : q.value(0).toInt();
        return -1;
    } catch (const db::Error& e) {
        logFailure("3456", "PfncGetSysOpeCarelearn", e.text());
        return 0;
    }
}

// Refills the care box and selects its first entry. With carelearn 1 and care types 1 and 2 never
// booked but 3 booked, the order is 3, 1, 2; otherwise it is 1, 2, 3. The entries of cboNexttmin
// must be in place before the call, or the first care type's length is not preset.
int frmRsvSave::fncSetNextCareLst()
{
    qint32 carelearn = 0;
    // The result is not tested: on failure carelearn is 0 and the list falls back to the order of
    // careid. A closed connection is thus logged twice, as 3456 here and as 3452 below.
    PfncGetSysOpeCarelearn(carelearn);
    try {
        if (!gadoCn || !gadoCn->isOpen())
            throw db::Error(QStringLiteral("コネクション状態"));
        // Never-booked care types (Null lastdate) after the booked ones.
        const QString sql = carelearn == 1
                                ? QStringLiteral("SELECT careid, carename, caretime FROM CARE_TYPE ORDER BY "
                                                 "CASE WHEN lastdate IS NULL THEN 1 ELSE 0 END, lastdate DESC, "
                                                 "careid ASC")
                                : QStringLiteral("SELECT careid, carename, caretime FROM CARE_TYPE ORDER BY careid ASC");
        QSqlQuery q = gadoCn->query(sql);
        QList<QPair<QString, int>> entries;
        while (q.next())
            entries.append({q.value(1).toString(), q.value(0).toInt()});
        // Clearing and adding entries change the current text and index; with the signals on,
        // these would run a database lookup through cboNextcare_Change while the list is half
        // built.
        cboNextcare->blockSignals(true);
        cboNextcare->clear();
        for (const auto& [name, id] : entries)
            widgets::addStoredItem(cboNextcare, name, id);
        widgets::fitPopup(cboNextcare);
        // Leaves the box without a choice, so that setting index 0 further down is a real change
        // of entry.
        cboNextcare->setCurrentIndex(-1);
        cboNextcare->setEditText(QString());
        cboNextcare->blockSignals(false);
        // An empty table counts as a failure: it is logged with the table's name and the method
        // returns 0.
        if (entries.isEmpty())
            throw db::Error(QStringLiteral("CARE_TYPE"));
        cboNextcare->setCurrentIndex(0);
        PsubSetNexttmin();
        return -1;
    } catch (const db::Error& e) {
        // Blocked again, so that emptying the box does not start a length lookup straight after
        // the failure.
        cboNextcare->blockSignals(true);
        cboNextcare->clear();
        cboNextcare->blockSignals(false);
        logFailure("3452", "fncSetNextCareLst", e.text());
        return 0;
    }
}

void frmRsvSave::cboNextcare_Change()
{
    PsubSetNexttmin();
}

void frmRsvSave::PsubSetNexttmin()
{
    // Without lengths to choose from there is nothing to select, and the lookup and its message
    // are skipped.
    if (cboNexttmin->count() == 0)
        return;
    // The entry chosen by its id; a typed text that is no entry by the name.
    const int chosen = widgets::currentChoice(cboNextcare);
    const QVariant id = chosen >= 0 ? cboNextcare->itemData(chosen) : QVariant();
    QString text = widgets::currentStoredText(cboNextcare);
    // Only half-width blanks at the end are cut: "ABC  " is looked up as "ABC", while leading and
    // full-width blanks stay. The text matters only when no entry is chosen.
    while (text.endsWith(QLatin1Char(' ')))
        text.chop(1);
    try {
        if (!gadoCn || !gadoCn->isOpen())
            throw db::Error(QStringLiteral("コネクション状態"));
        // The id settles which care type is meant when two share a name; the name is used only for
        // text without an entry.
        QSqlQuery q = id.isValid() && !id.isNull()
                          ? gadoCn->query(QStringLiteral("SELECT caretime FROM CARE_TYPE WHERE careid = ?"), {id})
                          : gadoCn->query(QStringLiteral("SELECT caretime FROM CARE_TYPE WHERE carename = ?"), {text});
        // Free text that names no care type is allowed, and the length already selected stays.
        if (!q.next())
            return;
        const QString minutes = q.value(0).toString();
        // findText matches the whole text: a caretime of 30 selects the entry "30" but would not
        // find "30 min".
        const int index = cboNexttmin->findText(minutes);
        // Goes to the catch below, which shows the text to the user; the selected length stays
        // unchanged.
        if (index < 0)
            throw db::Error(QStringLiteral("次回時間 %1 分は選択できません。").arg(minutes));
        cboNexttmin->setCurrentIndex(index);
    } catch (const db::Error& e) {
        msgbox::show(e.text(), 0);
    }
}

// 0 stands for free text as well as for an entry without an id, so a caller cannot tell those
// apart, nor either from a care type whose id is 0.
qint32 frmRsvSave::PfncCareId() const
{
    const int index = widgets::currentChoice(cboNextcare);
    if (index < 0)
        return 0;
    const QVariant id = cboNextcare->itemData(index);
    return id.isValid() ? id.toInt() : 0;
}

void frmRsvSave::PsubSetPatient(const QString& ptid, const QString& knjName)
{
    widgets::setStoredText(lblPtid, ptid);
    widgets::setStoredText(lblKnjName, knjName);
}

void frmRsvSave::PsubSetNewPatient()
{
    // A second call would move the controls and show the fields again; the flag makes the method
    // take effect once per dialog.
    if (m_newPatient)
        return;
    m_newPatient = true;
    // Three rows of 375 twips under the name; everything below moves down.
    const int shift = widgets::twipsToPixels(1125);
    const int from = widgets::twipsToPixels(1600);
    // Direct children only: the inner parts of a combo box or date box have positions relative to
    // their own parent and would be displaced inside it.
    for (QWidget* w : SSPanel1->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // The new fields were placed at their final positions by the constructor and must not move
        // with the rest.
        if (w == txtFName || w == txtFTelNo || w == txtFAge || w == lblFName1 || w == lblFTelNo1 || w == lblFAge1
            || w == lblFAge2)
            continue;
        if (w->y() >= from)
            w->move(w->x(), w->y() + shift);
    }
    setFixedSize(kWidth, kHeight + shift);
    // No layout manages the panel, so it does not follow the dialog's new size by itself.
    SSPanel1->resize(kWidth, kHeight + shift);
    for (QWidget* w : std::initializer_list<QWidget*>{lblFName1, txtFName, lblFTelNo1, txtFTelNo, lblFAge1, txtFAge,
                                                      lblFAge2})
        w->show();
    // The new fields were created after the buttons and would come last in the tab order; the
    // chain puts them before the care box.
    setTabOrder(txtFName, txtFTelNo);
    setTabOrder(txtFTelNo, txtFAge);
    setTabOrder(txtFAge, cboNextcare);
    txtFName->setFocus();
}

QString frmRsvSave::PfncTelNo(const QString& typed)
{
    // The form of every telephone box (common/telephone.h), up to
    // RESERV.ftelno's length.
    const QString t = GfncTelForm(typed);
    // Measured on the converted form, not on the typed text: 40 characters pass, 41 give a null
    // string.
    if (t.size() > kFTelChars)
        return {};
    return t;
}

QString frmRsvSave::PfncFTelNo() const
{
    return PfncTelNo(txtFTelNo->value());
}

// Text that is no number gives 0 as an empty box does, so a typed "0" looks the same as no age;
// "007" gives 7.
qint32 frmRsvSave::PfncFAge() const
{
    return txtFAge->text().trimmed().toInt();
}

// Checks in turn the length, the kana name, the telephone and the care text, and stops at the
// first that fails: a message, the focus on that control, the dialog still open and txtIdbtn
// unchanged. The name and telephone are checked only for a patient not yet registered; the age is
// not checked.
void frmRsvSave::cmdYes_Click()
{
    // Without a length there is nothing to book: say so and stay open.
    if (cboNexttmin->currentIndex() < 0) {
        GfncDlg(QStringLiteral("予約登録"), 103, {QStringLiteral("次回時間")});
        cboNexttmin->setFocus();
        return;
    }
    // A patient not yet registered needs at least the kana name, as the
    // registration does.
    if (m_newPatient && txtFName->text().trimmed().isEmpty()) {
        GfncDlg(QStringLiteral("予約登録"), 37);
        txtFName->setFocus();
        return;
    }
    // isNull, not isEmpty: an empty telephone means none was given and passes, a null one was
    // refused by PfncTelNo.
    if (m_newPatient && PfncFTelNo().isNull()) {
        GfncDlg(QStringLiteral("予約登録"), 16, {QStringLiteral("電話番号")});
        txtFTelNo->setFocus();
        return;
    }
    // A care type is taken as the settings stored it, however long; a typed
    // text as long as a care type's name may be.
    if (widgets::currentChoice(cboNextcare) < 0
        && text::characterCount(widgets::currentStoredText(cboNextcare)) > fieldlimits::kCareChars) {
        GfncDlg(QStringLiteral("予約登録"), 16, {QStringLiteral("予約内容の文字数")});
        cboNextcare->setFocus();
        return;
    }
    // Set before done(), because exec() returns to the caller after it and the answer is read
    // then. Nothing here sets it back to 0, so each question needs a dialog of its own.
    txtIdbtn = 6;
    hide();
    done(QDialog::Accepted);
}

// Closes without any check, so half-filled fields do not keep the user in the dialog.
void frmRsvSave::cmdNo_Click()
{
    txtIdbtn = 7;
    hide();
    done(QDialog::Rejected);
}
