/*
 * Registers a new patient or edits a stored one, with one set of boxes for both. The boxes are
 * built first, then loading fills the lists and either shows the stored row or prepares an empty
 * form; an empty PVudtPatient.ptid marks a new registration. Two records carry the comparison
 * between desks: m_loaded is the row as read from the database, and m_shown is what the boxes gave
 * right after they were filled. A save checks the input, works out the changes against m_shown and
 * hands m_loaded to the writer, which reports fields changed elsewhere. Those fields are then
 * marked, and the typed values stay in place for a second save. Closing compares the boxes with
 * m_shown once more.
 */
#include "patient/frmPtRgst.h"

#include "common/mdlFrame.h"

#include "common/mdlCOM.h"
#include "common/mdlGlobal.h"
#include "common/mdlUtility.h"
#include "common/msgbox.h"
#include "common/telephone.h"
#include "patient/frmPtIDset.h"
#include "patient/frmRsvHopeSet.h"
#include "platform/postal/postal.h"
#include "platform/text/codepage.h"
#include "platform/text/era.h"
#include "platform/widgets/datebox.h"
#include "platform/widgets/entry.h"
#include "platform/widgets/maskbox.h"
#include "platform/widgets/textbox.h"
#include "platform/widgets/wholetext.h"

#include "platform/widgets/layout.h"
#include "platform/widgets/storedlist.h"
#include "platform/text/characters.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSqlQuery>
#include <QTextCursor>

#include <algorithm>
#include <stdexcept>

namespace {

using widgets::gothic;
using widgets::twips;

const QString kTitle = QStringLiteral("登録");
constexpr int kTelChars = 20;    // PATIENT's telephone columns
constexpr int kPostChars = 10;   // PATIENT.Postno
// The background of a field another desk changed meanwhile.
const QColor kCollidedColor(0xFF, 0xD0, 0x98);

// Shows the wait cursor for as long as the object lives. Because the destructor restores it,
// leaving the block by a return or an exception cannot leave the application with a waiting
// cursor. The override cursors form a stack in Qt, so each set needs exactly one restore.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

// The order matters: Form_Load fills boxes and lists that build creates. strBookPtid is used only
// when the reservation book opens the window without a selected patient; it then stands in the
// number box as a proposal.
frmPtRgst::frmPtRgst(QWidget* parent, const QString& strBookPtid) : QDialog(parent), m_bookPtid(strBookPtid)
{
    build();
    Form_Load();
}

frmPtRgst::~frmPtRgst()
{
    // The boxes outlive this part of the window (the dialog deletes them):
    // nothing they do as the window goes (the focus leaving the postal-code
    // box, a last change) may reach handlers whose state is gone.
    for (QObject* child : findChildren<QObject*>()) {
        // Both routes into this object are cut here, the signal connections (the address lambda
        // too, as it was connected with this window as its context) and the event filter set on
        // three of the boxes. Removing a filter from a child that never had one does nothing, so
        // the loop need not tell them apart.
        disconnect(child, nullptr, this, nullptr);
        child->removeEventFilter(this);
    }
}

void frmPtRgst::build()
{
    setObjectName(QStringLiteral("frmPtRgst"));
    setWindowTitle(QStringLiteral("患者登録"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // 10200 x 6000 twips.
    setFixedSize(680, 400);

    // Positions are in twips, 15 to a pixel as the window size shows. A row is 330 high (22
    // pixels) and the next one starts 420 lower (28 pixels), which leaves a gap of 6 pixels.
    const int rowH = 330, step = 420;
    auto caption = [this](const QString& text, int left, int top, int width) {
        auto* l = new QLabel(text, this);
        l->setGeometry(twips(left, top, width, 330));
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };
    auto box = [this](const char* name, text::CharClasses classes, int bytes, const QRect& place) {
        auto* t = new widgets::TextBox(this);
        t->setObjectName(QString::fromLatin1(name));
        t->setCharClasses(classes);
        t->setMaxBytes(bytes);
        t->setGeometry(place);
        return t;
    };
    // The postal code "999-9999" and the telephone numbers of 13 places
    // (digits, "-" and "+"), as typing starts.
    auto masked = [this](const char* name, const QString& mask, const QRect& place) {
        auto* m = new widgets::MaskBox(mask, this);
        m->setObjectName(QString::fromLatin1(name));
        m->setGeometry(place);
        // With the input method off, keys reach the mask directly as characters instead of passing
        // through a kana conversion first.
        m->setAttribute(Qt::WA_InputMethodEnabled, false);
        return m;
    };
    // The telephone boxes of every window (common/telephone.h): 13 places,
    // and the telephone form of the column's 20 characters for a number they
    // cannot hold; digits stored half-width however typed. The box is wide
    // enough to show a number of the column's length whole.
    auto telephone = [&](const char* name, int left, int top) {
        auto* m = new widgets::MaskBox(this);
        m->setObjectName(QString::fromLatin1(name));
        GsubSetTelBox(m, kTelChars);
        const QRect place = twips(left, top, 2100, rowH);
        const int whole = m->fontMetrics().horizontalAdvance(QStringLiteral("00-0000-0000 内線00000")) + 12;
        // The box only ever grows. If the sample number needs 170 pixels and the place is 2100
        // twips, or 140 pixels, the right edge moves out by 30; with a narrower font the
        // difference is negative and the width stays at 140.
        m->setGeometry(place.adjusted(0, 0, std::max(0, whole - place.width()), 0));
        return m;
    };

    // Left column.
    const int lx = 120, lw = 1500, cx = 1680;
    int y = 180;
    caption(QStringLiteral("ID："), lx, y, lw);
    txtPtId = box("txtPtId", text::CharClass::HalfWidth, 8, twips(cx, y, 1500, rowH));
    txtPtId->setAttribute(Qt::WA_InputMethodEnabled, false);
    y += step;
    caption(QStringLiteral("氏名（漢字）："), lx, y, lw);
    txtKnjName = box("txtKnjName", text::CharClass::FullWidth, patient::kKanjiNameBytes, twips(cx, y, 3120, rowH));
    // The filter lets eventFilter watch the input method at work in this box, which is where the
    // kana reading for txtKnaName comes from.
    txtKnjName->installEventFilter(this);
    y += step;
    caption(QStringLiteral("氏名（ｶﾅ）："), lx, y, lw);
    txtKnaName = box("txtKnaName", text::CharClasses(text::CharClass::HalfWidth), patient::kKanaNameBytes, twips(cx, y, 3120, rowH));
    y += step;
    caption(QStringLiteral("性別："), lx, y, lw);
    fraSex = new QGroupBox(this);
    fraSex->setObjectName(QStringLiteral("fraSex"));
    fraSex->setFlat(true);
    // The frame starts 30 twips above the row and its buttons sit 30 twips down inside it, so the
    // buttons line up with the caption at y. Changing one of the two offsets alone would shift
    // them out of the row.
    fraSex->setGeometry(twips(cx, y - 30, 1500, rowH + 60));
    optMan = new QRadioButton(QStringLiteral("男"), fraSex);
    optMan->setObjectName(QStringLiteral("optMan"));
    optMan->setGeometry(twips(0, 30, 720, rowH));
    optWoman = new QRadioButton(QStringLiteral("女"), fraSex);
    optWoman->setObjectName(QStringLiteral("optWoman"));
    optWoman->setGeometry(twips(750, 30, 720, rowH));
    // One of the two buttons is on from the start, so fncInput has a definite answer; a form
    // nobody touched counts as male.
    optMan->setChecked(true);
    y += step;
    caption(QStringLiteral("生年月日："), lx, y, lw);
    txtBymd = new widgets::DateBox(this);
    txtBymd->setObjectName(QStringLiteral("txtBymd"));
    txtBymd->setDisplayFormat(QStringLiteral("ggg ee年mm月dd日"));
    txtBymd->setEmptyText(QStringLiteral("＿＿ __年__月__日"));
    txtBymd->setGeometry(twips(cx, y, 2400, rowH));
    y += 330;
    auto* Label9 = new QLabel(QStringLiteral("（M:明治 T:大正 S:昭和 H:平成 R:令和）"), this);
    Label9->setObjectName(QStringLiteral("Label9"));
    Label9->setGeometry(twips(cx, y, 3360, 270));  // up to the right column
    // The hint took its own 330 step, so the rest is shortened: the label is 270 high and the age
    // row starts 360 below the label's top, which keeps the usual gap of 90 twips.
    y += step - 60;
    caption(QStringLiteral("年齢："), lx, y, lw);
    txtAge = new QLabel(this);
    txtAge->setObjectName(QStringLiteral("txtAge"));
    txtAge->setAutoFillBackground(true);
    QPalette grey = txtAge->palette();
    grey.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    txtAge->setPalette(grey);
    txtAge->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    txtAge->setGeometry(twips(cx, y, 600, rowH));
    auto* lblAge2 = new QLabel(QStringLiteral("歳"), this);
    lblAge2->setGeometry(twips(cx + 660, y, 300, rowH));
    y += step;
    caption(QStringLiteral("郵便番号："), lx, y, lw);
    txtPostNo = masked("txtPostNo", QStringLiteral("999-9999;_"), twips(cx, y, 1200, rowH));
    // A code stored otherwise by another program shows whole; typing stays in
    // the mask, and a half-typed code is refused.
    txtPostNo->setFreeForm([](QChar c) { return c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char(' '); },
                           kPostChars, false);
    // The lambda reads m_shown when the check runs, not when the window is built. The code is
    // therefore judged against the one last shown or saved, which changes after a load, a save or
    // a reread.
    txtPostNo->setEntryCheck([this](const QString& value) {
        return patient::postalTaken(value, m_shown.Postno)
                   ? QString()
                   : QStringLiteral("郵便番号が正しくありません。\n7桁の数字で入力してください（例: 160-0023）。");
    });
    y += step;
    caption(QStringLiteral("住所："), lx, y, lw);
    imtAddress = new QPlainTextEdit(this);
    imtAddress->setObjectName(QStringLiteral("imtAddress"));
    imtAddress->setGeometry(twips(cx, y, 3120, 900));
    imtAddress->setTabChangesFocus(true);

    // Right column.
    const int rx = 5040, rcx = 6660;
    y = 180;
    caption(QStringLiteral("自宅TEL："), rx, y, lw);
    txtHtelno = telephone("txtHtelno", rcx, y);
    y += step;
    caption(QStringLiteral("連絡先TEL："), rx, y, lw);
    imMtelno = telephone("imMtelno", rcx, y);
    y += step;
    caption(QStringLiteral("ＦＡＸ："), rx, y, lw);
    txtFaxno = telephone("txtFaxno", rcx, y);
    y += step;
    caption(QStringLiteral("職業："), rx, y, lw);
    cboJob = new QComboBox(this);
    cboJob->setObjectName(QStringLiteral("cboJob"));
    cboJob->setGeometry(twips(rcx, y, 2400, rowH));
    cboJob->installEventFilter(this);
    y += step;
    caption(QStringLiteral("E-Mail："), rx, y, lw);
    txtEmail = box("txtEmail", text::CharClass::Ascii, 64, twips(rcx, y, 3240, rowH));
    txtEmail->setAttribute(Qt::WA_InputMethodEnabled, false);
    y += step;
    caption(QStringLiteral("勤務先名称："), rx, y, lw);
    txtJname = box("txtJname", text::CharClass::FullWidth, 80, twips(rcx, y, 3240, rowH));
    y += step;
    caption(QStringLiteral("勤務先TEL："), rx, y, lw);
    txtJtelNo = telephone("txtJtelNo", rcx, y);
    y += step;
    caption(QStringLiteral("主担当者1："), rx, y, lw);
    cmbDr = new QComboBox(this);
    cmbDr->setObjectName(QStringLiteral("cmbDr"));
    cmbDr->setGeometry(twips(rcx, y, 2400, rowH));
    y += step;
    caption(QStringLiteral("主担当者2："), rx, y, lw);
    imHygienist = box("imHygienist", text::CharClass::FullWidth, 40, twips(rcx, y, 2400, rowH));

    cmdHopeSet = new QPushButton(QStringLiteral("予約希望日時(&R)..."), this);
    cmdHopeSet->setObjectName(QStringLiteral("cmdHopeSet"));
    cmdHopeSet->setGeometry(twips(rcx, 4440, 2400, 420));
    cmdSave = new QPushButton(QStringLiteral("登録(&S)"), this);
    cmdSave->setObjectName(QStringLiteral("cmdSave"));
    cmdSave->setGeometry(twips(6660, 5340, 1500, 480));
    cmdSave->setDefault(true);
    cmdClose = new QPushButton(QStringLiteral("閉じる(ESC)"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    cmdClose->setGeometry(twips(8280, 5340, 1620, 480));
    // Enter means save in this window. Without autoDefault off, this button would become the
    // default one whenever it had the focus, and Enter would then close the window instead. The
    // same is done for cmdHopeSet.
    cmdClose->setAutoDefault(false);
    widgets::setClosingButton(cmdClose);
    cmdHopeSet->setAutoDefault(false);
    NewFlag = new QLabel(this);
    NewFlag->setObjectName(QStringLiteral("NewFlag"));
    NewFlag->hide();

    connect(cmdSave, &QPushButton::clicked, this, &frmPtRgst::cmdSave_Click);
    connect(cmdClose, &QPushButton::clicked, this, &frmPtRgst::cmdClose_Click);
    connect(cmdHopeSet, &QPushButton::clicked, this, &frmPtRgst::cmdHopeSet_Click);
    // Both signals lead to the same handler, so the age follows a date that changes while the
    // focus stays in the box as well as one taken when the focus leaves.
    connect(txtBymd, &widgets::DateBox::lostFocus, this, &frmPtRgst::txtBYmd_LostFocus);
    connect(txtBymd, &widgets::DateBox::changed, this, &frmPtRgst::txtBYmd_LostFocus);
    // Typing only: the window's own filling of the box starts no lookup.
    connect(txtPostNo, &QLineEdit::textEdited, this, &frmPtRgst::txtPostNo_Change);
    // Esc in the date box closes the window like anywhere else in it, the
    // typed day taken first (the box's own Esc would put its value back).
    txtBymd->lineEdit()->installEventFilter(this);
    connect(txtPostNo, &widgets::MaskBox::lostFocus, this, &frmPtRgst::txtPostNo_LostFocus);
    // The address takes 80 characters of typing; a longer address stored by
    // another program or found by the lookup is kept whole, and can be
    // shortened, but typing adds nothing to it.
    connect(imtAddress, &QPlainTextEdit::textChanged, this, [this] {
        const QString t = imtAddress->toPlainText();
        const QString& before = m_addressBefore;
        // The limit is the larger of the normal length and the length already there. With 95
        // characters stored it is 95, so deleting works and lowers the limit step by step until it
        // rests at kAddressChars.
        const qsizetype limit = std::max<qsizetype>(patient::kAddressChars, before.size());
        if (t.size() > limit) {
            // What was typed or pasted lies between the common start and end.
            qsizetype head = 0;
            while (head < before.size() && head < t.size() && before[head] == t[head])
                ++head;
            // The common end is counted only in what the common start left over. Otherwise
            // repeated characters would be counted twice: going from "aaa" to "aaaa" gives a start
            // of 3, and the end must then be 0.
            qsizetype tail = 0;
            while (tail < before.size() - head && tail < t.size() - head
                   && before[before.size() - 1 - tail] == t[t.size() - 1 - tail])
                ++tail;
            // Room for the new text is what the limit leaves beside the old parts. With a limit of
            // 80, an address of 78 characters and 5 pasted in the middle, head and tail add up to
            // 78, so the first 2 pasted characters stay. In a 95-character address the room is 0
            // and a typed character vanishes.
            const qsizetype room = std::max<qsizetype>(limit - head - tail, 0);
            const QString typed = t.mid(head, t.size() - head - tail).left(room);
            const QString kept = t.left(head) + typed + t.right(tail);
            // Setting the text emits textChanged, which would run this handler again inside
            // itself. As the signal is blocked, m_addressBefore has to be updated by hand below.
            // The cursor is put back as well, because setPlainText moves it to the start.
            QSignalBlocker block(imtAddress);
            imtAddress->setPlainText(kept);
            QTextCursor c = imtAddress->textCursor();
            c.setPosition(int(head + typed.size()));
            imtAddress->setTextCursor(c);
            m_addressBefore = kept;
            return;
        }
        m_addressBefore = t;
    });

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// Loads in a fixed order: options, job list, doctor list, then the patient. The lists have to be
// complete before a patient is shown, because selectStored adds an entry marked as unknown for any
// number it does not find. A failed step ends the loading there.
void frmPtRgst::Form_Load()
{
    try {
        PVsysOpe = SysOpeRec();
        if (GfncGetSysOpe(PVsysOpe, gadoCn) != -1)
            return;
        if (PVsysOpe.modef == 2)
            setWindowTitle(QStringLiteral("お客様登録"));

        RecordsetPtr rs;
        // A busy database is told; other failures are logged by the opener.
        auto opened = [](int r) {
            if (r == kBusy)
                GfncDlg(34);
            return r == -1;
        };
        if (!opened(GfncOpenRecordset(rs, QStringLiteral("SELECT jobid, job FROM JOB ORDER BY jobid"), 3, 1, gadoCn)))
            return;
        for (; !rs->eof(); rs->moveNext())
            widgets::addStoredItem(cboJob, rs->text(QStringLiteral("job")), int(rs->integer(QStringLiteral("jobid"))));
        widgets::fitPopup(cboJob);
        // A QComboBox selects its first entry when it is filled from empty. Setting -1 undoes
        // that, so that no job is chosen unless the patient has one.
        cboJob->setCurrentIndex(-1);
        GfncCloseRecordset(rs);

        // The row numbered 9999 is kept out of the list. A patient stored with that number is
        // still shown, through the extra entry that selectStored adds.
        const QString doctors = QStringLiteral("SELECT drid, drname FROM DOCTOR WHERE drid <> ? ORDER BY dispno");
        if (!opened(GfncOpenRecordset(rs, doctors, 3, 1, gadoCn, {9999})))
            return;
        // This entry has to stay first and carry 0: selectStored and clearForNext use index 0 for
        // a missing doctor, and fncShownValue takes its text from there.
        cmbDr->addItem(QStringLiteral("指定なし"), 0);
        for (; !rs->eof(); rs->moveNext())
            widgets::addStoredItem(cmbDr, rs->text(QStringLiteral("drname")), int(rs->integer(QStringLiteral("drid"))));
        widgets::fitPopup(cmbDr);
        GfncCloseRecordset(rs);
        cmbDr->setCurrentIndex(-1);

        // Opened from the reservation book, the window works on the book's selection, which
        // replaces the current patient. An empty selection therefore leads to a new registration
        // even if another patient was current before.
        if (gblnPtRgstFromRsv) {
            gstrCurPtid = gstrSelPtid;
            NewFlag->setText(gstrSelPtid);
        }
        PVblnFromRsv = gblnPtRgstFromRsv;
        // From here on the window uses its own copy of the number, so a later change of the global
        // by another window does not turn a save or a reread towards a different patient.
        m_curPtid = gstrCurPtid;

        if (!m_curPtid.isEmpty()) {
            PVudtPatient = PatientRec();
            if (GfncGetPatient(m_curPtid, PVudtPatient, gadoCn) != -1) {
                PVudtPatient = PatientRec();
                return;
            }
            // Has to come before fncShowPatient, which takes the job number from m_loaded.
            m_loaded = fncReadStored(m_curPtid);
            fncShowPatient();
            NewFlag->setText(txtPtId->text());
            // Taken from the filled boxes rather than from the record. Whatever a box does to a
            // stored text while showing it is then part of the starting point and does not count
            // as a change by the user.
            m_shown = fncInput();
        } else {
            if (PVblnFromRsv)
                txtPtId->setText(m_bookPtid);
            cmbDr->setCurrentIndex(0);
            // In this mode the number cannot be typed: the box is grey and disabled, and
            // cmdSave_Click writes the number into it once the save has succeeded.
            if (PVsysOpe.Ptgettype == 1) {
                QPalette pal = txtPtId->palette();
                pal.setColor(QPalette::Base, QColor(0xE0, 0xE0, 0xE0));
                txtPtId->setPalette(pal);
                txtPtId->setEnabled(false);
            }
            if (PVsysOpe.rsvbasef == 1)
                cmbDr->setEnabled(false);
            PVudtHope = patient::HopeRec();
            m_shown = fncInput();
        }
        // The first lookup reads the postal-code data, so that the lookups
        // while the user types answer at once.
        m_postalReady = postal::available();
        PVblnPostChg = false;
        if (PVsysOpe.Ptgettype == 2)
            txtPtId->setCharClasses(text::CharClass::HalfDigit);
    } catch (const db::Error& e) {
        GfncErrLog(QStringLiteral("2700"), QStringLiteral("frmPtRgst.Form_Load"), 1, {e.text()});
    }
}

// Takes a snapshot of all the boxes. The starting point m_shown, the question on closing and the
// save all use it, so both sides of a comparison have passed through the same conversions. A new
// box has to be read here to be noticed by any of them.
patient::PtInput frmPtRgst::fncInput() const
{
    patient::PtInput in;
    in.ptid = txtPtId->text();
    // The stored names as they were unless edited (a tab in one shows as a
    // blank, wholetext.h).
    in.KnjName = widgets::storedText(txtKnjName);
    in.knaname = widgets::storedText(txtKnaName);
    in.male = optMan->isChecked();
    // The date and the kept text go together: a stored text that is no valid day has no date, and
    // only the text can carry it back unchanged.
    in.Bymd = txtBymd->date();
    in.BymdKept = txtBymd->storedText();
    in.Postno = GfncPostStoredForm(txtPostNo->value());
    in.address = imtAddress->toPlainText();
    in.htelno = txtHtelno->value();
    in.Mtelno = imMtelno->value();
    in.Faxno = txtFaxno->value();
    in.atmlad = txtEmail->text();
    // With nothing chosen, Jobid stays an invalid QVariant, which keeps "no job" apart from a job
    // numbered 0.
    if (cboJob->currentIndex() >= 0)
        in.Jobid = cboJob->currentData();
    in.Jname = widgets::storedText(txtJname);
    in.Jtelno = txtJtelNo->value();
    in.drEnabled = cmbDr->isEnabled();
    // No selection and the first entry both give 0, so the two count as the same answer when
    // compared.
    in.DrId = cmbDr->currentIndex() >= 0 ? cmbDr->currentData().toInt() : 0;
    in.Hygienist = imHygienist->text();
    in.hope = PVudtHope;
    return in;
}

// Fills the boxes from PVudtPatient, but the job from m_loaded, so both must belong to the same
// row before the call. It leaves m_shown alone; the caller takes that snapshot afterwards. The
// number box is disabled, since a stored patient keeps the number while being edited.
void frmPtRgst::fncShowPatient()
{
    fncClearMarks();
    const PatientRec& p = PVudtPatient;
    txtPtId->setText(p.ptid);
    txtPtId->setEnabled(false);
    widgets::setStoredText(txtKnjName, p.KnjName);
    widgets::setStoredText(txtKnaName, p.knaname);
    if (p.Gender == 0)
        optMan->setChecked(true);
    else if (p.Gender == 1)
        optWoman->setChecked(true);
    // Read as every path reads a stored day ("1975/1/2", " 1975/01/02" are
    // that day); a text that is no day to the reader ("1975-01-02") stays
    // shown as it is, and kept.
    txtBymd->setStoredText(p.Bymd, GfncStoredDate(p.Bymd));
    txtPostNo->setText(GfncPostStoredForm(p.Postno));
    setAddress(p.address);
    txtHtelno->setText(p.htelno);
    imMtelno->setText(p.Mtelno);
    txtFaxno->setText(p.Faxno);
    txtEmail->setText(p.atmlad);
    // The value from m_loaded is still a QVariant, where a null can be told from a number;
    // selectStored turns the null into no selection.
    selectStored(cboJob, m_loaded.value(QStringLiteral("Jobid")), -1);
    widgets::setStoredText(txtJname, p.Jname);
    txtJtelNo->setText(p.Jtelno);
    selectStored(cmbDr, p.DrId, 0);
    imHygienist->setText(p.Hygienist);
    txtBYmd_LostFocus();
    if (PVsysOpe.rsvbasef == 1)
        cmbDr->setEnabled(false);
    PVudtHope = patient::HopeRec::fromPatient(p);
    // A postal code typed before the row was shown again must not start a lookup on leaving the
    // box, as the hit would replace the address just shown.
    PVblnPostChg = false;
}

// Reads the row as raw column values, keyed by the spelling in ptColumns. The select list is built
// from that same list, so value i belongs to column i, and ptkey follows right after the last one.
// An empty map means that no patient has this number. Callers catch db::Error around the call.
QVariantMap frmPtRgst::fncReadStored(const QString& ptid)
{
    const QStringList& columns = patient::ptColumns();
    QSqlQuery q = gadoCn->query(QStringLiteral("SELECT ") + columns.join(QStringLiteral(", "))
                                    + QStringLiteral(", ptkey FROM PATIENT WHERE ptid = ?"),
                                {ptid});
    QVariantMap row;
    if (q.next()) {
        for (int i = 0; i < columns.size(); ++i)
            row.insert(columns.at(i), q.value(i));
        // Her key, which tells her through a name corrected at another desk
        // (never written by the save).
        row.insert(QStringLiteral("ptkey"), q.value(int(columns.size())));
    }
    return row;
}

// Selects the entry whose data is the stored number. A number 12 missing from the list is added as
// "（不明 12）" with 12 as its data, so fncInput reads 12 back and nothing seems changed. A second
// call finds that entry and adds no other. Null selects noneIndex, which is -1 for jobs and 0 for
// doctors.
void frmPtRgst::selectStored(QComboBox* box, const QVariant& value, int noneIndex)
{
    if (value.isNull() || !value.isValid()) {
        box->setCurrentIndex(noneIndex);
        return;
    }
    const int id = value.toInt();
    int at = box->findData(id);
    if (at < 0) {
        // A number the list does not hold (written by another program, or a
        // row since removed) is shown as it is and kept unless changed.
        box->addItem(QStringLiteral("（不明 %1）").arg(id), id);
        at = box->count() - 1;
    }
    box->setCurrentIndex(at);
}

void frmPtRgst::setAddress(const QString& address)
{
    // This has to come before setPlainText, whose textChanged handler measures against it. For an
    // address of 95 characters the limit is then already 95 and the text passes whole; in the
    // other order it would be measured against the previous address.
    m_addressBefore = address;   // the program's text is not cut
    imtAddress->setPlainText(address);
}

// Works out the age from the date box, or empties it when there is no date. Besides the two
// signals, the window calls it directly after it has filled the date itself.
void frmPtRgst::txtBYmd_LostFocus()
{
    if (txtBymd->isEmpty()) {
        txtAge->clear();
        return;
    }
    txtAge->setText(QString::number(GfncCalcAge(txtBymd->date())));
}

// Appends the reading to the kana already there, so a family name and a given name converted one
// after the other build up the full reading. The joined text is cut to the column's size in bytes,
// not in characters.
void frmPtRgst::txtKnjName_Furigana(const QString& reading)
{
    const QString kana = GfncHalfKanaOnly(reading);
    txtKnaName->setText(text::sjisLeft(txtKnaName->text() + kana, patient::kKanaNameBytes));
}

void frmPtRgst::txtPostNo_Change()
{
    PVblnPostChg = true;
}

// Replaces the address by the first hit for a newly typed code. The flag is cleared before the
// lookup, so passing through the box again without typing leaves the address alone. A code without
// a hit empties the address. The cursor ends up behind the found text, where the rest of the
// address is typed.
void frmPtRgst::txtPostNo_LostFocus()
{
    if (!PVblnPostChg)
        return;
    PVblnPostChg = false;
    // Without the postal-code data the address stays as typed.
    if (!m_postalReady)
        return;
    const QStringList found = postal::search(txtPostNo->value());
    if (found.isEmpty())
        setAddress(QString());
    else
        setAddress(found.first());
    imtAddress->setFocus();
    imtAddress->moveCursor(QTextCursor::End);
}

// Delete and Backspace take the job away, which a list without an empty entry could not offer
// otherwise. KeyCode set to 0 tells eventFilter that the key is used up and must not reach the
// box.
void frmPtRgst::cboJob_KeyDown(int& KeyCode, int /*Shift*/)
{
    if (KeyCode == Qt::Key_Delete || KeyCode == Qt::Key_Backspace) {
        cboJob->setCurrentIndex(-1);
        KeyCode = 0;
    }
}

bool frmPtRgst::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == txtBymd->lineEdit() && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            // This ends in done and Form_Unload, which takes the typed entry before it compares,
            // so the day just typed is part of the comparison.
            reject();
            return true;
        }
    } else if (watched == cboJob && event->type() == QEvent::KeyPress) {
        int key = static_cast<QKeyEvent*>(event)->key();
        cboJob_KeyDown(key, 0);
        if (key == 0)
            return true;
    } else if (watched == txtKnjName && event->type() == QEvent::InputMethod) {
        // The reading is the kana being converted just before the input
        // method commits the converted text.
        const auto* im = static_cast<QInputMethodEvent*>(event);
        const QString pre = im->preeditString();
        // Only a preedit that is still pure kana is remembered. For 山田 the preedit first reads
        // やまだ, which has a half-width form and is kept; once it turns into 山田 the test fails and
        // the kana stays. The commit then uses it as the reading. If no kana was seen, the
        // committed text itself serves.
        if (!pre.isEmpty() && text::allInClass(text::toHalfWidth(pre, text::Convert::All | text::Convert::Hiragana),
                                               text::CharClass::HalfWidth))
            m_preedit = pre;
        if (!im->commitString().isEmpty()) {
            QString reading = m_preedit.isEmpty() ? im->commitString() : m_preedit;
            m_preedit.clear();
            txtKnjName_Furigana(text::toHalfWidth(reading, text::Convert::All | text::Convert::Hiragana));
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Compares the boxes with m_shown; Form_Unload takes -1 as changed. A failure is logged and gives
// 0, so the window then closes without the question.
int frmPtRgst::fncIsChangeValue()
{
    try {
        return patient::PtSave::compare(m_shown, fncInput());
    } catch (const std::exception& e) {
        GfncErrLog(QStringLiteral("2704"), QStringLiteral("frmPtRgst.fncIsChangeValue"), 1,
                   {QString::fromUtf8(e.what())});
        return 0;
    }
}

void frmPtRgst::cmdClose_Click()
{
    reject();
}

// Accepting, rejecting, Esc and the title bar's button all pass through here in a QDialog, so the
// question about unsaved changes has a single place. It also runs after a successful save, which
// is why cmdSave_Click renews m_shown before it calls accept.
void frmPtRgst::done(int r)
{
    int cancel = 0;
    Form_Unload(cancel);
    if (cancel)
        return;
    QDialog::done(r);
}

void frmPtRgst::Form_Unload(int& Cancel)
{
    // Whichever way the window closes, the typed text is taken first; a text
    // a box refused is discarded by the closing, so it counts as a change.
    const bool refusedLeft = !widgets::takeEntriesBeforeClose(this);
    // The question comes only while a stored patient is edited; a new registration closes without
    // it. A refused entry is tested first, because its text never reaches fncInput and the
    // comparison alone would miss it. The answer 7 keeps the window open.
    if (!m_curPtid.isEmpty() && !PVudtPatient.ptid.isEmpty() && (refusedLeft || fncIsChangeValue() == -1)) {
        if (GfncDlg(kTitle, 38) == 7)
            Cancel = 1;
    }
}

void frmPtRgst::cmdHopeSet_Click()
{
    frmRsvHopeSet dlg(this);
    dlg.fncDataSet(PVudtHope);
    frmRsvHopeSet::showModal(dlg);
    // Only a saved dialog changes the preferences; the save stores them.
    if (dlg.txtIdbtn == 6)
        dlg.fncDataGet(PVudtHope);
}

// Offers the numbering choice in the middle of a save and returns true once a mode is set. The
// options are read again from the database instead of relying on how the other window was closed.
// A Ptgettype still 0, or a failed read, ends the save.
bool frmPtRgst::PfncChooseNumbering()
{
    const int answer = msgbox::show(
        QStringLiteral("患者番号の採番方法（自動採番・手入力）が選ばれていないため、登録できません。\n"
                       "採番方法はメイン画面の「基本設定」の「ID設定」で選びます。\n"
                       "いまここで選びますか？入力した内容はそのまま残ります。"),
        4 + 32 + 256, kTitle);  // Yes/No, No by default
    if (answer != msgbox::Yes)
        return false;
    frmPtIDset::openModal(this);
    SysOpeRec chosen;
    if (GfncGetSysOpe(chosen, gadoCn) != -1 || chosen.Ptgettype == 0)
        return false;
    // Only the mode is taken over. The other options stay as they were at load, because the
    // captions and the doctor box were set up from those.
    PVsysOpe.Ptgettype = chosen.Ptgettype;
    // The number box as a load under that mode sets it.
    if (PVsysOpe.Ptgettype == 1) {
        QPalette pal = txtPtId->palette();
        pal.setColor(QPalette::Base, QColor(0xE0, 0xE0, 0xE0));
        txtPtId->setPalette(pal);
        txtPtId->setEnabled(false);
    } else if (PVsysOpe.Ptgettype == 2) {
        txtPtId->setCharClasses(text::CharClass::HalfDigit);
    }
    return true;
}

// Runs check, write and the answer to each outcome in turn. Every refusal returns with the typed
// text still in the boxes, so the user can correct it and save again.
void frmPtRgst::cmdSave_Click()
{
    patient::PtInput in = fncInput();
    // Editing: a stored patient was read at load; else a new registration.
    const bool isNew = PVudtPatient.ptid.isEmpty();
    patient::PtSave saver(PVsysOpe);
    patient::Focus focus = patient::Focus::None;
    QString param;
    const int refused = saver.check(in, isNew, &focus, &param);
    if (refused == 58) {
        // No numbering mode yet: chosen over this window, then the save goes on.
        if (PfncChooseNumbering())
            cmdSave_Click();
        return;
    }
    // The check can hand the number back in another form than it was typed. The box takes over
    // that form before any message appears, so the user sees the number the message is about.
    if (PVsysOpe.Ptgettype == 2 && isNew && in.ptid != txtPtId->text())
        txtPtId->setText(in.ptid);
    if (refused != 0) {
        // A positive result is the number of a message to show, while a negative one stops the
        // save without a message from here. The focus moves to the box concerned unless the dialog
        // returned 0.
        if (refused > 0 && GfncDlg(kTitle, refused, param.isEmpty() ? QVariantList{} : QVariantList{param}) != 0) {
            if (focus == patient::Focus::KnaName)
                txtKnaName->setFocus();
            else if (focus == patient::Focus::PtId)
                txtPtId->setFocus();
        }
        return;
    }
    // Only a whole postal code is stored.
    if (!patient::postalTaken(in.Postno, m_shown.Postno)) {
        if (GfncDlg(kTitle, 16, {QStringLiteral("郵便番号")}) != 0)
            txtPostNo->setFocus();
        return;
    }

    int result = 0;
    // For a stored patient only the differences from m_shown are handed on. If this desk changed
    // the address and another one the telephone, the telephone is not among this desk's changes. A
    // new registration has nothing to compare with and passes an empty map.
    const QVariantMap changes = isNew ? QVariantMap() : patient::ptChanges(m_shown, in);
    std::vector<db::Collision> collisions;
    {
        // The inner block ends the wait cursor before any message box opens. The window is
        // repainted at once because the write keeps the event loop from painting until it is done.
        WaitCursor wait;
        repaint();
        result = saver.write(in, isNew, changes, m_loaded, &collisions);
    }
    if (result == patient::kCollided) {
        fncTellCollisions(collisions, changes, in);
        return;
    }
    if (result == patient::kNotShown) {
        // Another patient holds the number now, or her name was corrected:
        // told, then the window shows the row as it is, to be saved anew.
        GfncDlg(kTitle, patient::kMsgNotShown,
                {m_curPtid, m_loaded.value(QStringLiteral("KnjName")).toString().trimmed(), QStringLiteral("登録")});
        if (!fncShowStoredAgain().isEmpty()) {
            fncClearMarks();
            PVblnPostChg = false;
        }
        return;
    }
    // Both results concern the number itself, so the focus goes back to the number box and
    // everything else stays as typed.
    if (result == 100 || result == patient::kMsgPtidCarried) {
        if (GfncDlg(kTitle, result, result == 100 ? QVariantList{} : QVariantList{in.ptid}) != 0)
            txtPtId->setFocus();
        return;
    }
    if (result != -1)
        return;
    txtPtId->setText(in.ptid);
    txtPtId->repaint();
    // What was saved becomes the new starting point. Without this, the accept further down would
    // find differences and ask about unsaved changes.
    m_shown = fncInput();
    fncClearMarks();

    if (!isNew) {
        PVudtPatient = PatientRec();
        if (GfncGetPatient(m_curPtid, PVudtPatient, gadoCn) != -1)
            return;
        try {
            // The row is read again because the window stays open if the message returns 0. The
            // next save then compares with the row as it is after this write, not with the one
            // from before it.
            m_loaded = fncReadStored(m_curPtid);
        } catch (const db::Error& e) {
            GfncErrLog(QStringLiteral("2702"), QStringLiteral("frmPtRgst.cmdSave_Click"), 1, {e.text()});
            return;
        }
        if (GfncDlg(kTitle, 24, {in.ptid}) == 0)
            return;
        accept();
        return;
    }
    if (GfncDlg(kTitle, 23, {in.ptid}) == 0)
        return;
    // The reservation book gets the new number through gstrSelPtid and the window closes. Opened
    // from elsewhere, it stays open and is emptied for the next patient.
    if (PVblnFromRsv) {
        gstrSelPtid = in.ptid;
        accept();
        return;
    }
    clearForNext();
}

// The stored patient shown again, as read now: what the next save compares
// with. Empty when it could not be read (a failure is logged).
QVariantMap frmPtRgst::fncShowStoredAgain()
{
    try {
        PatientRec rec;
        if (GfncGetPatient(m_curPtid, rec, gadoCn) == -1) {
            QVariantMap row = fncReadStored(m_curPtid);
            // Nothing is replaced until both reads have succeeded, so a failure leaves the boxes
            // and their starting point as they were. The order below matters: the record and
            // m_loaded first, then the boxes, and m_shown last from the filled boxes.
            if (!row.isEmpty()) {
                PVudtPatient = rec;
                m_loaded = row;
                fncShowPatient();
                m_shown = fncInput();
                return row;
            }
        }
    } catch (const db::Error& e) {
        GfncErrLog(QStringLiteral("2702"), QStringLiteral("frmPtRgst.cmdSave_Click"), 1, {e.text()});
    }
    return {};
}

// Answers a save that met changes from another desk: rereads the row, puts this desk's typed
// values back over it, marks the boxes concerned and lists both values. A deleted patient ends it
// at once, before anything on the screen is touched.
void frmPtRgst::fncTellCollisions(const std::vector<db::Collision>& collisions, const QVariantMap& changes,
                                  const patient::PtInput& typed)
{
    for (const db::Collision& c : collisions) {
        if (c.kind == db::Collision::Kind::Deleted) {
            // Never added again; what was typed stays for the desk to see.
            GfncDlg(kTitle, 4786, {PVsysOpe.modef == 2 ? QStringLiteral("お客様") : QStringLiteral("患者")});
            return;
        }
    }
    // What the other desk stored, as read now: the box names it, and the
    // next save compares with it. Unread, what the save found.
    QVariantMap stored = m_loaded;
    for (const db::Collision& c : collisions)
        stored.insert(c.column, c.stored);
    // The stored patient again, with what this desk typed in the boxes it
    // changed: a second save then writes those, knowingly.
    const QVariantMap row = fncShowStoredAgain();
    // m_shown was taken from the reread row, before the typed values return to the boxes, so these
    // still count as changes. Suppose another desk stored B in a field where this one typed C: the
    // box shows C, m_shown holds B, and the next save writes C over a B the user has been told
    // about.
    if (!row.isEmpty()) {
        stored = row;
        // A value held in several columns (a weekday's preferred time)
        // comes back whole, as typed.
        for (const QString& column : db::ColumnGroups::of(QStringLiteral("PATIENT")).widened(changes.keys()))
            fncPutTyped(typed, column);
        txtBYmd_LostFocus();
        PVblnPostChg = false;
    }
    const auto collided = fncCollidedItems(collisions, stored, patient::ptValues(typed));
    // Each collided box keeps the other desk's value in sight until the next
    // save: one tip per box (the preferred times, one line per weekday).
    QList<CollidedItem> items;
    QList<QWidget*> boxes;
    QList<QStringList> tips;
    for (const auto& [column, item] : collided) {
        items << item;
        QWidget* box = fncBoxOf(column);
        if (!box)
            continue;
        // A line an item: a stored name with a line break stays on its line.
        const QString tip = text::asOneLine(box == cmdHopeSet ? item.name + QStringLiteral("：") + GfncCollidedTip(item)
                                                              : GfncCollidedTip(item));
        // Boxes and tips run in parallel, one index for both. All the weekday columns lead to
        // cmdHopeSet, so collisions on Monday and Friday give one marked button whose tip has two
        // lines.
        const int at = int(boxes.indexOf(box));
        if (at < 0) {
            boxes << box;
            tips << QStringList{tip};
        } else {
            tips[at] << tip;
        }
    }
    // Old marks have to go first, because fncMarkCollided saves the present look of a box as the
    // one to restore. Marking a coloured box again would make the colour its normal look.
    fncClearMarks();
    for (int i = 0; i < boxes.size(); ++i)
        fncMarkCollided(boxes.at(i), tips.at(i).join(QLatin1Char('\n')));
    GfncTellCollided(kTitle, items);
}

// Turns the collided columns into items for the message, each with the stored and the typed value
// in readable form. Ordinary columns come in the order of ptColumns, whatever the order of the
// collisions. The columns of one weekday are merged into a single item, and the weekdays follow at
// the end, Sunday first.
QList<std::pair<QString, CollidedItem>> frmPtRgst::fncCollidedItems(const std::vector<db::Collision>& collisions,
                                                                    const QVariantMap& stored,
                                                                    const QVariantMap& typed) const
{
    QStringList columns;
    QList<int> days;
    for (const db::Collision& c : collisions) {
        const QString column = c.column.toLower();
        if (column.startsWith(QLatin1String("hope")) || column.startsWith(QLatin1String("hzone"))
            || column.startsWith(QLatin1String("htime")) || column.startsWith(QLatin1String("hcond"))) {
            // The last character is the weekday from 1 to 7. hopef3 and htime3 both give day 2,
            // which is entered once and is 火 in the weekday string. A name without a digit gives
            // -1 and is passed over.
            const int day = column.right(1).toInt() - 1;
            if (day >= 0 && day < 7 && !days.contains(day))
                days << day;
        } else if (!columns.contains(column)) {
            columns << column;
        }
    }
    QList<std::pair<QString, CollidedItem>> items;
    for (const QString& column : patient::ptColumns()) {
        if (!columns.contains(column.toLower()))
            continue;
        CollidedItem item;
        item.name = patient::ptCaption(column);
        item.stored = fncShownValue(column, stored.value(column));
        item.typed = fncShownValue(column, typed.value(column));
        items.push_back({column, item});
    }
    // A weekday's preference as the preferred-times window sets it.
    auto hope = [](const QVariantMap& row, int day) {
        const QString n = QString::number(day + 1);
        if (row.value(QStringLiteral("hopef") + n).toInt() != 1)
            return QStringLiteral("希望なし");
        switch (row.value(QStringLiteral("hzone") + n).toInt()) {
        case 1:
            return QStringLiteral("午前");
        case 2:
            return QStringLiteral("午後");
        case 3: {
            static const QStringList conditions{QString(), QStringLiteral("以前"), QStringLiteral("以降"),
                                                QStringLiteral("前後")};
            // For a time shown as 17:00 with condition 2 the text is "17:00以降". Condition 0 adds
            // nothing, and neither does a number outside the list, since QStringList::value
            // returns an empty string there.
            const int c = row.value(QStringLiteral("hcond") + n).toInt();
            return GfncNormalTimeOrText(row.value(QStringLiteral("htime") + n).toString()) + conditions.value(c);
        }
        default:
            return QStringLiteral("希望あり");
        }
    };
    static const QString weekdays = QStringLiteral("日月火水木金土");
    std::sort(days.begin(), days.end());
    for (int day : days) {
        CollidedItem item;
        item.name = QStringLiteral("%1（%2曜）").arg(patient::ptCaption(QStringLiteral("hopef1"))).arg(weekdays.at(day));
        item.stored = hope(stored, day);
        item.typed = hope(typed, day);
        items.push_back({QStringLiteral("hopef") + QString::number(day + 1), item});
    }
    return items;
}

// Gives a column's raw value the text its box would show, so the message matches the window. A
// number missing from a list gets the wording selectStored uses, but nothing is added to the list.
// A birthday that is no valid day appears as it is stored.
QString frmPtRgst::fncShownValue(const QString& column, const QVariant& value) const
{
    const QString c = column.toLower();
    const bool none = value.isNull() || !value.isValid();
    auto listed = [&](QComboBox* box) {
        const int at = box->findData(value.toInt());
        return at >= 0 ? box->itemText(at) : QStringLiteral("（不明 %1）").arg(value.toInt());
    };
    // Handled before the general test for null, because a missing doctor has a text of its own,
    // the first entry, while other missing values show as empty.
    if (c == QLatin1String("drid"))
        return none ? cmbDr->itemText(0) : listed(cmbDr);
    if (none)
        return QString();
    if (c == QLatin1String("gender")) {
        const int g = value.toInt();
        return g == 0 ? optMan->text() : g == 1 ? optWoman->text() : value.toString();
    }
    if (c == QLatin1String("bymd")) {
        const QDate day = GfncStoredDate(value);
        return day.isValid() ? text::formatDate(day, txtBymd->displayFormat()) : value.toString();
    }
    if (c == QLatin1String("postno"))
        return GfncPostStoredForm(value.toString());
    if (c == QLatin1String("jobid"))
        return value.toString().isEmpty() ? QString() : listed(cboJob);
    return value.toString();
}

// Finds the box that shows a column, whatever the case of its name. Sex leads to the frame, so
// that both buttons lie within the mark, and the weekday columns lead to the button that opens
// their window. A column without a box gives null, and the caller then lists the item without
// marking anything.
QWidget* frmPtRgst::fncBoxOf(const QString& column) const
{
    const QMap<QString, QWidget*> boxes{
        {"knjname", txtKnjName}, {"knaname", txtKnaName}, {"gender", fraSex},     {"bymd", txtBymd},
        {"postno", txtPostNo},   {"address", imtAddress}, {"htelno", txtHtelno},  {"mtelno", imMtelno},
        {"faxno", txtFaxno},     {"atmlad", txtEmail},    {"jobid", cboJob},      {"jname", txtJname},
        {"jtelno", txtJtelNo},   {"drid", cmbDr},         {"hygienist", imHygienist}};
    const QString c = column.toLower();
    if (boxes.contains(c))
        return boxes.value(c);
    return c.startsWith(QLatin1String("hope")) || c.startsWith(QLatin1String("hzone"))
                   || c.startsWith(QLatin1String("htime")) || c.startsWith(QLatin1String("hcond"))
               ? cmdHopeSet
               : nullptr;
}

// Saves the look of the box and then colours it until fncClearMarks. Which palette role paints the
// background depends on the kind of widget, so Base, Button and Window are all set. The automatic
// fill is needed for widgets such as the frame that do not paint their own background.
void frmPtRgst::fncMarkCollided(QWidget* box, const QString& tip)
{
    m_marks << Mark{box, box->palette(), box->toolTip(), box->autoFillBackground()};
    QPalette pal = box->palette();
    for (QPalette::ColorRole role : {QPalette::Base, QPalette::Button, QPalette::Window})
        pal.setColor(role, kCollidedColor);
    box->setPalette(pal);
    box->setAutoFillBackground(true);
    box->setToolTip(tip);
}

void frmPtRgst::fncClearMarks()
{
    for (const Mark& m : std::as_const(m_marks)) {
        if (!m.box)
            continue;
        m.box->setPalette(m.palette);
        m.box->setAutoFillBackground(m.filled);
        m.box->setToolTip(m.tip);
    }
    // With the list emptied, a further call does nothing. Otherwise it would put back an old
    // palette over a look that was set later.
    m_marks.clear();
}

// Puts one typed value back into its box, the counterpart of fncShowPatient for a single column.
// It does not touch m_shown, and exactly that keeps the value recognisable as a change.
void frmPtRgst::fncPutTyped(const patient::PtInput& in, const QString& column)
{
    const QString c = column.toLower();
    if (c == QLatin1String("knjname")) {
        widgets::setStoredText(txtKnjName, in.KnjName);
    } else if (c == QLatin1String("knaname")) {
        widgets::setStoredText(txtKnaName, in.knaname);
    } else if (c == QLatin1String("gender")) {
        (in.male ? optMan : optWoman)->setChecked(true);
    } else if (c == QLatin1String("bymd")) {
        // Without a valid date the kept text is put back instead, so a stored text that cannot be
        // read as a day is not lost on the way.
        if (in.Bymd.isValid())
            txtBymd->setDate(in.Bymd);
        else
            txtBymd->setStoredText(in.BymdKept, GfncStoredDate(in.BymdKept));
    } else if (c == QLatin1String("postno")) {
        txtPostNo->setText(in.Postno);
    } else if (c == QLatin1String("address")) {
        setAddress(in.address);
    } else if (c == QLatin1String("htelno")) {
        txtHtelno->setText(in.htelno);
    } else if (c == QLatin1String("mtelno")) {
        imMtelno->setText(in.Mtelno);
    } else if (c == QLatin1String("faxno")) {
        txtFaxno->setText(in.Faxno);
    } else if (c == QLatin1String("atmlad")) {
        txtEmail->setText(in.atmlad);
    } else if (c == QLatin1String("jobid")) {
        const bool none = !in.Jobid.isValid() || in.Jobid.isNull() || in.Jobid.toString().isEmpty();
        selectStored(cboJob, none ? QVariant() : in.Jobid, -1);
    } else if (c == QLatin1String("jname")) {
        widgets::setStoredText(txtJname, in.Jname);
    } else if (c == QLatin1String("jtelno")) {
        txtJtelNo->setText(in.Jtelno);
    } else if (c == QLatin1String("drid")) {
        selectStored(cmbDr, in.DrId, 0);
    } else if (c == QLatin1String("hygienist")) {
        imHygienist->setText(in.Hygienist);
    } else {
        // hopefN, hzoneN, htimeN, hcondN
        const int i = c.right(1).toInt() - 1;
        if (i < 0 || i > 6)
            return;
        if (c.startsWith(QLatin1String("hopef")))
            PVudtHope.hopef[i] = in.hope.hopef[i];
        else if (c.startsWith(QLatin1String("hzone")))
            PVudtHope.hzone[i] = in.hope.hzone[i];
        else if (c.startsWith(QLatin1String("htime")))
            PVudtHope.htime[i] = in.hope.htime[i];
        else if (c.startsWith(QLatin1String("hcond")))
            PVudtHope.hcond[i] = in.hope.hcond[i];
    }
}

// Empties the form for the next new patient and leaves the lists and the numbering mode as they
// are. PVudtPatient is still empty at this point, so the next save is again a new registration.
void frmPtRgst::clearForNext()
{
    txtPtId->setText(QString());
    txtKnjName->setText(QString());
    txtKnaName->setText(QString());
    optMan->setChecked(true);
    txtBymd->clear();
    txtAge->clear();
    txtPostNo->setText(QString());
    setAddress(QString());
    txtHtelno->setText(QString());
    imMtelno->setText(QString());
    txtFaxno->setText(QString());
    txtEmail->setText(QString());
    cboJob->setCurrentIndex(-1);
    txtJname->setText(QString());
    txtJtelNo->setText(QString());
    cmbDr->setCurrentIndex(cmbDr->count() > 0 ? 0 : -1);
    imHygienist->setText(QString());
    PVblnPostChg = false;
    PVudtHope = patient::HopeRec();
    // Taken last, so that the emptied form is the new starting point; an earlier snapshot would
    // still hold parts of the patient just saved.
    m_shown = fncInput();
    // Only in this mode is the number typed by hand, so the entry starts there.
    if (PVsysOpe.Ptgettype == 2)
        txtPtId->setFocus();
}
