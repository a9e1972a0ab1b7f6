// The reservation book: layout, load, first activation, the closing (by
// button, close box and the deferred self-close), the clock and the clinic
// name.

#include "reservation/frmRsvRcpt.h"

#include "common/clock.h"
#include "common/mdlCOM.h"
#include "common/mdlGlobal.h"
#include "common/mdlDayType.h"
#include "common/errortext.h"
#include "main/frmMain.h"
#include "common/pictures.h"
#include "common/programend.h"
#include "platform/text/characters.h"
#include "platform/text/codepage.h"
#include "platform/widgets/datebox.h"
#include "platform/widgets/grid.h"
#include "platform/widgets/wholetext.h"
#include "platform/widgets/units.h"
#include "reservation/rsvCutKeep.h"
#include "reservation/rsvDb.h"

#include "platform/widgets/layout.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QShortcut>
#include <QTimer>

#include <utility>

namespace {

using widgets::gothic;
using widgets::twips;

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

QLabel* label(QWidget* parent, const char* name, const QString& text, const QRect& rect)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(rect);
    l->setFont(gothic(9));
    return l;
}

// A label whose background and text colours carry a legend colour.
void colourLabel(QLabel* l, const QColor& back, const QColor& fore)
{
    l->setAutoFillBackground(true);
    QPalette p = l->palette();
    p.setColor(QPalette::Window, back);
    p.setColor(QPalette::WindowText, fore);
    l->setPalette(p);
}

QLabel* legendPanel(QWidget* parent, const char* name, const QString& caption, int left, const QColor& back)
{
    QLabel* l = label(parent, name, caption, twips(left, 480, 795, 255));
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Raised);
    l->setAlignment(Qt::AlignCenter);
    colourLabel(l, back, QApplication::palette().color(QPalette::ButtonText));
    return l;
}

QLineEdit* textBox(QWidget* parent, const char* name, const QRect& rect)
{
    auto* t = new QLineEdit(parent);
    t->setObjectName(QString::fromLatin1(name));
    t->setGeometry(rect);
    t->setFont(gothic(9.75));
    return t;
}

// The grid's design at 100 %: twips and points.
constexpr double kDesignRowHeight = 255;
constexpr double kDesignHeadRowHeight = 345;
constexpr double kDesignTimeColWidth = 735;
constexpr double kDesignColWidth = 1935;
constexpr double kDesignFontSize = 9;

QPointer<frmRsvRcpt> g_current;

} // namespace

frmRsvRcpt* frmRsvRcpt::current()
{
    return g_current.data();
}

frmRsvRcpt::frmRsvRcpt(frmMain* main, QWidget* parent)
    : QDialog(parent ? parent : static_cast<QWidget*>(main),
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                  | Qt::MSWindowsFixedSizeDialogHint)
    , m_main(main)
{
    setObjectName(QStringLiteral("frmRsvRcpt"));
    setWindowTitle(QStringLiteral("予約受付"));
    setModal(true);
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    setPalette(p);

    PsubCreateControls();

    auto timer = [this](const char* name, int ms) {
        auto* t = new QTimer(this);
        t->setObjectName(QString::fromLatin1(name));
        t->setInterval(ms);
        return t;
    };
    tmrReserv = timer("tmrReserv", 20000);
    tmrSystemDisp = timer("tmrSystemDisp", 1000);
    tmrUnloadTrigger = timer("tmrUnloadTrigger", 1000);
    tmrUpdateTime = timer("tmrUpdateTime", 10000);
    tmrDaily = timer("tmrDaily", 10000);

    connect(cmdClose, &QPushButton::clicked, this, [this] {
        if (PfncCloseAsked())
            cmdClose_Click();
    });
    connect(tmrUnloadTrigger, &QTimer::timeout, this, &frmRsvRcpt::tmrUnloadTrigger_Timer);
    connect(tmrUpdateTime, &QTimer::timeout, this, &frmRsvRcpt::tmrUpdateTime_Timer);

    m_daily = std::make_unique<DailyClosing>(*this, DailyClosingProfile::reservationBook());
    PsubWireNav();
    PsubWirePaint();
    PsubWireTimers();
    PsubWirePatient();
    PsubWireBooking();
    PsubWirePrint();
}

frmRsvRcpt::~frmRsvRcpt()
{
    // Destroyed without an unload (a test's window, an opener's failure): the
    // recordsets and the zoom are handed back all the same.
    if (!m_unloaded && m_loadRun)
        Form_Unload();
}

void frmRsvRcpt::PsubCreateControls()
{
    SSPanel2 = new QFrame(this);
    SSPanel2->setObjectName(QStringLiteral("SSPanel2"));
    SSPanel2->setFrameShape(QFrame::Panel);
    SSPanel2->setFrameShadow(QFrame::Raised);
    SSPanel2->setLineWidth(2);
    SSPanel2->setGeometry(twips(360, 120, 3195, 855));
    SSPanel2->setAutoFillBackground(true);   // the 3D panels are opaque over the background labels
    Image2 = new QLabel(SSPanel2);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setAlignment(Qt::AlignCenter);
    Image2->setGeometry(SSPanel2->rect().adjusted(3, 3, -3, -3));
    Image2->setPixmap(GfncDesignedLogo(Image2->size()));

    // The patient area.
    Picture1 = new QFrame(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setGeometry(twips(3600, 120, 7575, 855));
    Picture1->setFrameShape(QFrame::Box);
    Picture1->setAutoFillBackground(true);
    {
        QPalette pp = Picture1->palette();
        pp.setColor(QPalette::Window, QColor(0xCA, 0xDF, 0xDE));
        Picture1->setPalette(pp);
    }
    lblPtid = label(Picture1, "lblPtid", QStringLiteral("ID："), twips(60, 90, 375, 255));
    txtPtid = textBox(Picture1, "txtPtid", twips(420, 60, 1095, 315));
    lblKnjname = label(Picture1, "lblKnjname", QStringLiteral("氏名(漢字)："), twips(1560, 90, 1035, 255));
    txtKnjname = textBox(Picture1, "txtKnjname", twips(2580, 60, 1695, 315));
    lblknaname = label(Picture1, "lblknaname", QStringLiteral("氏名(ｶﾅ)："), twips(4320, 90, 915, 255));
    txtknaname = textBox(Picture1, "txtknaname", twips(5220, 60, 1335, 315));
    cmdPtClr = button3D(Picture1, "cmdPtClr", QStringLiteral("ｸﾘｱ(&C)"), twips(6600, 60, 915, 315));
    cmdPtInfo = button3D(Picture1, "cmdPtInfo", QStringLiteral("登録/修正(&E)..."), twips(6000, 480, 1515, 315));
    txtPatientDrId = textBox(Picture1, "txtPatientDrId", twips(0, 0, 300, 255));
    txtPatientDrId->hide();
    for (QWidget* w : {static_cast<QWidget*>(txtPtid), static_cast<QWidget*>(txtKnjname),
                       static_cast<QWidget*>(txtknaname), static_cast<QWidget*>(cmdPtClr),
                       static_cast<QWidget*>(cmdPtInfo)})
        w->setEnabled(false);

    const QColor buttonFace = QApplication::palette().color(QPalette::Button);
    lblStat2 = legendPanel(Picture1, "lblStat2", QStringLiteral("予約可"), 120, QColor(255, 255, 255));
    lblStat3 = legendPanel(Picture1, "lblStat3", QStringLiteral("変更可"), 915, QColor(128, 255, 255));
    lblUketuke = legendPanel(Picture1, "lblUketuke", QStringLiteral("受付済"), 1710, QColor(159, 184, 217));
    lblStat1 = legendPanel(Picture1, "lblStat1", QStringLiteral("休み"), 2505, buttonFace);
    lblStat4 = legendPanel(Picture1, "lblStat4", QStringLiteral("変更不可"), 3300, QColor(192, 255, 255));
    lblStat5 = legendPanel(Picture1, "lblStat5", QStringLiteral("候補時間"), 4095, QColor(248, 248, 177));

    sspDentname = label(this, "sspDentname", QString(), twips(11280, 120, 3675, 855));
    QFont dentFont(QStringLiteral("ＭＳ Ｐ明朝"));
    dentFont.setPointSize(20);
    sspDentname->setFont(dentFont);
    sspDentname->setFrameShape(QFrame::Panel);
    sspDentname->setFrameShadow(QFrame::Raised);
    sspDentname->setLineWidth(2);
    sspDentname->setAlignment(Qt::AlignCenter);
    sspDentname->setAutoFillBackground(true);

    cmdPrivWeek = button3D(this, "cmdPrivWeek", QStringLiteral("<<"), twips(360, 1080, 495, 315));
    cmdPrivYmd = button3D(this, "cmdPrivYmd", QStringLiteral("<"), twips(840, 1080, 495, 315));
    cboSymd = new widgets::DateBox(this);
    cboSymd->setObjectName(QStringLiteral("cboSymd"));
    cboSymd->setGeometry(twips(1440, 1080, 3210, 315));
    cboSymd->setFont(gothic(9.75));
    cmdToday = button3D(this, "cmdToday", QStringLiteral("今日(&T)"), twips(4680, 1080, 795, 315));
    lblDrName = label(this, "lblDrName", QStringLiteral("       担当"), twips(5520, 1140, 945, 255));
    cboDoctor = new QComboBox(this);
    cboDoctor->setObjectName(QStringLiteral("cboDoctor"));
    cboDoctor->setGeometry(twips(6480, 1080, 1755, 315));
    cboDoctor->setFont(gothic(9.75));
    lblSpredSize = label(this, "lblSpredSize", QStringLiteral("表示"), twips(8280, 1140, 435, 255));
    cboSpredSize = new QComboBox(this);
    cboSpredSize->setObjectName(QStringLiteral("cboSpredSize"));
    cboSpredSize->setGeometry(twips(8760, 1080, 795, 315));
    cboSpredSize->setFont(gothic(9.75));
    cboSpredSize->setEditable(true);
    cboSpredSize->setInsertPolicy(QComboBox::NoInsert);
    cboSpredSize->addItems({QStringLiteral("100%"), QStringLiteral("75%"), QStringLiteral("50%"),
                            QStringLiteral("25%")});
    cboSpredSize->setEditText(QStringLiteral("100%"));
    // "100%" fits the box's narrow width only with a slim arrow and no text margins.
    cboSpredSize->setStyleSheet(QStringLiteral("QComboBox { padding: 0px 0px 0px 1px; } QComboBox::drop-down { width: 13px; }"));
    cboSpredSize->lineEdit()->setTextMargins(0, 0, 0, 0);
    // Digits and a percent sign only: a zoom that is no number cannot be typed.
    cboSpredSize->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}%?")),
                                                               cboSpredSize));
    Label2 = label(this, "Label2", QStringLiteral("現在の時刻："), twips(9720, 1140, 1095, 255));
    pnlTime = label(this, "pnlTime", QString(), twips(10800, 1080, 1095, 315));
    pnlTime->setFrameShape(QFrame::Panel);
    pnlTime->setFrameShadow(QFrame::Sunken);
    pnlTime->setAlignment(Qt::AlignCenter);
    pnlTime->setAutoFillBackground(true);
    cmdRsvSrch = button3D(this, "cmdRsvSrch", QStringLiteral("予約検索(&F)..."), twips(12180, 1020, 1515, 375));
    cmdNextYmd = button3D(this, "cmdNextYmd", QStringLiteral(">"), twips(13980, 1080, 495, 315));
    cmdNextWeek = button3D(this, "cmdNextWeek", QStringLiteral(">>"), twips(14460, 1080, 495, 315));

    // Behind the grid: the drop target of a drag, and a frame.
    lblRsvStat = label(this, "lblRsvStat", QString(), twips(300, 480, 14355, 9015));
    colourLabel(lblRsvStat, QColor(0x9C, 0xCD, 0xF5), Qt::black);
    lblRsvStat->setWordWrap(true);
    Label1 = label(this, "Label1", QString(), twips(360, 480, 14235, 7965));
    Label1->setFrameShape(QFrame::Box);
    colourLabel(Label1, QColor(0xEB, 0xD8, 0xCB), Qt::black);
    // Both lie under every other control: the strip of the date, doctor and
    // zoom row shows their colours, the grid and the strip cover the rest.
    Label1->lower();
    lblRsvStat->lower();

    grdRsvWeek = new widgets::Grid(this);
    grdRsvWeek->setObjectName(QStringLiteral("grdRsvWeek"));
    grdRsvWeek->setGeometry(twips(360, 1440, 14595, 8265));
    grdRsvWeek->setFont(gothic(kDesignFontSize));
    grdRsvWeek->setColHeadersVisible(false);
    grdRsvWeek->setRowHeadersVisible(false);
    grdRsvWeek->setGridLinesVisible(false);
    grdRsvWeek->setColCount(8);
    grdRsvWeek->setRowCount(2);
    grdRsvWeek->setColWidthTwips(1, kDesignTimeColWidth);
    grdRsvWeek->setColWidthTwips(-1, kDesignColWidth);
    grdRsvWeek->setColWidthTwips(1, kDesignTimeColWidth);
    grdRsvWeek->setRowHeightTwips(-1, kDesignRowHeight);
    grdRsvWeek->setRowHeightTwips(1, kDesignHeadRowHeight);
    grdRsvWeek->setFrozenRows(1);
    grdRsvWeek->setFrozenCols(1);

    grdMemo = new widgets::Grid(this);
    grdMemo->setObjectName(QStringLiteral("grdMemo"));
    grdMemo->setGeometry(twips(360, 9660, 14595, 285));
    grdMemo->setFont(gothic(kDesignFontSize));
    grdMemo->setColHeadersVisible(false);
    grdMemo->setRowHeadersVisible(false);
    grdMemo->setColCount(8);
    grdMemo->setRowCount(1);
    grdMemo->setRowHeightTwips(1, 270);
    grdMemo->setColWidthTwips(-1, kDesignColWidth);
    grdMemo->setColWidthTwips(1, kDesignTimeColWidth);
    grdMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grdMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grdMemo->setText(1, 1, QStringLiteral("メモ"));
    grdMemo->setLocked(1, 1, true);

    cmdPrivWeek2 = button3D(this, "cmdPrivWeek2", QStringLiteral("<<"), twips(360, 10020, 495, 315));
    cmdPrivYmd2 = button3D(this, "cmdPrivYmd2", QStringLiteral("<"), twips(840, 10020, 495, 315));
    cmdDaily = button3D(this, "cmdDaily", kCaptionDaily, twips(1620, 10020, 1815, 555));
    cmdReCall = button3D(this, "cmdReCall", QStringLiteral("メール配信(&C)..."), twips(3540, 10020, 1815, 555));
    cmdSetBasic = button3D(this, "cmdSetBasic", QStringLiteral("基本設定(&S)..."), twips(5460, 10020, 1815, 555));
    cmdPatient = button3D(this, "cmdPatient", QStringLiteral("患者情報(&I)..."), twips(7380, 10020, 1815, 555));
    cmdRsvWeekPrt = button3D(this, "cmdRsvWeekPrt", QStringLiteral("状況印刷(&P)..."), twips(9300, 10020, 1815, 555));
    cmdClose = button3D(this, "cmdClose", QStringLiteral("閉じる(ESC)"), twips(11580, 10020, 2055, 555));
    cmdNextYmd2 = button3D(this, "cmdNextYmd2", QStringLiteral(">"), twips(13980, 10020, 495, 315));
    cmdNextWeek2 = button3D(this, "cmdNextWeek2", QStringLiteral(">>"), twips(14460, 10020, 495, 315));

    TxtDragDrop = textBox(this, "TxtDragDrop", twips(0, 180, 1155, 270));
    TxtDragDrop->hide();
    lblTitleYColor = label(this, "lblTitleYColor", QString(), twips(0, 0, 100, 100));
    colourLabel(lblTitleYColor, QColor(253, 235, 219), QApplication::palette().color(QPalette::ButtonText));
    lblTitleYColor->hide();
    lblOverTimeColor = label(this, "lblOverTimeColor", QString(), twips(0, 0, 100, 100));
    colourLabel(lblOverTimeColor, QColor(224, 224, 224), QColor(0, 0, 0));
    {
        QFont f = lblOverTimeColor->font();
        f.setPointSizeF(11.25);
        f.setBold(true);
        lblOverTimeColor->setFont(f);
    }
    lblOverTimeColor->hide();

    // The grid's popup menu (its entries belong to booking).
    mnu_rsv = new QMenu(QStringLiteral("予約"), this);
    mnu_rsv->setObjectName(QStringLiteral("mnu_rsv"));

    // Off until the load has found the windows they open.
    for (QPushButton* b : {cmdRsvSrch, cmdReCall, cmdSetBasic, cmdPatient, cmdRsvWeekPrt})
        b->setEnabled(false);
}

void frmRsvRcpt::PsubLogError(const char* code, const char* name, const std::exception& e)
{
    GfncErrLog(QString::fromLatin1(code), QStringLiteral("frmRsvRcpt.") + QString::fromLatin1(name), 1,
               {GfncErrText(e)});
}

QColor frmRsvRcpt::PfncBackColor(const QWidget* w) const
{
    return w->palette().color(QPalette::Window);
}

QColor frmRsvRcpt::PfncForeColor(const QWidget* w) const
{
    return w->palette().color(QPalette::WindowText);
}

// ---------------------------------------------------------------------------
// Load and activation
// ---------------------------------------------------------------------------

int frmRsvRcpt::exec()
{
    if (!m_loadRun)
        Form_Load();
    if (m_unloaded)
        return QDialog::Rejected;
    m_inExec = true;
    const int result = QDialog::exec();
    m_inExec = false;
    // However the modal loop ended, the window is unloaded now.
    if (!m_unloaded)
        PsubUnload();
    return result;
}

void frmRsvRcpt::Form_Load()
{
    if (m_loadRun)
        return;
    m_loadRun = true;
    g_current = this;
    // The timers enabled at design run from the load on, and the clock.
    tmrReserv->start();
    tmrSystemDisp->start();
    tmrDaily->start();
    tmrUpdateTime->start();

    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        // 1. State.
        PVblnReload = false;
        PVblnLoaded = false;
        PVblnClosing = false;
        PVblnFirstActivate = true;
        PVlngRsvSpredSize = glngRsvSpredSize;

        // 3. Centred horizontally on the screen; vertically by the main
        // window's height, from the top of the screen.
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect avail = screen->availableGeometry();
            const int mainHeight = m_main ? m_main->frameGeometry().height() : avail.height();
            move(avail.x() + (avail.width() - width()) / 2, avail.y() + qMax(0, (mainHeight - height()) / 2));
        }

        // 4. The grid's metrics at 100 %, as designed.
        PVudtGridBase.dblColWidth = widgets::pixelsToTwips(grdRsvWeek->colWidth(2));
        PVudtGridBase.dblRowHeight = widgets::pixelsToTwips(grdRsvWeek->rowHeight(2));
        PVudtGridBase.dblHeadRowHeight = widgets::pixelsToTwips(grdRsvWeek->rowHeight(1));
        PVudtGridBase.dblTimeColWidth = widgets::pixelsToTwips(grdRsvWeek->colWidth(1));
        PVudtGridBase.dblFontSize = grdRsvWeek->font().pointSizeF();
        PVudtGridZoom = PVudtGridBase;

        // 5. The copy buffer.
        PVudtRsvClip = QList<RsvCellRec>(2);
        PVblnClipCut = false;

        // 6. The doctor list; without it the book closes.
        if (fncSetDrLst() != -1) {
            QApplication::restoreOverrideCursor();
            cmdClose_Click();
            return;
        }
        // 7.
        PVblnAllDr = false;

        // 8. The settings.
        if (RsvDb::fncDBGetSysOpe(PVsysOpe) != -1) {
            QApplication::restoreOverrideCursor();
            return;
        }
        // 9.
        PVlngMaxRsv = PVsysOpe.maxrsv;

        // 10. Mode 2.
        if (PVsysOpe.modef == 2) {
            cmdPatient->setText(QStringLiteral("お客様情報"));
            try {
                Image2->setPixmap(GfncLoadPicture(kModeTwoLogo)
                                      .scaled(Image2->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
            } catch (const std::exception& e) {
                PsubLogError("3313", "Form_Load", e);
            }
        }

        // 11. The clock and a second reading of the settings.
        tmrUpdateTime_Timer();
        try {
            RsvDb::fncDBGetSysOpe(PVsysOpe);
        } catch (const std::exception& e) {
            PsubLogError("3914", "tmrUpdateTime_Timer", e);
        }

        // 12.
        txtPatientDrId->setText(QStringLiteral("0"));

        // 13. The start date: today, within today + maxrsv days. Setting it
        // runs the change handling (its rebuild does nothing yet).
        const QDate today = Clock::today();
        cboSymd->setMinDate(today);
        cboSymd->setMaxDate(today.addDays(PVlngMaxRsv));
        if (cboSymd->date() == today)
            cboSymd_Change();
        else
            cboSymd->setDate(today);
        PVdteCurDay = cboSymd->date();
        PVdteSymd = PVdteCurDay;

        // 14. No frames for today or later: the book closes itself.
        QString strLastYmd;
        if (RsvDb::fncDBReservGetLastYmd(strLastYmd) == -1) {
            const QDate last = QDate::fromString(strLastYmd, QStringLiteral("yyyy/MM/dd"));
            if (last.isValid() && today > last) {
                fncFormUnload();
                QApplication::restoreOverrideCursor();
                return;
            }
        }

        // 15. Holiday marks of the calendar.
        GfncSetHoliday(*cboSymd, cboSymd->date());

        // 16. Tips of the grid: floating after one second, white on pure blue.
        QFont tipFont(QStringLiteral("ＭＳ ゴシック"));
        tipFont.setPointSize(11);
        tipFont.setBold(true);
        tipFont.setItalic(true);
        grdRsvWeek->setTipsEnabled(true);
        grdRsvWeek->setTipDelay(1000);
        grdRsvWeek->setTipFont(tipFont);
        grdRsvWeek->setTipColors(QColor(0, 0, 255), QColor(255, 255, 255));

        // 17. Item wording.
        if (PVsysOpe.rsvbasef == 1)
            widgets::setStoredText(lblDrName, PVsysOpe.rsvstdstr);
        // 18.
        cboDoctor->setToolTip(QString());
        // 19.
        PsubSetDentName(PVsysOpe.dentname);
        // 20. Today's closing state, from the main window.
        const QString mainCaption = m_main ? m_main->cmdDaily->text() : kCaptionDaily;
        cmdDaily->setText(mainCaption == kCaptionDaily ? kCaptionDaily : kCaptionDailyCancel);

        // 21.
        PVblnLoaded = true;
    } catch (const std::exception& e) {
        PsubLogError("3313", "Form_Load", e);
    }
    // 22.
    QApplication::restoreOverrideCursor();
}

void frmRsvRcpt::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The first activation; a window that never becomes active (another
    // window holds the focus) is built all the same once it is shown.
    if (PVblnFirstActivate)
        QTimer::singleShot(0, this, [this] {
            if (PVblnFirstActivate && !m_unloaded)
                Form_Activate();
        });
}

bool frmRsvRcpt::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate && !m_unloaded)
        Form_Activate();
    return QDialog::event(event);
}

void frmRsvRcpt::Form_Activate()
{
    if (!PVblnFirstActivate)
        return;
    PVblnFirstActivate = false;
    // A book that is closing itself for lack of frames builds no week: its
    // doctors have no days left to read.
    if (tmrUnloadTrigger->isActive())
        return;
    try {
        // 1.-2. The zoom, and with it the first build of the week.
        cboSpredSize->setEditText(QString::number(PVlngRsvSpredSize));
        bool Cancel = false;
        cboSpredSize_Validate(Cancel);
        // 3.-4.
        fncClrPtInf();
        TxtPtidFocus();
        PsubTakeKeptCut();
    } catch (const std::exception& e) {
        PsubLogError("3313", "Form_Activate", e);
    }
}

void frmRsvRcpt::PsubTakeKeptCut()
{
    if (PfncCutWaiting())
        return;
    RsvKeptCut kept;
    // One without buffer entries (none is written so) stays this desk's,
    // and the end puts it back.
    if (!RsvCutKeep::takeWaiting(kept) || kept.cells.isEmpty())
        return;
    PVudtRsvClip = kept.cells;
    PVblnClipCut = true;
    m_clipKeptId = kept.id;
    RsvCutKeep::tellTaken(kept);
}

bool frmRsvRcpt::PfncKeptPasteRefused(int& refusal, const RsvCellRec& clip, const QString& drName)
{
    if (refusal != kRsvKeptStands && refusal != kRsvKeptElsewhere && refusal != kRsvKeptOtherPatient
        && refusal != kRsvKeptOtherDoctor && refusal != kRsvKeptPasted && refusal != kRsvKeptLetGo
        && refusal != kRsvKeptAway && refusal != kRsvKeptGone) {
        // Refused before its record was looked at (one booking a day, a
        // frame taken): where the record went meanwhile is what the desk
        // must hear, not that it still waits here.
        const int moved = PVblnClipCut ? RsvCutKeep::refusalIfMoved(m_clipKeptId) : -1;
        if (moved == -1)
            return false;
        PsubAfterRefusal(refusal, clip.ptid);
        refusal = moved;
    }
    const QString word = PVsysOpe.rsvbasef == 1 && !PVsysOpe.rsvstdstr.trimmed().isEmpty()
                             ? PVsysOpe.rsvstdstr.trimmed()
                             : QStringLiteral("担当");
    RsvCellRec now = clip;
    if (RsvCutKeep::tellPasteRefused(refusal, now, word, drName, m_clipKeptId)) {
        // The patient under the number, named in the box, is the one the
        // next paste asks about and books.
        for (RsvCellRec& c : PVudtRsvClip)
            if (c.ptid == clip.ptid) {
                c.KnjName = now.KnjName;
                c.PtKey = now.PtKey;
            }
    }
    if (refusal == kRsvKeptOtherDoctor) {
        refusal = kRsvDoctorGone;
        return false;
    }
    const RsvKeptCopy copy = RsvCutKeep::copyAfter(refusal);
    if (copy != RsvKeptCopy::Keep) {
        // It stands in the book already, or waits at a living desk that
        // holds it now: this desk lets it go, and the buffer with it. Let go
        // at another desk, it is nowhere: the buffer keeps it as a copy. The
        // week shows what stands.
        RsvCutKeep::drop(std::exchange(m_clipKeptId, QString()));
        if (copy == RsvKeptCopy::Drop)
            PVudtRsvClip = QList<RsvCellRec>(2);
        PVblnClipCut = false;
        tmrReserv_Timer();
    }
    return true;
}

void frmRsvRcpt::TxtPtidFocus()
{
    if (txtPtid->isEnabled() && txtPtid->isVisible())
        txtPtid->setFocus();
}

// ---------------------------------------------------------------------------
// Closing
// ---------------------------------------------------------------------------

void frmRsvRcpt::cmdClose_Click()
{
    try {
        tmrReserv->stop();
        PVblnClosing = true;
        PsubUnload();
    } catch (const std::exception& e) {
        PsubLogError("3315", "cmdClose_Click", e);
    }
}

bool frmRsvRcpt::PfncCutWaiting() const
{
    return PVblnClipCut && !PVudtRsvClip.isEmpty() && !PVudtRsvClip.first().ptid.isEmpty();
}

bool frmRsvRcpt::PfncCloseAsked()
{
    if (m_unloaded || !PfncCutWaiting())
        return true;
    const RsvCellRec& clip = PVudtRsvClip.first();
    ReservPause pause(*this);
    // Where the booking is now: the question is asked only of one that is
    // still this desk's to give up.
    if (!ProgramEnd::requested() && !msgbox::nobodyThere() && !RsvCutKeep::askLetGo(m_clipKeptId, clip)) {
        m_clipKeptId.clear();
        PVblnClipCut = false;
        return true;
    }
    if (GfncDlg(QStringLiteral("予約表を閉じる"), 5021, {RsvCutKeep::who(clip.ptid, clip.KnjName)}) != 6)
        return false;
    // Let go by the desk: its held record is deleted. A box answered for
    // nobody (the program is ending) never lets it go.
    if (!ProgramEnd::requested() && !msgbox::nobodyThere()) {
        RsvCutKeep::letGo(std::exchange(m_clipKeptId, QString()));
        PVblnClipCut = false;
    }
    return true;
}

void frmRsvRcpt::reject()
{
    // Esc presses cmdClose.
    if (PfncCloseAsked())
        cmdClose_Click();
}

void frmRsvRcpt::closeEvent(QCloseEvent* event)
{
    if (m_unloaded) {
        event->accept();
        return;
    }
    // The close box: unloaded without stopping tmrReserv first.
    event->ignore();
    if (PfncCloseAsked())
        Form_QueryUnload(0);
}

void frmRsvRcpt::Form_QueryUnload(int UnloadMode)
{
    if (UnloadMode == 0)
        PsubUnload();
}

void frmRsvRcpt::PsubUnload()
{
    if (m_unloaded)
        return;
    m_unloaded = true;
    if (g_current == this)
        g_current = nullptr;
    Form_Unload();
    for (QTimer* t : {tmrReserv, tmrSystemDisp, tmrUnloadTrigger, tmrUpdateTime, tmrDaily})
        t->stop();
    grdRsvWeek->hideTip();
    QDialog::done(QDialog::Rejected);
}

void frmRsvRcpt::Form_Unload()
{
    try {
        if (PVadoDrList)
            GfncCloseRecordset(PVadoDrList);
    } catch (const std::exception& e) {
        PsubLogError("3314", "Form_Unload", e);
    }
    PVadoDrList.reset();
    glngRsvSpredSize = PVlngRsvSpredSize;
}

int frmRsvRcpt::fncFormUnload()
{
    try {
        // A close the desk did not ask for: a cut booking waiting in the
        // buffer is named first, and No keeps the book open holding it.
        if (tmrUnloadTrigger->isActive())
            return -1;
        if (!PfncCloseAsked())
            return 0;
        // Invisible but loaded until the trigger's tick.
        setMinimumSize(0, 0);
        setFixedSize(0, 0);
        setWindowOpacity(0.0);
        tmrUnloadTrigger->start();
        return -1;
    } catch (const std::exception& e) {
        PsubLogError("3397", "fncFormUnload", e);
        return 0;
    }
}

void frmRsvRcpt::tmrUnloadTrigger_Timer()
{
    tmrUnloadTrigger->stop();
    PsubUnload();
}

// ---------------------------------------------------------------------------
// Clock and clinic name
// ---------------------------------------------------------------------------

void frmRsvRcpt::tmrUpdateTime_Timer()
{
    // The time only: the book keeps the settings it read at its load.
    pnlTime->setText(Clock::now().toString(QStringLiteral("HH:mm")));
}

void frmRsvRcpt::PsubSetDentName(const QVariant& name)
{
    try {
        frmMain::PsubFitDentName(sspDentname, GfncNz(name).toString());
    } catch (const std::exception& e) {
        PsubLogError("3433", "PsubSetDentName", e);
    }
}
