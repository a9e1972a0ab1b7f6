/*
 * Asks for confirmation and then shows the day's schedule as a print preview, grouped or flat. The
 * constructor builds the controls and loads the check box's caption from the settings; the Yes
 * button reads the settings again and picks the layout. The flat list reads everything over
 * gadoCn, while the grouped one needs the separate report connection, opened just before the print
 * and closed right after it. Database failures travel as db::Error up to the button or load
 * handler, which either reports a busy database or writes the error log.
 */
#include "main/frmConfPrn.h"

#include "common/clock.h"
#include "common/mdlCOM.h"
#include "common/mdlDB.h"
#include "main/schedulePrint.h"
#include "platform/report/fonts.h"
#include "platform/text/characters.h"
#include "platform/report/output.h"
#include "reports/dtrExmSchedulAll.h"
#include "reports/dtrExmSchedulGrp.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include <stdexcept>

namespace {

constexpr int kAll = SchedulePrint::kAllDoctors;
constexpr int kMsgBusy = 34;

// Twips of the design to pixels (15 to a pixel at 96 dpi).
QRect px(int left, int top, int width, int height)
{
    // Whole-number division drops any rest: the Yes button's left edge 840 becomes 56 and its
    // width 1455 becomes 97.
    return QRect(left / 15, top / 15, width / 15, height / 15);
}

db::Connection& connected(const ConnectionPtr& cn)
{
    // Checked before the dereference, so a missing or closed connection reaches the callers'
    // db::Error handlers like any failed read.
    if (!cn || !cn->isOpen())
        throw db::Error(QStringLiteral("コネクション状態"));
    return *cn;
}

// The word for a doctor or an item in the headings.
QString doctorWord(const SchedulePrintSettings& s)
{
    return s.rsvbasef == 0 ? QStringLiteral("担当") : s.rsvstdstr;
}

// Reports a caught failure: busy as "try again", anything else in the error log.
void tellFailure(const db::Error& e, const char* code, const char* name)
{
    if (e.busy())
        GfncDlg(kMsgBusy);
    else
        GfncErrLog(QString::fromLatin1(code), QString::fromLatin1(name), 1, {e.text()});
}

// Closes the report connection however the grouped print ends.
struct ReportConnection {
    // Being a destructor, it also runs when printGrouped throws, before the handlers of
    // cmdRptYes_Click report the failure.
    ~ReportConnection() { GfncNonMDSCn(); }
};

} // namespace

frmConfPrn::frmConfPrn(const QDate& shownDay, int drId, QWidget* parent)
    : QDialog(parent), m_day(shownDay.isValid() ? shownDay : Clock::today()), m_drId(drId)
{
    report::installFontSubstitutions();
    setObjectName(QStringLiteral("frmConfPrn"));
    setWindowTitle(QStringLiteral("予定印刷"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFont(QFont(QStringLiteral("ＭＳ Ｐゴシック"), 9));
    setFixedSize(4800 / 15, 2160 / 15);

    Label2 = new QLabel(QStringLiteral("予定表を印刷しますか？"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    QFont bold(QStringLiteral("ＭＳ Ｐゴシック"));
    bold.setPointSizeF(9.75);
    bold.setBold(true);
    Label2->setFont(bold);
    Label2->setGeometry(px(360, 240, 4080, 300));

    chkRptMode = new QCheckBox(QStringLiteral("担当別に印刷する"), this);
    chkRptMode->setObjectName(QStringLiteral("chkRptMode"));
    chkRptMode->setGeometry(px(360, 720, 4080, 345));
    // Disabled, the caption stays readable on the blue.
    chkRptMode->setStyleSheet(QStringLiteral("QCheckBox { background-color: rgb(156, 205, 245); } "
                                             "QCheckBox:disabled { color: rgb(72, 72, 72); }"));
    chkRptMode->setChecked(false);

    cmdRptYes = new QPushButton(QStringLiteral("はい(&Y)"), this);
    cmdRptYes->setObjectName(QStringLiteral("cmdRptYes"));
    cmdRptYes->setGeometry(px(840, 1380, 1455, 450));
    cmdRptYes->setDefault(true);
    cmdRptYes->setAutoDefault(true);

    cmdRptNo = new QPushButton(QStringLiteral("いいえ(&N)"), this);
    cmdRptNo->setObjectName(QStringLiteral("cmdRptNo"));
    cmdRptNo->setGeometry(px(2505, 1380, 1455, 450));
    // A push button in a dialog is auto-default unless told otherwise. With this off, Enter
    // presses Yes even while the focus is on No.
    cmdRptNo->setAutoDefault(false);

    connect(cmdRptYes, &QPushButton::clicked, this, [this] { cmdRptYes_Click(); });
    connect(cmdRptNo, &QPushButton::clicked, this, [this] { cmdRptNo_Click(); });

    // Centred on the screen.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // Runs after the controls exist, because it sets the state, caption and tip of chkRptMode.
    Form_Load();
    cmdRptYes->setFocus();
}

int frmConfPrn::showModal(QWidget* parent, const QDate& shownDay, std::optional<int> drId)
{
    // No entry selected is told apart from the all entry, which arrives as a number of its own.
    if (!drId)
        return 0;
    try {
        frmConfPrn dlg(shownDay, *drId, parent);
        dlg.exec();
        // The value tells that the dialog was shown, not what was answered: Yes and No both end
        // here.
        return -1;
    } catch (const std::exception& e) {
        GfncErrLog(QStringLiteral("4005"), QStringLiteral("frmMain.fncCmdConfPrn"), 1, {QString::fromUtf8(e.what())});
        return 0;
    }
}

void frmConfPrn::Form_Load()
{
    // The choice depends on the shown entry alone: offered with all shown, never else.
    chkRptMode->setEnabled(m_drId == kAll);
    try {
        const SchedulePrintSettings s = SchedulePrint(connected(gadoCn)).settings();
        // With rsvbasef 0 the caption is fixed; otherwise the clinic's own word is put in front,
        // first made into one line because the box has room for just one.
        chkRptMode->setText(s.rsvbasef == 0 ? QStringLiteral("医師別に印刷する")
                                            : text::asOneLine(s.rsvstdstr) + QStringLiteral("別に印刷する"));
        // A word longer than the box shows its start; the whole caption is
        // its tip.
        chkRptMode->setToolTip(chkRptMode->sizeHint().width() > chkRptMode->width() ? chkRptMode->text()
                                                                                    : QString());
    } catch (const db::Error& e) {
        // The dialog stays usable after a failed read: the box keeps its designed caption, and its
        // enabled state was set before the read.
        tellFailure(e, "1700", "frmConfPrn.Form_Load");
    }
}

void frmConfPrn::cmdRptNo_Click()
{
    reject();
}

int frmConfPrn::cmdRptYes_Click()
{
    try {
        // Read anew at the click rather than kept from the load, so the headings follow the
        // settings as they are now.
        const SchedulePrintSettings s = SchedulePrint(connected(gadoCn)).settings();
        if (chkRptMode->isChecked() && chkRptMode->isEnabled()) {
            if (GfncSetMDSCn() != -1) {
                // Logged by the connection; nothing is printed.
                reject();
                return 1;
            }
            // Created only once the connection is open, and before the print, so its end covers
            // everything printGrouped does.
            ReportConnection closer;
            printGrouped(s);
        } else {
            printFlat(s);
        }
    } catch (const db::Error& e) {
        // Handled apart from other exceptions, since only a db::Error can say that the database is
        // merely busy. Returning without accept() leaves the dialog open for another try.
        tellFailure(e, "1701", "frmConfPrn.cmdRptYes_Click");
        return 0;
    } catch (const std::exception& e) {
        GfncErrLog(QStringLiteral("1701"), QStringLiteral("frmConfPrn.cmdRptYes_Click"), 1,
                   {QString::fromUtf8(e.what())});
        return 0;
    }
    accept();
    return -1;
}

void frmConfPrn::printGrouped(const SchedulePrintSettings& s)
{
    // The groups come over the report connection, so cmdRptYes_Click must have opened it before
    // this call.
    const QList<ScheduleGroup> groups = SchedulePrint(connected(gadoMDSCn)).groups(m_day);

    dtrExmSchedulGrp rpt;
    const QString sct = QStringLiteral("sctGrpDrHeader");
    schedulLayout::setDentName(rpt, sct, s.dentname);
    rpt.label(sct, QStringLiteral("lblReservDay"))->caption = SchedulePrint::dayCaption(m_day);
    rpt.label(sct, QStringLiteral("lblDoctor"))->caption = doctorWord(s);
    rpt.label(sct, QStringLiteral("lblToday"))->caption = SchedulePrint::issueCaption(Clock::today());
    rpt.data = SchedulePrint::groupedData(groups);
    report::showPreview(rpt, this);
}

void frmConfPrn::printFlat(const SchedulePrintSettings& s)
{
    SchedulePrint sp(connected(gadoCn));
    dtrExmSchedulAll rpt;
    const QString sct = QStringLiteral("sctRptHeader");

    QString doctor;
    if (m_drId == kAll) {
        // With the word "X" set for items, the heading reads "全X"; the lblDrCh and lneDrCh parts
        // stay as designed here.
        doctor = s.rsvbasef == 0 ? QStringLiteral("全担当") : QStringLiteral("全") + s.rsvstdstr;
    } else {
        // For a single entry the heading gets the word for doctor or item and its line, and the
        // name is looked up by m_drId.
        rpt.label(sct, QStringLiteral("lblDrCh"))->caption = doctorWord(s);
        rpt.item(sct, QStringLiteral("lneDrCh"))->visible = true;
        doctor = sp.doctorName(m_drId);
    }
    // m_drId is passed on as it is, so rows() also receives the all value. Name and rows are both
    // read before the shared headings are filled and the preview opens.
    const QList<ScheduleRow> rows = sp.rows(m_day, m_drId);

    schedulLayout::setDentName(rpt, sct, s.dentname);
    rpt.label(sct, QStringLiteral("lblReservDay"))->caption = SchedulePrint::dayCaption(m_day);
    rpt.label(sct, QStringLiteral("lblToday"))->caption = SchedulePrint::issueCaption(Clock::today());
    rpt.label(sct, QStringLiteral("lblDoctor"))->caption = doctor;
    rpt.data = SchedulePrint::flatData(rows);
    report::showPreview(rpt, this);
}
