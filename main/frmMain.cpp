#include "main/frmMain.h"
#include "reservation/rsvCutKeep.h"

#include "mail/mdlReCall.h"

#include "common/clock.h"
#include "common/mdlCOM.h"
#include "common/mdlDB.h"
#include "common/mdlGlobal.h"
#include "common/mdlMemo.h"
#include "common/mdlUtility.h"
#include "common/programend.h"
#include "windows/childwindows.h"
#include "common/errortext.h"
#include "main/frmSplash.h"
#include "main/runState.h"
#include "memo/memobox.h"
#include "common/pictures.h"
#include "platform/text/characters.h"
#include "platform/widgets/datebox.h"
#include "platform/widgets/grid.h"
#include "platform/widgets/wholetext.h"

#include "platform/widgets/layout.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>

#include <cstdio>

namespace {

using widgets::gothic;
using widgets::twips;

constexpr int kTimerInterval = 10000;

QFrame* panel3D(QWidget* parent, const char* name, const QRect& rect)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QString::fromLatin1(name));
    frame->setFrameShape(QFrame::Panel);
    frame->setFrameShadow(QFrame::Raised);
    frame->setLineWidth(2);
    frame->setGeometry(rect);
    return frame;
}

QPushButton* button3D(QWidget* parent, const char* name, const QString& caption, const QRect& rect)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFont(gothic(9));
    button->setGeometry(rect);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

QLabel* label(QWidget* parent, const char* name, const QString& text, const QRect& rect, const QFont& font)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(rect);
    l->setFont(font);
    return l;
}

} // namespace

frmMain::frmMain(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                          | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(kCaption);
    // 11985 x 10425 twips.
    resize(799, 695);
    QFont windowFont(QStringLiteral("ＭＳ Ｐ明朝"));
    windowFont.setPointSizeF(9);
    setFont(windowFont);

    PsubCreateControls();

    tmrClock = new QTimer(this);
    tmrClock->setObjectName(QStringLiteral("tmrClock"));
    tmrClock->setInterval(kTimerInterval);
    tmrDaily = new QTimer(this);
    tmrDaily->setObjectName(QStringLiteral("tmrDaily"));
    tmrDaily->setInterval(kTimerInterval);
    connect(tmrClock, &QTimer::timeout, this, &frmMain::tmrUpdateTime_Timer);

    connect(cmdF2, &QPushButton::clicked, this, &frmMain::cmdF2_Click);
    connect(cmdF3, &QPushButton::clicked, this, &frmMain::cmdF3_Click);
    connect(cmdF11, &QPushButton::clicked, this, &frmMain::cmdF11_Click);
    connect(cmdF12, &QPushButton::clicked, this, &frmMain::cmdF12_Click);
    connect(cmdDrSch, &QPushButton::clicked, this, &frmMain::cmdDrSch_Click);
    connect(cmdReCall, &QPushButton::clicked, this, &frmMain::cmdReCall_Click);

    // cmdF12 is the window's cancel button: Esc presses it.
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    esc->setObjectName(QStringLiteral("escCancel"));
    esc->setContext(Qt::WindowShortcut);
    connect(esc, &QShortcut::activated, cmdF12, &QPushButton::click);

    PsubWireDay();
    PsubWireGrid();
    PsubWireRaiin();
    m_daily = std::make_unique<DailyClosing>(*this, DailyClosingProfile::mainWindow());
    PsubWireDaily();
    PsubWireBackup();
    PsubWireMemo();
    PsubWirePrint();
    PsubSetLauncherButtons();

    // Key preview: the window sees every key pressed in it first.
    qApp->installEventFilter(this);
}

frmMain::~frmMain()
{
    qApp->removeEventFilter(this);
}

void frmMain::PsubCreateControls()
{
    SSPanel1 = panel3D(this, "SSPanel1", rect());

    SSPanel2 = panel3D(SSPanel1, "SSPanel2", twips(180, 120, 3195, 855));
    Image2 = new QLabel(SSPanel2);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setFrameShape(QFrame::Box);
    Image2->setAlignment(Qt::AlignCenter);
    Image2->setGeometry(SSPanel2->rect().adjusted(3, 3, -3, -3));
    Image2->setAutoFillBackground(true);
    QPalette white = Image2->palette();
    white.setColor(QPalette::Window, Qt::white);
    Image2->setPalette(white);
    Image2->setPixmap(GfncDesignedLogo(Image2->contentsRect().size()));

    SSPanel16 = panel3D(SSPanel1, "SSPanel16", twips(3420, 120, 4695, 855));
    cboDispYmd = new widgets::DateBox(SSPanel16);
    cboDispYmd->setObjectName(QStringLiteral("cboDispYmd"));
    cboDispYmd->setGeometry(twips(240, 60, 3285, 360));
    cboDispYmd->setFont(gothic(9.75));
    cmdToday = button3D(SSPanel16, "cmdToday", QStringLiteral("今日(&T)"), twips(3660, 60, 855, 375));
    lblCover = label(SSPanel16, "lblCover", QStringLiteral("　　　担当："), twips(120, 540, 1035, 225), gothic(9.75, true));
    lblCover->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    cboDispDoctor = new QComboBox(SSPanel16);
    cboDispDoctor->setObjectName(QStringLiteral("cboDispDoctor"));
    cboDispDoctor->setGeometry(twips(1200, 480, 1755, 315));
    cboDispDoctor->setFont(gothic(9.75));
    cmdDrSch = button3D(SSPanel16, "cmdDrSch", QStringLiteral("ｽｹｼﾞｭｰﾙ(&J)"), twips(3240, 480, 1275, 315));

    QFont dentFont(QStringLiteral("ＭＳ Ｐ明朝"));
    dentFont.setPointSize(20);
    sspDentname = label(SSPanel1, "sspDentname", QStringLiteral("デンタルクリニック"), twips(8160, 120, 3615, 855),
                        dentFont);
    sspDentname->setFrameShape(QFrame::Panel);
    sspDentname->setFrameShadow(QFrame::Raised);
    sspDentname->setLineWidth(2);
    sspDentname->setAlignment(Qt::AlignCenter);

    Label1 = label(SSPanel1, "Label1", QStringLiteral("現在の時刻："), twips(9000, 1260, 1290, 225), gothic(9.75, true));
    QFont serif(QStringLiteral("MS Serif"));
    serif.setPointSize(12);
    serif.setBold(true);
    pnlTime = label(SSPanel1, "pnlTime", QStringLiteral("15:57"), twips(10320, 1200, 1335, 315), serif);
    pnlTime->setFrameShape(QFrame::Panel);
    pnlTime->setFrameShadow(QFrame::Sunken);
    pnlTime->setAlignment(Qt::AlignCenter);

    grdRsvStat = new widgets::Grid(SSPanel1);
    grdRsvStat->setObjectName(QStringLiteral("grdRsvStat"));
    grdRsvStat->setGeometry(twips(240, 1020, 7935, 9195));

    cmdRaiin = button3D(SSPanel1, "cmdRaiin", QStringLiteral("受付／取消(&R)"), twips(8400, 1680, 3345, 555));
    cmdDaily = button3D(SSPanel1, "cmdDaily", QStringLiteral("日次処理(&N)"), twips(8400, 2340, 3345, 555));
    cmdReCall = button3D(SSPanel1, "cmdReCall", QStringLiteral("メール配信(&H)..."), twips(8400, 3000, 3345, 555));
    {
        QPixmap mail;
        if (mail.load(GfncPicturePath(QStringLiteral("mail.png"))))
            cmdReCall->setIcon(QIcon(mail));
    }
    cmdBkup = button3D(SSPanel1, "cmdBkup", QStringLiteral("DBﾊﾞｯｸｱｯﾌﾟ(&D)"), twips(8400, 3660, 3345, 555));
    cmdPrt = button3D(SSPanel1, "cmdPrt", QStringLiteral("予定印刷(&P)..."), twips(8400, 4320, 3345, 555));
    cmdF11 = button3D(SSPanel1, "cmdF11", QStringLiteral("基本設定(&S)..."), twips(8400, 4980, 3345, 555));
    cmdF2 = button3D(SSPanel1, "cmdF2", QStringLiteral("患者情報(&I)..."), twips(8400, 5640, 3345, 555));
    cmdF3 = button3D(SSPanel1, "cmdF3", QStringLiteral("予約受付(&A)..."), twips(8400, 6300, 3345, 555));

    txtMemo = new QPlainTextEdit(SSPanel1);
    txtMemo->setObjectName(QStringLiteral("txtMemo"));
    txtMemo->setGeometry(twips(8400, 7140, 3375, 1815));
    QFont memoFont(QStringLiteral("ＭＳ Ｐ明朝"));
    memoFont.setPointSizeF(9);
    txtMemo->setFont(memoFont);

    cmdMemoColor = button3D(SSPanel1, "cmdMemoColor", QStringLiteral("背景色(&B)"), twips(8400, 9000, 855, 375));
    cmdMemoFont = button3D(SSPanel1, "cmdMemoFont", QStringLiteral("ﾌｫﾝﾄ(&F)"), twips(9240, 9000, 855, 375));
    cmdMemoPrt = button3D(SSPanel1, "cmdMemoPrt", QStringLiteral("印刷(&M)"), twips(10080, 9000, 855, 375));
    cmdMemoClr = button3D(SSPanel1, "cmdMemoClr", QStringLiteral("ｸﾘｱ(&C)"), twips(10920, 9000, 855, 375));
    cmdF12 = button3D(SSPanel1, "cmdF12", QStringLiteral("終了(ESC)"), twips(8400, 9540, 3345, 675));

    lblStatColor1 = label(SSPanel1, "lblStatColor1", QString(), twips(2160, 10200, 855, 195), gothic(9));
    lblStatColor1->hide();
    lblStatColor2 = label(SSPanel1, "lblStatColor2", QString(), twips(3060, 10200, 855, 195), gothic(9));
    lblStatColor2->hide();
}

void frmMain::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The background panel fills the window; nothing else moves.
    SSPanel1->setGeometry(rect());
}

void frmMain::PsubLogError(const char* code, const char* name, const std::exception& e)
{
    GfncErrLog(QString::fromLatin1(code), QString::fromLatin1(name), 1, {GfncErrText(e)});
}

void frmMain::PsubSetLauncherButtons()
{
    const ChildWindows& w = childWindows();
    cmdF3->setEnabled(bool(w.frmRsvRcpt));
    cmdF2->setEnabled(bool(w.frmPtInfo));
    cmdF11->setEnabled(bool(w.frmSystem));
    cmdReCall->setEnabled(bool(w.frmRcMain));
    if (!w.frmDrInfoCal)
        cmdDrSch->setEnabled(false);
}

// ---------------------------------------------------------------------------
// Load
// ---------------------------------------------------------------------------

void frmMain::Form_Load()
{
    try {
        // The two timers are enabled as designed and run from the load on.
        tmrClock->start();
        tmrDaily->start();

        // 1. The clock shows the time (day-follow is still off).
        tmrUpdateTime_Timer();

        // 2. Centred horizontally at the top of the screen.
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect avail = screen->availableGeometry();
            move(avail.x() + (avail.width() - width()) / 2, avail.y());
        }

        // 3. Hand-over globals and window state.
        gblnPtRgstFromRsv = true;
        gblnDrInfoCalFromMain = false;
        glngRsvSpredSize = 100;
        PVblnLoaded = false;
        PVblnDayFollow = true;
        mCmdFlg.clear();

        // 4. Today is shown.
        PVdteToday = Clock::today();
        PsubSetShownDay(PVdteToday);

        // 5.-7. The bounds of the date box and its holiday marks.
        PsubSetMinDay(fncGetRsvMinDay());
        if (PfncSetMaxDay() != -1)
            return;
        if (PfncSetHolidayMarks() != -1)
            return;

        // 8. The settings.
        if (GfncGetSysOpe(PVsysOpe, gadoCn) != -1)
            return;

        // Records of sent mails that this machine kept while the database was
        // away are written first, so that no other desk mails those patients
        // again; what cannot be written yet stays for the send-out window.
        GfncRecordKept();
        GfncTellKeptAside();
        // Bookings that ended desks held cut: put back into their frames, or
        // named and kept for the book.
        GfncPutBackKeptCuts();

        // 9. Mode 2: its caption, wording and logo.
        if (PVsysOpe.modef == 2) {
            setWindowTitle(kCaptionMode2);
            cmdF2->setText(QStringLiteral("お客様情報"));
            // A logo that cannot be read is logged (once, also after the
            // start-up window) and left out; the load goes on.
            Image2->setPixmap(GfncLoadLogo(kModeTwoLogo, Image2->contentsRect().size(), QStringLiteral("2202"),
                                           QStringLiteral("frmMain.Form_Load")));
        }

        // 10. Doctor or item wording.
        PsubSetRsvBase();

        // 11.-12. The doctor list.
        GfncSetDrCombo(cboDispDoctor);
        PVblnLoaded = true;

        // 13.-17. Grid, buttons, memo, clinic name, tips.
        fncRedrawRsvStat();
        fncEnabledRaiin();
        fncEnabledDaily();
        fncEnabledDrSch();
        loadMemoOfShownDay();
        PsubSetDentName(PVsysOpe.dentname);
        PsubSetGridTips();

        // 18. The reservation book at start: opened at once, before the window
        // is visible; the opener shows the window once the book is closed.
        if (PVsysOpe.initdispf == 1) {
            PsubUnloadSplash();
            smnRsvRcpt_Click();
        }
    } catch (const std::exception& e) {
        PsubLogError("2202", "frmMain.Form_Load", e);
    }
}

void frmMain::PsubSetRsvBase()
{
    if (PVsysOpe.rsvbasef == 0) {
        cmdDrSch->setVisible(true);
        widgets::setStoredText(lblCover, QStringLiteral("担当"));
    } else if (PVsysOpe.rsvbasef == 1) {
        cmdDrSch->setVisible(false);
        // The clinic's word: where the caption cannot show it whole, its start
        // and the whole word as the tip.
        widgets::setStoredText(lblCover, PVsysOpe.rsvstdstr);
    }
}

void frmMain::PsubSetGridTips()
{
    // Floating tips after one second, white on pure blue.
    QFont font(QStringLiteral("ＭＳ ゴシック"));
    font.setPointSize(11);
    font.setBold(true);
    font.setItalic(true);
    grdRsvStat->setTipsEnabled(true);
    grdRsvStat->setTipDelay(1000);
    grdRsvStat->setTipFont(font);
    grdRsvStat->setTipColors(QColor(0, 0, 255), QColor(255, 255, 255));
}

void frmMain::PsubUnloadSplash()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* splash = qobject_cast<frmSplash*>(w))
            splash->hide();
    }
}

// ---------------------------------------------------------------------------
// Keys and unload
// ---------------------------------------------------------------------------

void frmMain::Form_KeyDown(int& KeyCode, int Shift)
{
    Q_UNUSED(Shift);
    try {
        // No function key is bound in this window; F8 and F10 are swallowed.
        if (KeyCode == Qt::Key_F8 || KeyCode == Qt::Key_F10)
            KeyCode = 0;
    } catch (const std::exception& e) {
        PsubLogError("2200", "frmMain.Form_KeyDown", e);
    }
}

bool frmMain::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // Esc while a list or a calendar of this window is open is the open
    // one's: it closes it and goes no further, so the window's Esc (終了)
    // neither acts nor asks. Taken before any widget sees the key, as a list
    // closes itself while the key is offered to it.
    if (type == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        const QWidget* popup = QApplication::activePopupWidget();
        if (popup && popup->parentWidget() && popup->parentWidget()->window() == this) {
            event->accept();
            return true;
        }
    }
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride)
        && watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == this) {
        auto* key = static_cast<QKeyEvent*>(event);
        int code = key->key();
        if (type == QEvent::KeyPress)
            Form_KeyDown(code, int(key->modifiers()));
        else if (code == Qt::Key_F8 || code == Qt::Key_F10)
            code = 0;
        if (code == 0) {
            // Accepting the override keeps any shortcut from taking the key;
            // the press and release then stop here.
            event->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void frmMain::closeEvent(QCloseEvent* event)
{
    if (m_closed) {
        event->accept();
        return;
    }
    int Cancel = 0;
    Form_Unload(Cancel);
    if (Cancel) {
        event->ignore();
        return;
    }
    m_closed = true;
    tmrClock->stop();
    tmrDaily->stop();
    // The close has decided about the exit record; no later end writes it.
    GsubForgetRunning();
    event->accept();
}

void frmMain::Form_Unload(int& Cancel)
{
    RecordsetPtr rs;
    try {
        // 1. The settings row, to record the orderly exit.
        const int opened = GfncOpenRecordset(rs, QStringLiteral("SELECT * FROM SYS_OPE"), 1, 2, gadoCn);
        if (opened != -1) {
            // Without the settings row the exit cannot be recorded; the window
            // closes without asking. A busy or lost database is said, not
            // passed over.
            if (opened == kBusy)
                GfncErrLog(QStringLiteral("2204"), QStringLiteral("frmMain.Form_Unload"), 1,
                           {QStringLiteral("データベースが使用中か接続が切れているため、終了を記録できませんでした。")});
            ProgramEnd::runBeforeClose();
            GfncDbDisconnect();
            return;
        }

        // 2. Ask.
        const int answer = GfncDlg(QStringLiteral("Morvel"), 5);
        if (answer == 7) {
            // 3. No: everything stays as it was.
            GfncCloseRecordset(rs);
            fncCmdFlgDown(kCmdEnd);
            Cancel = 1;
            return;
        }
        if (answer == 6) {
            // 4. Yes: the exit is recorded and the memo of the shown day saved.
            GsubRecordExit(rs);
            if (saveMemoOfShownDay() == kMemoTooLong) {
                // The memo, merged with another desk's, is longer than it can
                // be stored (the box said so): the window stays open, with the
                // typed text, for the desk to shorten it.
                fncCmdFlgDown(kCmdEnd);
                Cancel = 1;
                return;
            }
            ProgramEnd::runBeforeClose();
            GfncDbDisconnect();
            return;
        }
        // 5. No answer: the window closes without writing anything.
        GfncCloseRecordset(rs);
        ProgramEnd::runBeforeClose();
        GfncDbDisconnect();
    } catch (const std::exception& e) {
        PsubLogError("2204", "frmMain.Form_Unload", e);
    }
}

void frmMain::Form_EndUnattended()
{
    msgbox::setNobodyThere(true);
    if (m_closed)
        return;
    m_closed = true;
    tmrClock->stop();
    tmrDaily->stop();
    if (!gadoCn || !gadoCn->isOpen())
        return;
    ProgramEnd::runBeforeClose();
    try {
        // The exit, as the answer Yes records it.
        RecordsetPtr rs;
        if (GfncOpenRecordset(rs, QStringLiteral("SELECT * FROM SYS_OPE"), 1, 2, gadoCn) == -1)
            GsubRecordExit(rs);
    } catch (const std::exception& e) {
        PsubLogError("2209", "frmMain.Form_EndUnattended", e);
    }
    try {
        // The memo of the shown day; what cannot be stored is not lost.
        if (saveMemoOfShownDay() != -1)
            PsubLogUnstoredMemo();
    } catch (const std::exception& e) {
        PsubLogError("2209", "frmMain.Form_EndUnattended", e);
        PsubLogUnstoredMemo();
    }
    GfncDbDisconnect();
}

bool frmMain::PfncEnding() const
{
    return m_closed || ProgramEnd::requested();
}

void frmMain::PsubLogUnstoredMemo()
{
    const QString text = memoBox->content().memo;
    // Nothing left to save when the program quits, whatever happens here.
    memoBox->setUnchanged();
    if (text.isEmpty())
        return;
    const QDate day = memoBox->day().isValid() ? memoBox->day() : PfncShownDay();
    const QString what = QStringLiteral("メモ（%1、%2文字）を登録できなかったため、全文をプログラムのログ（標準エラー出力）に書き出しました。")
                             .arg(day.isValid() ? GfncMemoKey(day) : QStringLiteral("日付なし"))
                             .arg(GfncMemoLength(text));
    const QByteArray log = (what + QStringLiteral("\n----- メモ ここから -----\n") + text
                            + QStringLiteral("\n----- メモ ここまで -----\n"))
                               .toUtf8();
    std::fwrite(log.constData(), 1, size_t(log.size()), stderr);
    std::fflush(stderr);
    GfncErrLogQuiet(QStringLiteral("2209"), QStringLiteral("frmMain.Form_EndUnattended"), what);
}

// ---------------------------------------------------------------------------
// Command guard
// ---------------------------------------------------------------------------

bool frmMain::fncCmdFlgUp(qint16 intCmd)
{
    try {
        if (!mCmdFlg.isEmpty())
            return false;
        mCmdFlg.append(intCmd);
        return true;
    } catch (const std::exception& e) {
        PsubLogError("4007", "frmMain.fncCmdFlgUp", e);
        return false;
    }
}

bool frmMain::fncCmdFlgDown(qint16 intCmd)
{
    try {
        mCmdFlg.removeAll(intCmd);
        return true;
    } catch (const std::exception& e) {
        PsubLogError("4008", "frmMain.fncCmdFlgDown", e);
        return false;
    }
}

bool frmMain::PfncCmdFlgIs(qint16 intCmd) const
{
    return !mCmdFlg.isEmpty() && mCmdFlg.first() == intCmd;
}

// ---------------------------------------------------------------------------
// Commands
// ---------------------------------------------------------------------------

void frmMain::smnPtInfo_Click()
{
    try {
        PfncRunGuarded(kCmdPtInfo, [this] {
            if (const auto& open = childWindows().frmPtInfo)
                open(*this);
        });
    } catch (const std::exception& e) {
        PsubLogError("2205", "frmMain.smnPtInfo_Click", e);
    }
}

void frmMain::smnRsvRcpt_Click()
{
    try {
        PfncRunGuarded(kCmdRsvRcpt, [this] { fncCmdRsvRcpt(); });
    } catch (const std::exception& e) {
        PsubLogError("2206", "frmMain.smnRsvRcpt_Click", e);
    }
}

void frmMain::smnSystem_Click()
{
    try {
        PfncRunGuarded(kCmdSystem, [this] { fncCmdSystem(); });
    } catch (const std::exception& e) {
        PsubLogError("2213", "frmMain.smnSystem_Click", e);
    }
}

void frmMain::smnEnd_Click()
{
    try {
        // The code stays held while the window closes: a confirmed close ends
        // the program. A close refused, whatever refused it (the question
        // answered No, the memo that cannot be stored, a failure), gives the
        // code back, so that every command works again.
        fncCmdFlgUp(kCmdEnd);
        if (PfncCmdFlgIs(kCmdEnd) && !close())
            fncCmdFlgDown(kCmdEnd);
    } catch (const std::exception& e) {
        PsubLogError("2208", "frmMain.smnEnd_Click", e);
    }
}

void frmMain::cmdDrSch_Click()
{
    try {
        PfncRunGuarded(kCmdDrInfoCal, [this] { fncCmdDrInfoCal(); });
    } catch (const std::exception& e) {
        PsubLogError("2225", "frmMain.cmdDrSch_Click", e);
    }
}

void frmMain::cmdReCall_Click()
{
    try {
        if (const auto& open = childWindows().frmRcMain)
            open(*this);
    } catch (const std::exception& e) {
        PsubLogError("2247", "frmMain.cmdReCall_Click", e);
    }
}

void frmMain::cmdF2_Click()
{
    try {
        smnPtInfo_Click();
    } catch (const std::exception& e) {
        PsubLogError("2245", "frmMain.cmdF2_Click", e);
    }
}

void frmMain::cmdF3_Click()
{
    try {
        smnRsvRcpt_Click();
    } catch (const std::exception& e) {
        PsubLogError("2246", "frmMain.cmdF3_Click", e);
    }
}

void frmMain::cmdF11_Click()
{
    try {
        smnSystem_Click();
    } catch (const std::exception& e) {
        PsubLogError("2254", "frmMain.cmdF11_Click", e);
    }
}

void frmMain::cmdF12_Click()
{
    try {
        smnEnd_Click();
    } catch (const std::exception& e) {
        PsubLogError("2255", "frmMain.cmdF12_Click", e);
    }
}

// ---------------------------------------------------------------------------
// Launchers
// ---------------------------------------------------------------------------

bool frmMain::fncCmdRsvRcpt()
{
    const auto& open = childWindows().frmRsvRcpt;
    if (!open)
        return false;
    bool result = false;
    try {
        // The book runs its own closing: the main window's stops meanwhile, and
        // the shown day does not follow a change of day under the book.
        tmrDaily->stop();
        PVblnDayFollow = false;
        open(*this);
        // The program is ending: the end takes it from here.
        if (PfncEnding())
            return false;
        PVblnDayFollow = true;
        tmrUpdateTime_Timer();
        if (fncRedrawRsvStat() == -1) {
            loadMemoOfShownDay();
            result = true;
        }
    } catch (const std::exception& e) {
        PsubLogError("2297", "frmMain.fncCmdRsvRcpt", e);
        result = false;
    }
    if (!PfncEnding())
        tmrDaily->start();
    PVblnDayFollow = true;
    return result;
}

bool frmMain::fncCmdSystem()
{
    const auto& open = childWindows().frmSystem;
    if (!open)
        return false;
    bool result = false;
    try {
        PVblnDayFollow = false;
        gblnSettingChanged = false;
        open(*this);
        if (PfncEnding())
            return false;
        PVblnDayFollow = true;
        if (!gblnSettingChanged) {
            tmrUpdateTime_Timer();
            result = true;
        } else if (GfncGetSysOpe(PVsysOpe, gadoCn) == -1) {
            GfncSetDrCombo(cboDispDoctor);
            PsubSetRsvBase();
            PsubSetDentName(PVsysOpe.dentname);
            if (PfncSetMaxDay() == -1) {
                PsubSetMinDay(fncGetRsvMinDay());
                const QDate today = Clock::today();
                const QDate shown = PfncShownDay();
                const QString shownText = shown.isValid() ? shown.toString(QStringLiteral("yyyy/MM/dd")) : QString();
                if (shownText < today.toString(QStringLiteral("yyyy/MM/dd")))
                    PsubSetShownDay(today);
                if (today != PVdteToday)
                    tmrUpdateTime_Timer();
                else
                    fncRedrawRsvStat();
                PfncSetHolidayMarks();
                result = true;
            }
        }
    } catch (const std::exception& e) {
        PsubLogError("2298", "frmMain.fncCmdSystem", e);
        result = false;
    }
    PVblnDayFollow = true;
    return result;
}

bool frmMain::fncCmdDrInfoCal()
{
    const auto& open = childWindows().frmDrInfoCal;
    if (!open)
        return false;
    bool result = false;
    try {
        // All doctors, or none to choose from: there is no calendar to show.
        const int drid = PfncSelectedDrId();
        if (drid == 9999 || drid < 0)
            return false;
        PVblnDayFollow = false;
        const QDate shown = PfncShownDay();
        gdteDrInfoCalDate = shown.isValid() ? shown : Clock::today();
        gblnDrInfoCalFromMain = true;
        open(*this);
        gblnDrInfoCalFromMain = false;
        if (PfncEnding())
            return false;
        PVblnDayFollow = true;
        if (Clock::today() != PVdteToday)
            tmrUpdateTime_Timer();
        else
            fncRedrawRsvStat();
        result = true;
    } catch (const std::exception& e) {
        PsubLogError("2299", "frmMain.fncCmdDrInfoCal", e);
        result = false;
    }
    // The calendar takes its doctor from the reservation book again.
    gblnDrInfoCalFromMain = false;
    PVblnDayFollow = true;
    return result;
}
