/*
 * Builds the settings window, fills it from the database and decides whether it may close. The
 * constructor lays out and wires the controls; Form_Load has to follow, and through fncBlnSetDate
 * it fills the window and keeps a snapshot of the input in m_loadedInput. closeEvent compares the
 * present input with that snapshot to find unsaved changes, then has Form_Unload check the stored
 * settings for completeness. The flag m_readOnly, set during the fill, switches editing off and
 * drops the question about changes. The systemui helpers at the top also serve the smaller
 * settings dialogs.
 */
#include "settings/frmSystem.h"

#include "common/atrsvInit.h"
#include "common/blanks.h"
#include "common/mdlCOM.h"
#include "common/mdlDB.h"
#include "common/mdlPrinter.h"
#include "common/mdlUtility.h"
#include "common/msgbox.h"
#include "common/errortext.h"
#include "common/telephone.h"
#include "main/frmMain.h"
#include "common/programend.h"
#include "platform/postal/postal.h"
#include "platform/widgets/entry.h"
#include "platform/widgets/grid.h"
#include "platform/widgets/gridfit.h"
#include "platform/widgets/maskbox.h"
#include "platform/widgets/screenfit.h"
#include "platform/widgets/textarea.h"
#include "platform/widgets/textbox.h"
#include "platform/widgets/wholetext.h"
#include "settings/frmSystem_p.h"
#include "settings/systemSave.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QStyle>

using systemui::button;
using systemui::gothic;
using systemui::twips;

// ------------------------------------------------------------ helpers ----

namespace systemui {

// Returns an open recordset or throws, so callers need no check of their own for a failed open. An
// empty result is no failure: callers test eof() themselves.
RecordsetPtr openRead(const QString& sql, const QVariantList& params)
{
    RecordsetPtr rs;
    const int result = GfncOpenRecordset(rs, sql, 3, 1, gadoCn, params);
    if (result == -1)
        return rs;
    // A busy database is told to the user here. Like the other failures it then ends in Reported,
    // which logError passes over.
    if (result == kBusy)
        GfncDlg(34);
    throw Reported();
}

void logError(const char* code, const char* name, const std::exception& e)
{
    // Reported carries no news for the log: the exception just unwinds to the caller's catch
    // block, which then returns without writing an entry.
    if (dynamic_cast<const Reported*>(&e))
        return;
    GfncErrLog(QString::fromLatin1(code), QString::fromLatin1(name), 1, {GfncErrText(e)});
}

// For columns the window cannot do without. A missing row or a Null throws with the column's name
// in the text, such as "minitime is Null", so the log shows which value stopped the load.
qint64 needInt(const RecordsetPtr& rs, const char* column)
{
    const QString name = QString::fromLatin1(column);
    // eof() is asked first, so that no column is read when there is no current row.
    if (rs->eof() || rs->isNull(name))
        throw std::runtime_error(std::string(column) + " is Null");
    return rs->integer(name);
}

// Makes a push button that does not react to Enter by itself. Qt turns autoDefault on for buttons
// in a dialog, and the focused one would then take Enter; a window that wants a default button
// sets it afterwards.
QPushButton* button(QWidget* parent, const char* name, const QString& caption, const QRect& rect)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(rect);
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

void centreOnScreen(QWidget* w)
{
    // Falls back to the primary screen when the widget has none; without a screen the widget stays
    // where it is.
    QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // The available area leaves out task bars. With an area of 1920 x 1040 at the origin the
    // centre is (959, 519), and a window of 769 x 635 goes to (959 - 384, 519 - 317) = (575, 202).
    w->move(area.center() - QPoint(w->width() / 2, w->height() / 2));
}

} // namespace systemui

namespace {

QLabel* label(QWidget* parent, const char* name, const QString& text, const QRect& rect)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(rect);
    return l;
}

// Makes a single-line box with its permitted character classes. The limit is counted in bytes, not
// characters, so how many characters fit depends on the text.
widgets::TextBox* textBox(QWidget* parent, const char* name, const QRect& rect, text::CharClasses classes,
                          int maxBytes)
{
    auto* t = new widgets::TextBox(parent);
    t->setObjectName(QString::fromLatin1(name));
    t->setGeometry(rect);
    t->setCharClasses(classes);
    t->setMaxBytes(maxBytes);
    return t;
}

// SYS_OPE.Denttel and Dentfax.
constexpr int kDentTelChars = 40;
// The places a telephone box starts with (common/telephone.h).
constexpr int kTelPlaces = 13;

// The box is set up for the 40 characters of the column; the 13 places serve fitTelephones as the
// width to show.
widgets::MaskBox* telBox(QWidget* parent, const char* name, const QRect& rect)
{
    auto* t = new widgets::MaskBox(parent);
    t->setObjectName(QString::fromLatin1(name));
    GsubSetTelBox(t, kDentTelChars);
    t->setGeometry(rect);
    return t;
}

// The telephone and fax boxes as wide as their 13 places need in this font,
// whatever fills them (13 digits, "0120123456789", are wider than
// "011-1234-5678"), at least as designed; the fax caption (as wide as its text
// needs) and box follow the telephone box at the designed gap. Where the two
// would pass `right` (the last pixel they may take), the row moves left, no
// further than its own caption's text allows. A longer number (an extension)
// shows its start and is whole as the box's tip.
void fitTelephones(QLabel* telCaption, QLineEdit* tel, QLabel* faxCaption, QLineEdit* fax, int right)
{
    // QRect::right() is the last pixel inside the box, hence the - 1. As designed the telephone
    // box covers 96 to 192 and the caption starts at 196, which gives a gap of 3. It must be taken
    // before anything moves.
    const int gap = faxCaption->x() - tel->geometry().right() - 1;
    // Starts from the designed width, so the boxes can grow but not shrink. The candidates are the
    // widest digits, the underscores of an empty mask and a number with hyphens, as any of these
    // may be the widest in a given font.
    int width = tel->width();
    for (const QString& widest : {widgets::widestDigits(tel, kTelPlaces), QString(kTelPlaces, QLatin1Char('_')),
                                  QStringLiteral("011-1234-5678")})
        width = std::max(width, widgets::lineBoxWidthFor(tel, widest));
    const int caption =
        std::max(faxCaption->width(), faxCaption->fontMetrics().horizontalAdvance(faxCaption->text()) + 1);
    // How far the last pixel of the fax box would pass `right`. With the designed sizes that pixel
    // is 96 + 97 + 3 + 60 + 97 - 1 = 352, against a limit of 371, so `over` is negative and the
    // row stays in place.
    const int over = tel->x() + width + gap + caption + width - 1 - right;
    // Just past the end of the caption's text, not of its label: the box may cover the label's
    // empty part but not its words.
    const int leftmost = telCaption->x() + telCaption->fontMetrics().horizontalAdvance(telCaption->text()) + 2;
    if (over > 0)
        tel->move(std::max(leftmost, tel->x() - over), tel->y());
    // The telephone box gets its final place and width first, because the fax caption is placed
    // from its right edge and the fax box from the caption's.
    tel->resize(width, tel->height());
    faxCaption->setGeometry(tel->geometry().right() + 1 + gap, faxCaption->y(), caption, faxCaption->height());
    fax->setGeometry(faxCaption->geometry().right() + 1, fax->y(), width, fax->height());
}

// A check box at its designed place, widened up to `right` (twips) when its
// caption needs more room in this font.
QCheckBox* checkBox(QWidget* parent, const char* name, const QString& caption, const QRect& rect, int right)
{
    auto* c = new QCheckBox(caption, parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setGeometry(rect);
    // Turns the right limit into pixels (15 twips each) and then into a width: for chkLearn 5295 /
    // 15 = 353, less the left edge at 24, leaves 329.
    const int limit = qRound(right / 15.0) - rect.left();
    // A caption too wide even for the limit gets the 9-point font; the size hint below is then
    // measured with that font.
    if (c->sizeHint().width() > limit)
        c->setFont(gothic(9));
    // The box is widened, not narrowed, and stops at the limit even if the caption would need
    // more.
    if (c->sizeHint().width() > rect.width())
        c->resize(std::min(c->sizeHint().width(), limit), rect.height());
    return c;
}

QGroupBox* frame(QWidget* parent, const char* name, const QString& caption, const QRect& rect)
{
    auto* g = new QGroupBox(caption, parent);
    g->setObjectName(QString::fromLatin1(name));
    g->setGeometry(rect);
    g->setFont(gothic(9.75, true));
    return g;
}

// An option button drawn as a push button: the selected one shows pressed.
QPushButton* option(QWidget* parent, const QString& name, const QString& caption, const QRect& rect)
{
    // Being checkable does not make the buttons exclusive; that comes from the button groups set
    // up at the end of PsubBuildLayout.
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setGeometry(rect);
    b->setCheckable(true);
    b->setAutoDefault(false);
    b->setFont(gothic(9.75));
    return b;
}

const QString kTitle = QStringLiteral("基本設定");

// Column widths in characters, as designed, spread over the width the grid
// has for its columns (less what `reserve` keeps for a scroll bar or the row
// header), so that every column is seen without a horizontal scroll bar.
void fitColumns(widgets::Grid& g, const QList<QPair<int, double>>& widths, int reserve)
{
    // The inner width: the frame is taken off on both sides, then the part the caller reserves.
    const int avail = g.width() - 2 * g.frameWidth() - reserve;
    double total = 0;
    for (const auto& w : widths)
        total += w.second;
    int used = 0;
    for (int i = 0; i < widths.size(); ++i) {
        // Widths are cut to whole pixels, and the last column takes what is left so that the sum
        // is exact: 100 pixels over three equal columns give 33, 33 and 34.
        const int px = i + 1 < widths.size() ? int(avail * widths[i].second / total) : avail - used;
        g.setColWidth(widths[i].first, px);
        used += px;
    }
}

int scrollBarExtent(const QWidget& w)
{
    // Asked from the widget's own style, because the width of a scroll bar differs between styles.
    return w.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &w);
}

} // namespace

// ------------------------------------------------------------- layout ----

frmSystem::frmSystem(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmSystem"));
    setWindowTitle(kTitle);
    // 11535 x 9525 twips.
    setFixedSize(769, 635);
    setFont(gothic());
    // Creates the controls that the wiring and the connections below refer to, so it has to come
    // first.
    PsubBuildLayout();
    PsubWireEdit();
    PsubWireLists();

    connect(cmdClose, &QPushButton::clicked, this, &frmSystem::cmdClose_Click);
    connect(cmdSave, &QPushButton::clicked, this, &frmSystem::cmdSave_Click);
    connect(cmdWeek, &QPushButton::clicked, this, &frmSystem::cmdWeek_Click);
    connect(cmdSetMail, &QPushButton::clicked, this, &frmSystem::cmdSetMail_Click);
    connect(cmdPtIDSet, &QPushButton::clicked, this, &frmSystem::cmdPtIDSet_Click);
    connect(cmdBkupSet, &QPushButton::clicked, this, &frmSystem::cmdBkupSet_Click);
    // Buttons whose window has not been supplied start disabled.
    PsubSetOtherWindows();
    systemui::centreOnScreen(this);
}

frmSystem::~frmSystem() = default;

void frmSystem::PsubBuildLayout()
{
    // The panel covers the whole window and is the parent of the controls, so they are placed
    // relative to it and Qt deletes them along with it.
    SSPanel4 = new QFrame(this);
    SSPanel4->setObjectName(QStringLiteral("SSPanel4"));
    SSPanel4->setFrameShape(QFrame::Panel);
    SSPanel4->setFrameShadow(QFrame::Raised);
    SSPanel4->setGeometry(0, 0, width(), height());
    QWidget* p = SSPanel4;

    using text::CharClass;
    // ---- clinic ----
    Label3 = label(p, "Label3", QStringLiteral("名称（漢字）："), twips(240, 270, 1200, 255));
    txtKnjName = textBox(p, "txtKnjName", twips(1440, 240, 3135, 315), text::CharClasses(CharClass::HalfWidth) | CharClass::FullWidth, 60);
    Label5 = label(p, "Label5", QStringLiteral("名称（ｶﾅ）："), twips(240, 675, 1200, 255));
    txtKnaName = textBox(p, "txtKnaName", twips(1440, 660, 3135, 285), CharClass::HalfWidth, 60);
    Label8 = label(p, "Label8", QStringLiteral("郵便番号："), twips(240, 1043, 1200, 255));
    // The postal code takes the patient's form: seven digits "999-9999".
    txtDentPost = new widgets::MaskBox(QStringLiteral("999-9999;_"), p);
    txtDentPost->setObjectName(QStringLiteral("txtDentPost"));
    txtDentPost->setGeometry(twips(1440, 1020, 1065, 300));
    // The mask takes digits, so the input method for Japanese text is kept from starting in this
    // box.
    txtDentPost->setAttribute(Qt::WA_InputMethodEnabled, false);
    Label9 = label(p, "Label9", QStringLiteral("住所："), twips(240, 1410, 1200, 255));
    txtDentAdd = new widgets::TextArea(p);
    txtDentAdd->setObjectName(QStringLiteral("txtDentAdd"));
    txtDentAdd->setGeometry(twips(1440, 1380, 3855, 525));
    txtDentAdd->setCharClasses(text::CharClasses(CharClass::HalfWidth) | CharClass::FullWidth);
    txtDentAdd->setMaxBytes(120);
    // An address longer than the box's lines scrolls.
    txtDentAdd->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Label12 = label(p, "Label12", QStringLiteral("電話番号："), twips(240, 2010, 1200, 255));
    // The telephone boxes of every window (common/telephone.h), of the
    // columns' 40 characters: "03-1234-5678 内線 123" is taken as typed.
    txtDentTel = telBox(p, "txtDentTel", twips(1440, 1980, 1455, 315));
    Label13 = label(p, "Label13", QStringLiteral("ＦＡＸ番号："), twips(2940, 2040, 900, 255));
    txtDentFax = telBox(p, "txtDentFax", twips(3840, 1980, 1455, 315));
    // Left of the weekly pattern's heading (SSPanel10, below).
    fitTelephones(Label12, txtDentTel, Label13, txtDentFax, widgets::twipsToPixels(5580) - 1);

    // ---- care types ----
    chkLearn = checkBox(p, "chkLearn", QStringLiteral("学習機能を使用する"), twips(360, 2520, 1935, 255), 5295);
    grdCareType = new widgets::Grid(p);
    grdCareType->setObjectName(QStringLiteral("grdCareType"));
    grdCareType->setGeometry(twips(300, 2820, 4995, 5865));
    cmdCareTypeADD = button(p, "cmdCareTypeADD", QStringLiteral("追加(&N)..."), twips(300, 8760, 915, 375));
    cmdCareTypeMOD = button(p, "cmdCareTypeMOD", QStringLiteral("修正(&E)..."), twips(1320, 8760, 915, 375));
    cmdCareTypeDEL = button(p, "cmdCareTypeDEL", QStringLiteral("削除(&D)  "), twips(2340, 8760, 915, 375));
    cmdCareTypeUP = button(p, "cmdCareTypeUP", QStringLiteral("上へ(&A)↑"), twips(3360, 8760, 915, 375));
    cmdCareTypeDOWN = button(p, "cmdCareTypeDOWN", QStringLiteral("下へ(&Z)↓"), twips(4380, 8760, 915, 375));

    // ---- weekly pattern ----
    SSPanel10 = new QLabel(QStringLiteral("休日・時間"), p);
    SSPanel10->setObjectName(QStringLiteral("SSPanel10"));
    SSPanel10->setGeometry(twips(5580, 240, 1275, 255));
    SSPanel10->setFrameShape(QFrame::Panel);
    SSPanel10->setFrameShadow(QFrame::Raised);
    SSPanel10->setAlignment(Qt::AlignCenter);
    SSPanel10->setFont(gothic(9.75, true));
    cmdWeek = button(p, "cmdWeek", QStringLiteral("祝祭日・その他(&H)..."), twips(9240, 120, 2055, 375));
    grdWeek = new widgets::Grid(p);
    grdWeek->setObjectName(QStringLiteral("grdWeek"));
    grdWeek->setGeometry(twips(5640, 540, 5690, 2175));

    // ---- reservation basis ----
    fraRsvBase = frame(p, "fraRsvBase", QStringLiteral("予約基準"), twips(5640, 2820, 4275, 900));
    // The button's index is the value stored in SYS_OPE.rsvbasef: 0 for doctors, 1 for items. The
    // load relies on this order.
    optRsvBaseF[0] = option(fraRsvBase, QStringLiteral("optRsvBaseF_0"), QStringLiteral("担当"),
                            twips(180, 300, 1425, 255));
    optRsvBaseF[1] = option(fraRsvBase, QStringLiteral("optRsvBaseF_1"), QStringLiteral("任意設定"),
                            twips(180, 540, 1425, 255));
    lblRsvStandard = label(fraRsvBase, "lblRsvStandard", QStringLiteral("任意設定文字列："),
                           twips(1860, 240, 1515, 315));
    // Set explicitly, since a child widget would otherwise take over the font of the group box.
    // The text box and button beside it get the same treatment.
    lblRsvStandard->setFont(gothic());
    txtRsvStandard = textBox(fraRsvBase, "txtRsvStandard", twips(2100, 480, 1395, 315),
                             text::CharClasses(CharClass::HalfWidth) | CharClass::FullWidth, 20);
    txtRsvStandard->setFont(gothic());
    cmdDetermine = button(fraRsvBase, "cmdDetermine", QStringLiteral("決定"), twips(3540, 480, 615, 315));
    cmdDetermine->setFont(gothic());
    // Matches the doctor option checked below. The load enables these three controls when the
    // stored basis is items.
    lblRsvStandard->setEnabled(false);
    txtRsvStandard->setEnabled(false);
    cmdDetermine->setEnabled(false);
    // A child of the panel, not of fraRsvBase, so its place is given in the panel's coordinates
    // although it belongs to the group above it.
    grdRsvBase = new widgets::Grid(p);
    grdRsvBase->setObjectName(QStringLiteral("grdRsvBase"));
    grdRsvBase->setGeometry(twips(5640, 3780, 4275, 2445));
    // A care type's or doctor's name wider than its column shows whole as a tip.
    widgets::tipClippedCells(grdCareType);
    widgets::tipClippedCells(grdRsvBase);
    cmdRsvBaseADD = button(p, "cmdRsvBaseADD", QStringLiteral("追加(&N)..."), twips(5640, 6240, 855, 375));
    cmdRsvBaseMOD = button(p, "cmdRsvBaseMOD", QStringLiteral("修正(&E)..."), twips(6480, 6240, 855, 375));
    cmdRsvBaseDEL = button(p, "cmdRsvBaseDEL", QStringLiteral("削除(&D)  "), twips(7320, 6240, 855, 375));
    cmdRsvBaseUP = button(p, "cmdRsvBaseUP", QStringLiteral("上へ(&A)↑"), twips(8160, 6240, 855, 375));
    cmdRsvBaseDOWN = button(p, "cmdRsvBaseDOWN", QStringLiteral("下へ(&Z)↓"), twips(9000, 6240, 855, 375));

    // ---- frame length ----
    fraSex = frame(p, "fraSex", QStringLiteral("予約単位"), twips(10020, 2940, 1275, 1845));
    // The order follows the stored code, which is the index plus 1: 60 minutes is 1 and 10 minutes
    // is 4. On screen it is reversed, because the tops decrease from 1320 to 340 and put 10
    // minutes uppermost.
    const char* miniCaptions[4] = {"60分", "30分", "15分", "10分"};
    const int miniTops[4] = {1320, 992, 666, 340};
    for (int i = 0; i < 4; ++i)
        optMiniTime[i] = option(fraSex, QStringLiteral("optMiniTime_%1").arg(i), QString::fromUtf8(miniCaptions[i]),
                                twips(180, miniTops[i], 855, 255));

    // ---- other windows ----
    cmdPtIDSet = button(p, "cmdPtIDSet", QStringLiteral("ID設定(&P)..."), twips(10020, 5160, 1275, 435));
    cmdSetMail = button(p, "cmdSetMail", QStringLiteral("Mail設定(&M)..."), twips(10020, 5760, 1275, 435));

    // ---- options ----
    chkInitDisp = checkBox(p, "chkInitDisp", QStringLiteral("予約受付画面を初期表示する"), twips(5640, 6960, 2715, 255),
                           8520);
    // May grow up to 11520 twips, which is one pixel short of the window's width of 11535.
    chkAppDataPrn = checkBox(p, "chkAppDataPrn", QStringLiteral("予約票印刷のデフォルトをオン"),
                             twips(8580, 6960, 2655, 255), 11520);
    fraPrnSize = frame(p, "fraPrnSize", QStringLiteral("予約票用紙サイズ"), twips(8520, 7260, 2835, 675));
    // The index is the value of SYS_OPE.prnsizef: 0 for A4, 1 for A5.
    OptPrnSizef[0] = option(fraPrnSize, QStringLiteral("OptPrnSizef_0"), QStringLiteral("A4"), twips(480, 300, 915, 240));
    OptPrnSizef[1] = option(fraPrnSize, QStringLiteral("OptPrnSizef_1"), QStringLiteral("A5"), twips(1500, 300, 915, 240));

    // ---- backup ----
    chkAutoBkup = checkBox(p, "chkAutoBkup", QStringLiteral("日次処理時にDBﾊﾞｯｸｱｯﾌﾟを行う"), twips(5640, 7440, 2835, 255),
                           8500);
    Label1 = label(p, "Label1", QStringLiteral("DBﾊﾞｯｸｱｯﾌ保存先："), twips(5640, 7920, 2400, 255));
    txtBkup = new QLineEdit(p);
    txtBkup->setObjectName(QStringLiteral("txtBkup"));
    txtBkup->setGeometry(twips(5580, 8160, 4095, 315));
    cmdBkupSet = button(p, "cmdBkupSet", QStringLiteral("参照"), twips(9720, 8160, 675, 315));

    // ---- window buttons ----
    cmdSave = button(p, "cmdSave", QStringLiteral("登録(&S)"), twips(6960, 8700, 2055, 615));
    // button() switched the default off, so it is turned on again here: Enter presses Save unless
    // the focused control uses the key itself.
    cmdSave->setDefault(true);
    cmdClose = button(p, "cmdClose", QStringLiteral("閉じる(ESC)"), twips(9300, 8700, 2055, 615));
    // Closes whatever the boxes hold: its click takes no text and stops on no refusal.
    widgets::setClosingButton(cmdClose);

    // Option groups: one selected in each.
    m_grpRsvBase = new QButtonGroup(this);
    m_grpMiniTime = new QButtonGroup(this);
    m_grpPrnSize = new QButtonGroup(this);
    // The ids are the array indexes, so the id of a group's checked button can be used directly as
    // an index. The groups also make the buttons exclusive.
    for (int i = 0; i < 2; ++i)
        m_grpRsvBase->addButton(optRsvBaseF[i], i);
    for (int i = 0; i < 4; ++i)
        m_grpMiniTime->addButton(optMiniTime[i], i);
    for (int i = 0; i < 2; ++i)
        m_grpPrnSize->addButton(OptPrnSizef[i], i);
    // As designed when the window is created: doctors, 30 minutes.
    optRsvBaseF[0]->setChecked(true);
    optMiniTime[1]->setChecked(true);
    OptPrnSizef[0]->setChecked(true);

    // The grids come last because their column widths are worked out from the sizes given above.
    PsubBuildWeekGrid();
    PsubBuildRsvBaseGrid();
    PsubBuildCareTypeGrid();
}

void frmSystem::PsubBuildWeekGrid()
{
    widgets::Grid& g = *grdWeek;
    widgets::Grid::PaintGuard guard(g);
    // Set before any cell is addressed. Rows and columns count from 1, and the headings are
    // ordinary cells of the first row because the grid's own headers are hidden.
    g.setColCount(kWeekCols);
    g.setRowCount(kWeekRows);
    g.setColHeadersVisible(false);
    g.setRowHeadersVisible(false);
    g.setFontSize(9);
    // Eight rows and thirteen columns fill the grid exactly.
    g.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    g.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    g.setRowHeight(-1, (g.height() - 2 * g.frameWidth()) / kWeekRows);
    const double widths[kWeekCols] = {3.12, 2.2, 2.2, 2.2, 2.2, 2.2, 2.2, 6.0, 2.5, 6.0, 6.0, 2.5, 6.0};
    QList<QPair<int, double>> cols;
    // Grid columns start at 1 and the arrays at 0, so column c takes entry c - 1. The heading
    // texts below follow the same rule.
    for (int c = 1; c <= kWeekCols; ++c)
        cols.append({c, widths[c - 1]});
    // Nothing is reserved, as this grid has neither scroll bars nor a row header.
    fitColumns(g, cols, 0);
    // Heading row; 午前 and 午後 stand across their start, "～" and end columns.
    const char* heads[kWeekCols] = {"", "休", "1", "2", "3", "4", "5", "午前", "", "", "午後", "", ""};
    for (int c = 1; c <= kWeekCols; ++c)
        g.setText(c, kWeekRowTitle, QString::fromUtf8(heads[c - 1]));
    // The span counts both ends: start, separator and end make three columns, and the empty
    // heading texts lie beneath the merged cell.
    g.setCellSpan(kWeekColStart1, kWeekRowTitle, kWeekColEnd1 - kWeekColStart1 + 1, 1);
    g.setCellSpan(kWeekColStart2, kWeekRowTitle, kWeekColEnd2 - kWeekColStart2 + 1, 1);
    g.setAlignment(1, kWeekRowTitle, kWeekCols, kWeekRowTitle, Qt::AlignCenter);
    g.setLocked(1, kWeekRowTitle, kWeekCols, kWeekRowTitle, true);
    // Weekday labels: Monday to Saturday, then Sunday.
    const char* days[7] = {"月", "火", "水", "木", "金", "土", "日"};
    for (int r = kWeekRowMonday; r <= kWeekRowSunday; ++r) {
        g.setText(kWeekColLabel, r, QString::fromUtf8(days[r - kWeekRowMonday]));
        g.setText(kWeekColSep1, r, QStringLiteral("～"));
        g.setText(kWeekColSep2, r, QStringLiteral("～"));
    }
    g.setAlignment(kWeekColLabel, kWeekRowMonday, kWeekColLabel, kWeekRowSunday, Qt::AlignCenter);
    g.setAlignment(kWeekColSep1, kWeekRowMonday, kWeekColSep1, kWeekRowSunday, Qt::AlignCenter);
    g.setAlignment(kWeekColSep2, kWeekRowMonday, kWeekColSep2, kWeekRowSunday, Qt::AlignCenter);
    // Labels and separators are locked because the grid as a whole is made editable below; that
    // leaves the check boxes and the four time columns to the user.
    g.setLocked(kWeekColLabel, kWeekRowMonday, kWeekColLabel, kWeekRowSunday, true);
    g.setLocked(kWeekColSep1, kWeekRowMonday, kWeekColSep1, kWeekRowSunday, true);
    g.setLocked(kWeekColSep2, kWeekRowTitle, kWeekColSep2, kWeekRowSunday, true);
    // The closed box and the five week boxes are adjacent, so one range covers them. Their state
    // is held as the text "0" or "1", and they start unchecked.
    g.setCellType(kWeekColClosed, kWeekRowMonday, kWeekColWeek5, kWeekRowSunday, widgets::CellType::CheckBox);
    g.setBlockText(kWeekColClosed, kWeekRowMonday, kWeekColWeek5, kWeekRowSunday, QStringLiteral("0"));
    for (int c : {int(kWeekColStart1), int(kWeekColEnd1), int(kWeekColStart2), int(kWeekColEnd2)}) {
        // Text cells: what is typed goes through the grid's entry check
        // (PfncTakeWeekTime), which reads it as a time or refuses it; a
        // refusal is told (never dropped without a word).
        g.setCellType(c, kWeekRowMonday, c, kWeekRowSunday, widgets::CellType::Text);
        g.setAlignment(c, kWeekRowMonday, c, kWeekRowSunday, Qt::AlignCenter);
    }
    g.setBackColor(1, kWeekRowTitle, kWeekCols, kWeekRowTitle, QColor(0xC0, 0xC0, 0xC0));
    g.setBackColor(kWeekColLabel, kWeekRowMonday, kWeekColLabel, kWeekRowSunday, QColor(0xC0, 0xC0, 0xC0));
    g.setEditable(true);
    g.setSelectMode(widgets::SelectMode::Cell);
}

void frmSystem::PsubBuildRsvBaseGrid()
{
    widgets::Grid& g = *grdRsvBase;
    widgets::Grid::PaintGuard guard(g);
    g.setColCount(kRbCols);
    // Room for the heading and one entry, until the load sets the count from SYS_OPE.maxdrnum.
    g.setRowCount(kRbRowFirst);
    g.setColHeadersVisible(false);
    g.setRowHeadersVisible(false);
    g.setFontSize(9);
    g.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    g.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The scroll bar is always shown, so its width is reserved from the start. The hidden columns
    // are left out of the sharing.
    fitColumns(g, {{kRbColId, 4}, {kRbColName, 21.5}, {kRbColDouji, 7.5}}, scrollBarExtent(g));
    // The hidden columns carry data with their row: the display number, a mark that is "0" when
    // freshly read, and the count index that frmDrRegist writes.
    g.setColHidden(kRbColDispNo, true);
    g.setColHidden(kRbColChg, true);
    g.setColHidden(kRbColCount, true);
    g.setText(kRbColId, kRbRowTitle, QStringLiteral("ID"));
    g.setText(kRbColName, kRbRowTitle, QStringLiteral("担当"));
    g.setText(kRbColDouji, kRbRowTitle, QStringLiteral("同時人数"));
    g.setAlignment(1, kRbRowTitle, kRbCols, kRbRowTitle, Qt::AlignCenter);
    g.setBackColor(1, kRbRowTitle, kRbCols, kRbRowTitle, QColor(0xC0, 0xC0, 0xC0));
    g.setAlignment(kRbColId, -1, kRbColId, -1, Qt::AlignRight | Qt::AlignVCenter);
    g.setAlignment(kRbColDouji, -1, kRbColDouji, -1, Qt::AlignCenter);
    // The -1 values stand for the whole grid. Cells are not typed into: frmDrRegist writes the
    // name and the count index from outside.
    g.setLocked(-1, -1, -1, -1, true);
    g.setSelectMode(widgets::SelectMode::Cell);
}

void frmSystem::PsubBuildCareTypeGrid()
{
    widgets::Grid& g = *grdCareType;
    widgets::Grid::PaintGuard guard(g);
    g.setColCount(kCareCols);
    // Starts without entries. Unlike the other two grids this one uses real headers, addressed as
    // row 0, so the first care type is row 1.
    g.setRowCount(0);
    g.setColHeadersVisible(true);
    g.setRowHeadersVisible(true);
    g.setFontSize(9);
    g.setText(kCareColName, 0, QStringLiteral("予約内容"));
    g.setText(kCareColTime, 0, QStringLiteral("時間(分)"));
    g.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    g.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    const int rowHeader = 30;
    // Column 0 is the row header. Its width is also taken off below, together with the scroll bar,
    // before the two visible columns share the rest.
    g.setColWidth(0, rowHeader);
    // The care type's id travels with its row, unseen.
    g.setColHidden(kCareColId, true);
    fitColumns(g, {{kCareColName, 29.75}, {kCareColTime, 6.25}}, scrollBarExtent(g) + rowHeader);
    g.setAlignment(kCareColTime, -1, kCareColTime, -1, Qt::AlignRight | Qt::AlignVCenter);
    g.setLocked(-1, -1, -1, -1, true);
    g.setSelectMode(widgets::SelectMode::Row);
}

// ------------------------------------------------------- other windows ----

frmSystem::Children& frmSystem::children()
{
    // One table for every settings window, created at the first call. An entry holds the function
    // that opens a child window; an empty one leaves the matching button disabled.
    static Children table;
    return table;
}

void frmSystem::PsubSetOtherWindows()
{
    const Children& c = children();
    // The holiday window is also barred while this window is read-only; the mail and ID windows
    // depend on nothing but being supplied. m_readOnly can change at a load, so PsubSetReadOnly
    // calls this again.
    cmdWeek->setEnabled(bool(c.frmHoliday) && !m_readOnly);
    cmdSetMail->setEnabled(bool(c.frmMlSet));
    cmdPtIDSet->setEnabled(bool(c.frmPtIDset));
}

void frmSystem::openModal(QWidget* parent)
{
    // The window lives on the stack for the length of exec(), which blocks until closeEvent lets
    // the dialog end. It is filled before it is shown.
    frmSystem dlg(parent);
    dlg.Form_Load();
    dlg.exec();
}

void frmSystem::openFirstSetup()
{
    // Created on the heap without a parent, because the function returns as soon as the window is
    // shown. WA_DeleteOnClose frees it when it closes.
    auto* dlg = new frmSystem();
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setFirstSetup(true);
    dlg->setModal(false);
    // Loaded after the first-setup flag is set and before the window appears.
    dlg->Form_Load();
    dlg->show();
}

// ---------------------------------------------------------------- load ----

void frmSystem::Form_Load()
{
    // Nothing can be saved until a fill has completed: a window whose load
    // stopped half way (a Null count or weekday) would save what it lacks.
    cmdSave->setEnabled(false);
    try {
        {
            RecordsetPtr rs = systemui::openRead(
                QStringLiteral("SELECT SYS_OPE.* From SYS_OPE ORDER BY SYS_OPE.dentname;"));
            // Kept for the closing check: 0 here and 1 in the database at closing means that the
            // first set-up was saved while this window was open.
            PVlngInitfAtLoad = static_cast<qint32>(systemui::needInt(rs, "Initf"));
            GfncCloseRecordset(rs);
        }
        // -1 stands for no cell yet. The doctor list starts at row 2, the first row below its
        // heading.
        PVintWeekRow = -1;
        PVintWeekCol = -1;
        PVintCareRow = -1;
        PVintCareCol = -1;
        PVintRsvBaseRow = 2;
        PVintRsvBaseCol = 1;
        // Must be ready before fncBlnSetDate, because PsubFillRsvBase looks up the count texts
        // here by rsvmax - 1.
        for (int i = 0; i < 9; ++i)
            PVstrDouji[i] = QStringLiteral("%1人").arg(i + 1);
        // The tenth text is empty, so a doctor whose rsvmax is 10 shows a blank count.
        PVstrDouji[9].clear();
        {
            // The cursor starts on Monday's closed box; a placement by the
            // program is no user move, so nothing is remembered yet.
            QScopedValueRollback<bool> quiet(m_programMove, true);
            grdWeek->setActiveCell(kWeekColClosed, kWeekRowMonday);
            // Makes sure the first entry row exists before the cursor is put on it; a grid that
            // already has more rows keeps them.
            grdRsvBase->setRowCount(std::max(grdRsvBase->rowCount(), int(kRbRowFirst)));
            grdRsvBase->setActiveCell(kRbColId, kRbRowFirst);
        }
        // The result is not needed here: a failed fill has logged its error and left Save
        // disabled.
        fncBlnSetDate();
    } catch (const std::exception& e) {
        systemui::logError("3600", "frmSystem.Form_Load", e);
    }
}

int frmSystem::fncBlnSetDate()
{
    // Save stays off unless this fill completes (step 5 turns it on again).
    cmdSave->setEnabled(false);
    // Without a snapshot closeEvent has nothing to compare, so after a failed load the window does
    // not ask about changes on that account.
    m_loadedInput.reset();
    PsubClearCollided();
    try {
        // 1. The settings row.
        bool itemMode = false;
        {
            RecordsetPtr rs = systemui::openRead(QStringLiteral("SELECT SYS_OPE.* FROM SYS_OPE;"));
            if (rs->eof())
                throw std::runtime_error("SYS_OPE has no row");
            // A Null text column shows as an empty box. The numeric columns go through needInt
            // instead, where a Null stops the load.
            auto text = [&](const char* column) {
                return GfncNzDef(rs->value(QString::fromLatin1(column)), QString()).toString();
            };
            widgets::setStoredText(txtKnjName, text("dentname"));
            widgets::setStoredText(txtKnaName, text("Dentkana"));
            PsubSetLoadedPost(text("Dentpost"));
            txtDentAdd->setText(text("Dentadd"));
            txtDentTel->setText(text("Denttel"));
            txtDentFax->setText(text("Dentfax"));
            // The row count below is derived from this number, so a negative one stops the load
            // first.
            PVlngMaxDrNum = static_cast<qint32>(systemui::needInt(rs, "maxdrnum"));
            if (PVlngMaxDrNum < 0)
                throw std::runtime_error("SYS_OPE.maxdrnum is negative");
            // One row per permitted entry plus the heading: a maxdrnum of 5 makes 6 rows.
            // PsubFillRsvBase adds rows if more entries are stored.
            grdRsvBase->setRowCount(PVlngMaxDrNum + 1);
            chkLearn->setChecked(systemui::needInt(rs, "carelearn") != 0);
            chkInitDisp->setChecked(systemui::needInt(rs, "initdispf") != 0);
            chkAppDataPrn->setChecked(systemui::needInt(rs, "defprnf") != 0);
            // Checked before it is used as an index into the two paper-size buttons.
            const qint64 prnsize = systemui::needInt(rs, "prnsizef");
            if (prnsize < 0 || prnsize > 1)
                throw std::runtime_error("SYS_OPE.prnsizef out of range");
            OptPrnSizef[prnsize]->setChecked(true);
            txtBkup->setText(text("BkupDir"));
            chkAutoBkup->setChecked(systemui::needInt(rs, "autobkupf") != 0);
            // The stored code runs from 1 to 4 and the buttons from 0 to 3: code 2 checks button
            // 1, 30 minutes. A value outside the range would index past the array.
            const qint64 minitime = systemui::needInt(rs, "minitime");
            if (minitime < 1 || minitime > 4)
                throw std::runtime_error("SYS_OPE.minitime out of range");
            optMiniTime[minitime - 1]->setChecked(true);
            const qint64 rsvbase = systemui::needInt(rs, "rsvbasef");
            if (rsvbase < 0 || rsvbase > 1)
                throw std::runtime_error("SYS_OPE.rsvbasef out of range");
            optRsvBaseF[rsvbase]->setChecked(true);
            // Remembered for step 2, which runs after this recordset is closed.
            itemMode = rsvbase == 1;
            if (!itemMode) {
                PVlngChairNum = 1;
            } else {
                // The word and the chair number are required in item mode alone; with doctors a
                // Null in them does not stop the load.
                if (rs->isNull(QStringLiteral("rsvstdstr")))
                    throw std::runtime_error("SYS_OPE.rsvstdstr is Null");
                txtRsvStandard->setText(rs->text(QStringLiteral("rsvstdstr")));
                PVlngChairNum = static_cast<qint32>(systemui::needInt(rs, "chairnum"));
            }
            GfncCloseRecordset(rs);
        }

        // 2. The doctor or item list.
        {
            widgets::Grid::PaintGuard guard(*grdRsvBase);
            // Clears from the first entry down and leaves the heading. PsubFillRsvBase writes as
            // many rows as there are records, so old texts would otherwise remain below them.
            grdRsvBase->clearText(kRbColId, kRbRowFirst, -1, -1);
            grdRsvBase->setText(kRbColName, kRbRowTitle,
                                itemMode ? txtRsvStandard->text() : QStringLiteral("担当"));
            // Enabled for the fill; step 5 turns the grid off again if the window becomes
            // read-only.
            grdRsvBase->setEnabled(true);
            lblRsvStandard->setEnabled(itemMode);
            txtRsvStandard->setEnabled(itemMode);
            cmdDetermine->setEnabled(itemMode);
            PsubFillRsvBase(itemMode, false);
        }

        // 3. The weekly pattern: day 1 (Sunday) is the last row.
        {
            widgets::Grid::PaintGuard guard(*grdWeek);
            RecordsetPtr rs = systemui::openRead(QStringLiteral("SELECT WEEK.* From WEEK ORDER BY WEEK.day;"));
            for (; !rs->eof(); rs->moveNext()) {
                // Each weekday goes to its own row, also when a row is missing.
                const qint64 day = systemui::needInt(rs, "day");
                // A day number outside 1 to 7 has no row in the grid and is skipped without
                // stopping the load.
                if (day < 1 || day > 7)
                    continue;
                const int row = weekRowOfDay(int(day));
                bool closed = false;
                for (int w = 1; w <= 5; ++w) {
                    // The temporary byte array lives until the end of this full statement, so the
                    // pointer handed to needInt stays valid during the call.
                    const qint64 v = systemui::needInt(rs, QStringLiteral("week%1").arg(w).toLatin1().constData());
                    grdWeek->setText(kWeekColWeek1 + w - 1, row, QString::number(v));
                    // The closed box sums up the five weeks: flags 0, 0, 1, 0, 0 tick it, because
                    // one closed week is enough.
                    closed = closed || v != 0;
                }
                auto time = [&](const char* column) {
                    return GfncNzDef(rs->value(QString::fromLatin1(column)), QString()).toString();
                };
                grdWeek->setText(kWeekColStart1, row, time("start1"));
                grdWeek->setText(kWeekColEnd1, row, time("end1"));
                grdWeek->setText(kWeekColStart2, row, time("start2"));
                grdWeek->setText(kWeekColEnd2, row, time("end2"));
                grdWeek->setText(kWeekColClosed, row, closed ? QStringLiteral("1") : QStringLiteral("0"));
            }
            GfncCloseRecordset(rs);
        }

        // 4. The care types.
        {
            widgets::Grid::PaintGuard guard(*grdCareType);
            // Dropping to no rows first discards the earlier texts before the grid is sized to the
            // new records.
            grdCareType->setRowCount(0);
            RecordsetPtr rs = systemui::openRead(
                QStringLiteral("SELECT CARE_TYPE.* From CARE_TYPE ORDER BY CARE_TYPE.careid;"));
            grdCareType->setRowCount(rs->recordCount());
            // Row 0 is the header, so the records go in from row 1, ordered by careid.
            for (int r = 1; !rs->eof(); rs->moveNext(), ++r) {
                grdCareType->setText(kCareColName, r, GfncNzDef(rs->value(QStringLiteral("carename")), QString()).toString());
                grdCareType->setText(kCareColTime, r, GfncNzDef(rs->value(QStringLiteral("caretime")), QString()).toString());
                grdCareType->setText(kCareColId, r, GfncNzDef(rs->value(QStringLiteral("careid")), QString()).toString());
            }
            GfncCloseRecordset(rs);
        }

        // 5. Read-only while the outside reception is active.
        {
            // No row: the outside reception is not used.
            RecordsetPtr rs = systemui::openRead(GfncAtrsvInitSql(QStringLiteral("*")));
            // eof() is tested before the value is read. No row and a Null status both mean not
            // active; a status of 1 makes the window read-only.
            const bool active = !rs->eof() && GfncNzDef(rs->value(QStringLiteral("status")), 0).toInt() == 1;
            GfncCloseRecordset(rs);
            PsubSetReadOnly(active);
            // PsubSetReadOnly switches the list buttons off but not on; for an editable window,
            // placing the cursor and these checks follow. They are left out when read-only so that
            // the buttons stay off.
            if (!active) {
                cmdRsvBaseActiveCel(kRbColId, kRbRowFirst);
                PfncChkDrEdBtn(kRbRowFirst);
                PfncChkCareTypeBtn(1);
            }
        }

        // 6. Filling the postal code is no typing.
        PVblnPostChg = false;
        // Taken last, when every control has its loaded value, and with the same PfncReadInput
        // that closeEvent uses, so the later comparison is like with like.
        m_loadedInput = std::make_shared<settingsave::SystemInput>(PfncReadInput());
        // Adds the keys read along with the names, looked up by the trimmed id just as
        // PsubFillRsvBase stored them. Rows without an id are passed over.
        for (settingsave::ListRow& r : m_loadedInput->list)
            if (r.drid.isValid() && !r.drid.isNull())
                r.key = m_shownKeys.value(r.drid.toString().trimmed());
        // -1 reports a completed fill and 0, below, one that stopped.
        return -1;
    } catch (const std::exception& e) {
        // Whatever was filled so far stays visible, but Save is off unless step 5 had already
        // enabled it.
        systemui::logError("3619", "frmSystem.fncBlnSetDate", e);
        return 0;
    }
}

void frmSystem::PsubSetLoadedPost(const QString& stored)
{
    // A stored code in another spelling ("1600023") is shown in the mask's
    // form; one the mask cannot show is kept as stored unless the box is
    // edited.
    m_loadedPost = stored;
    txtDentPost->setText(GfncPostStoredForm(stored));
    // Read back from the box instead of reusing the text passed in, as the mask decides what is
    // shown. An unedited box can thus be recognised by comparing with exactly these two values.
    m_shownPost = txtDentPost->text();
    m_shownPostValue = txtDentPost->value();
}

// Fills the list from DOCTOR in display order, for doctors and items alike. It overwrites the rows
// it has records for and leaves the others as they are, so the load clears the list beforehand.
// `keepCountEmpty` matters in item mode alone, where it leaves the count column unwritten.
void frmSystem::PsubFillRsvBase(bool itemMode, bool keepCountEmpty)
{
    // Each entry is read with its key (common/identity.h).
    RecordsetPtr rs = systemui::openRead(
        QStringLiteral("SELECT DOCTOR.* From DOCTOR Where DOCTOR.drid <> ? ORDER BY DOCTOR.dispno;"), {9999});
    // The key of each entry, read with its name: what the save tells it by.
    m_shownKeys.clear();
    // Stored entries beyond maxdrnum stay in the list (the save then asks for
    // fewer) instead of silently dropping out of it.
    if (rs->recordCount() + 1 > grdRsvBase->rowCount())
        grdRsvBase->setRowCount(rs->recordCount() + 1);
    // Read after the list may have grown, so that the loop reaches the rows just added.
    const int last = grdRsvBase->rowCount();
    for (int row = kRbRowFirst; !rs->eof() && row <= last; rs->moveNext(), ++row) {
        grdRsvBase->setText(kRbColName, row, GfncNzDef(rs->value(QStringLiteral("drname")), QString()).toString());
        if (itemMode) {
            // An item shows "1人" and, unless the caller wants the column left alone, has count
            // index 0.
            grdRsvBase->setText(kRbColDouji, row, PVstrDouji[0]);
            if (!keepCountEmpty)
                grdRsvBase->setText(kRbColCount, row, QStringLiteral("0"));
        } else {
            const qint64 rsvmax = systemui::needInt(rs, "rsvmax");
            // The texts have ten entries, and rsvmax - 1 is the index into them. An rsvmax of 3
            // shows "3人" and stores "2"; 0 or 11 would fall outside the array and stops the load.
            if (rsvmax < 1 || rsvmax > 10)
                throw std::runtime_error("DOCTOR.rsvmax out of range");
            grdRsvBase->setText(kRbColDouji, row, PVstrDouji[rsvmax - 1]);
            grdRsvBase->setText(kRbColCount, row, QString::number(rsvmax - 1));
        }
        grdRsvBase->setText(kRbColDispNo, row, GfncNzDef(rs->value(QStringLiteral("dispno")), QString()).toString());
        grdRsvBase->setText(kRbColChg, row, QStringLiteral("0"));
        grdRsvBase->setText(kRbColId, row, GfncNzDef(rs->value(QStringLiteral("drid")), QString()).toString());
        // A table without this column leaves the map empty, and lookups then give an empty key.
        // The id is trimmed here because it is trimmed again at the lookup.
        if (rs->hasField(QStringLiteral("drkey")))
            m_shownKeys.insert(GfncNzDef(rs->value(QStringLiteral("drid")), QString()).toString().trimmed(),
                               GfncNzDef(rs->value(QStringLiteral("drkey")), QString()).toString());
    }
    GfncCloseRecordset(rs);
}

void frmSystem::PsubSetReadOnly(bool readOnly)
{
    // Stored first, because PsubSetOtherWindows at the end reads it to decide on the holiday
    // button.
    m_readOnly = readOnly;
    const bool on = !readOnly;
    // These controls follow the flag both ways, Save included, which is how a completed load gets
    // Save back. Controls not listed, such as the backup and print options, keep their state.
    for (QWidget* w : std::initializer_list<QWidget*>{
             txtKnjName, txtKnaName, txtDentPost, txtDentAdd, txtDentTel, txtDentFax, grdWeek,
             optMiniTime[0], optMiniTime[1], optMiniTime[2], optMiniTime[3], grdCareType, optRsvBaseF[0],
             optRsvBaseF[1], grdRsvBase, cmdSave, chkLearn})
        w->setEnabled(on);
    // The list buttons are switched off here but not on, so leaving read-only does not enable them
    // by itself.
    if (readOnly) {
        for (QWidget* w : std::initializer_list<QWidget*>{
                 cmdRsvBaseADD, cmdRsvBaseMOD, cmdRsvBaseDEL, cmdRsvBaseUP, cmdRsvBaseDOWN, cmdCareTypeADD,
                 cmdCareTypeMOD, cmdCareTypeDEL, cmdCareTypeUP, cmdCareTypeDOWN})
            w->setEnabled(false);
    }
    PsubSetOtherWindows();
}

// ------------------------------------------------------------- closing ----

void frmSystem::cmdClose_Click()
{
    try {
        // Sends a close event, so the questions in closeEvent apply to the button as well.
        close();
    } catch (const std::exception& e) {
        systemui::logError("3604", "frmSystem.cmdClose_Click", e);
    }
}

// Qt calls this for Esc. QDialog's own version would end the dialog without a close event and so
// pass by the question about unsaved changes.
void frmSystem::reject()
{
    // Esc and every other way of cancelling the window go through the closing check.
    close();
}

void frmSystem::closeEvent(QCloseEvent* e)
{
    // Whichever way the window closes, the typed text is taken first (a time
    // still in the week grid's editor, the postal code), no refusal told; a
    // text a box refused stays in it and counts as a change that closing
    // discards. A change not saved is asked about (message 38): No keeps the
    // window open with every edit, a refused text included.
    const bool refusedLeft = !widgets::takeEntriesBeforeClose(this);
    // The order of the tests matters: a read-only window does not ask, the snapshot is tested
    // before it is dereferenced, and the message comes last so that it appears when there is
    // something to lose. A refused text is reason enough even without a snapshot.
    if (!m_readOnly && (refusedLeft || (m_loadedInput && PfncReadInput() != *m_loadedInput))
        && GfncDlg(kTitle, 38) == msgbox::No) {
        // Ignoring the event keeps the window open, and Form_Unload is not run.
        e->ignore();
        return;
    }
    bool cancel = false;
    // Runs once the user has agreed to lose any changes. It looks at what is stored, not at the
    // boxes, and may still hold the window open.
    Form_Unload(cancel);
    if (cancel) {
        e->ignore();
        return;
    }
    // The base class's done() is called below instead of reject(), which is overridden to call
    // close() and would lead back into this handler.
    e->accept();
    // Ends exec() of a modal show; a modeless window just hides.
    QDialog::done(QDialog::Rejected);
}

// Judges the stored settings and sets Cancel if the window has to stay. Settings found incomplete
// hold the window when the first set-up is unfinished, or when the doctors are missing and the
// user answers OK; otherwise it may close.
void frmSystem::Form_Unload(bool& Cancel)
{
    // Override cursors stack up in Qt, so each way out of this function has to restore this one,
    // the early returns included.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        // 2. Complete needs the clinic's names.
        RecordsetPtr rs = systemui::openRead(QStringLiteral("SELECT SYS_OPE.* From SYS_OPE ORDER BY SYS_OPE.dentname;"));
        if (rs->eof())
            throw std::runtime_error("SYS_OPE has no row");
        bool complete = !rs->isNull(QStringLiteral("dentname")) && !rs->isNull(QStringLiteral("Dentkana"));
        // The flag as it is now, to be compared with PVlngInitfAtLoad, the value when the window
        // was loaded. It and the next two values are taken before the recordset is closed.
        const qint64 initf = rs->integer(QStringLiteral("Initf"), 0);
        const QVariant rsvbase = rs->value(QStringLiteral("rsvbasef"));
        const bool chairNull = rs->isNull(QStringLiteral("chairnum"));
        GfncCloseRecordset(rs);

        // 3. Doctors or items.
        if (!rsvbase.isNull() && rsvbase.toInt() == 1) {
            // With items there is no list to check: the stored chair number is what has to be
            // present.
            if (chairNull)
                complete = false;
        } else if (!rsvbase.isNull() && rsvbase.toInt() == 0) {
            // With doctors, one entry that has both an id and a simultaneous count is enough.
            RecordsetPtr dr = systemui::openRead(QStringLiteral(
                "SELECT DOCTOR.* From DOCTOR Where DOCTOR.drid Is Not Null And DOCTOR.rsvmax Is Not Null "
                "ORDER BY DOCTOR.drid;"));
            const bool none = dr->eof();
            GfncCloseRecordset(dr);
            if (none) {
                complete = false;
                // A window that cannot save (outside reception active) does
                // not keep the user in it.
                if (PVlngInitfAtLoad == 1 && !m_readOnly
                    && GfncDlg(kTitle, 4, {QStringLiteral("担当")}) == msgbox::OK) {
                    // Reached when the set-up was already complete at load and the user answers
                    // the message about the missing doctor with OK. Any other answer goes on to
                    // the remaining checks.
                    Cancel = true;
                    QApplication::restoreOverrideCursor();
                    return;
                }
            }
        }

        // 4. Every weekday open in some week needs hours.
        RecordsetPtr wk = systemui::openRead(QStringLiteral("SELECT WEEK.* From WEEK ORDER BY WEEK.day;"));
        for (; !wk->eof(); wk->moveNext()) {
            // A week flag of 0 means open, and a Null counts as 0. Flags 1, 1, 0, 1, 1 leave the
            // third week open, so the day needs hours; a day with five flags of 1 does not.
            bool openSomeWeek = false;
            for (int w = 1; w <= 5; ++w)
                openSomeWeek = openSomeWeek || GfncNzDef(wk->value(QStringLiteral("week%1").arg(w)), 0).toInt() == 0;
            bool noHours = true;
            // One filled time among the four is enough for the day to count as having hours.
            for (const char* column : {"start1", "end1", "start2", "end2"})
                noHours = noHours && GfncHoldsNothing(wk->value(QLatin1String(column)));
            if (openSomeWeek && noHours)
                complete = false;
        }
        GfncCloseRecordset(wk);

        // Incomplete settings matter below only if the first set-up was unfinished at load;
        // otherwise the window closes in spite of them.
        if (complete) {
            // 5. The first set-up has just been saved: the main window takes over.
            if (initf == 1 && PVlngInitfAtLoad == 0) {
                // Lives on after this function and frees itself when closed. It is loaded before
                // it is shown, so it appears filled.
                auto* main = new frmMain();
                main->setAttribute(Qt::WA_DeleteOnClose);
                main->Form_Load();
                main->show();
            }
        } else if (PVlngInitfAtLoad == 0) {
            // 6. An unfinished first set-up: end the program or stay.
            if (GfncDlg(kTitle, 17) == msgbox::Yes) {
                QApplication::restoreOverrideCursor();
                // The order counts: the work registered for the program's end runs while the
                // database is still connected, then the connection is closed, and the exit is
                // requested last. Cancel stays false, so this window closes too.
                ProgramEnd::runBeforeClose();
                GfncDbDisconnect();
                ProgramEnd::request(0);
                return;
            }
            // The user chose to go on with the set-up, so the window stays open.
            Cancel = true;
        }
    } catch (const std::exception& e) {
        // An error during the checks does not set Cancel, so a failing database does not lock the
        // user into the window.
        systemui::logError("3601", "frmSystem.Form_Unload", e);
    }
    // The common way out, reached after an exception as well.
    QApplication::restoreOverrideCursor();
}

// ------------------------------------------------------- other windows ----

void frmSystem::cmdWeek_Click()
{
    try {
        // Tested again although the button is disabled without an entry, since calling an empty
        // function object would throw. The child window receives this window to work with.
        if (const auto& open = children().frmHoliday)
            open(*this);
    } catch (const std::exception& e) {
        systemui::logError("3603", "frmSystem.cmdWeek_Click", e);
    }
}

void frmSystem::cmdSetMail_Click()
{
    // Does nothing when no mail window has been supplied.
    if (const auto& open = children().frmMlSet)
        open(*this);
}

void frmSystem::cmdPtIDSet_Click()
{
    // The same pattern as for the mail window: without a supplied function the click has no
    // effect.
    if (const auto& open = children().frmPtIDset)
        open(*this);
}

void frmSystem::cmdBkupSet_Click()
{
    // The present path is handed over with the call, and the returned one takes its place in the
    // box. This click changes the box alone, not the stored setting.
    txtBkup->setText(GfncBrowseFolder(this, QStringLiteral("フォルダを指定してください"), txtBkup->text()));
}
