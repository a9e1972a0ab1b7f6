// The day status grid of the main window (grdRsvStat): one row per place of
// every frame slot of the shown day, for the doctor or item chosen in
// cboDispDoctor or for all of them, with the bookings written into the rows of
// their frames. DayStatus computes the rows; this part paints them, and
// handles the grid's click, arrow keys and tips.

#include "main/frmMain.h"

#include "common/clock.h"
#include "common/mdlCOM.h"
#include "common/mdlDB.h"
#include "main/dayStatus.h"
#include "common/bookingRow.h"
#include "common/errortext.h"
#include "common/pictures.h"
#include "platform/widgets/datebox.h"
#include "platform/widgets/grid.h"
#include "platform/widgets/gridfit.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace {

using widgets::BorderSide;

const QColor kBorderGrey(96, 96, 96);
const QColor kTimeBack(241, 233, 228);      // column 1
const QColor kPatientBack(253, 254, 233);   // columns 2 to 5
const QColor kFirstFrameBack(0, 255, 255);  // lblStatColor1
const QColor kNextFrameBack(202, 244, 251); // lblStatColor2
const QColor kNextFrameFore(128, 128, 128);
const QColor kOutsideFirstFore(0, 0, 255);     // gid "C": written by the outside system
const QColor kOutsideNextFore(128, 128, 255);

// Unplaced frames named in one log entry at most.
constexpr int kUnplacedListed = 10;

struct ColumnDesign {
    const char* caption;
    double width;  // characters; 0 hidden
};

const ColumnDesign kColumns[frmMain::kRsvStatCols] = {
    {"時間", 5.25},     {"ID", 8.62},       {"氏名", 15.5},      {"内容", 29.75},     {"状況", 4},
    {"日付", 0},        {"通番", 0},        {"最小予約時間", 0}, {"医師ID", 0},       {"予約時間", 0},
    {"レコード種別", 0}, {"開始時刻", 0},    {"予約ID", 0},       {"時間帯Ｎｏ", 0},
};

QColor labelBack(const QLabel* label, const QColor& fallback)
{
    if (!label)
        return fallback;
    const QColor c = label->palette().color(QPalette::Window);
    return c.isValid() ? c : fallback;
}

// The checked-in mark; a null picture when the file cannot be read (the
// status text is then shown alone).
QPixmap checkedInPicture()
{
    try {
        return GfncLoadPicture(QStringLiteral("uketuke.gif"));
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

void frmMain::PsubWireGrid()
{
    m_dayStatus = std::make_shared<DayStatus>();

    // The two booking backgrounds are kept on hidden labels, as designed.
    for (auto [label, color] : {std::pair{lblStatColor1, kFirstFrameBack}, std::pair{lblStatColor2, kNextFrameBack}}) {
        QPalette pal = label->palette();
        pal.setColor(QPalette::Window, color);
        label->setPalette(pal);
        label->setAutoFillBackground(true);
    }

    QFont font(QStringLiteral("ＭＳ Ｐゴシック"));
    font.setPointSizeF(9);
    grdRsvStat->setFont(font);
    grdRsvStat->setColCount(kRsvStatCols);
    // Widths in characters of the grid's font, narrowed where needed so that
    // the shown columns fit beside the vertical scroll bar, as designed.
    double chars = 0;
    for (const ColumnDesign& c : kColumns)
        chars += c.width;
    const int available = grdRsvStat->width() - 2 * grdRsvStat->frameWidth()
                          - grdRsvStat->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grdRsvStat) - 1;
    const double unit = qMin(double(QFontMetrics(font).horizontalAdvance(QLatin1Char('0'))), available / chars);
    for (int col = 1; col <= kRsvStatCols; ++col) {
        grdRsvStat->setText(col, 0, QString::fromUtf8(kColumns[col - 1].caption));
        grdRsvStat->setColWidth(col, qRound(kColumns[col - 1].width * unit));
    }
    grdRsvStat->setColWidth(0, 0);  // no row numbers
    grdRsvStat->setSelectMode(widgets::SelectMode::Row);
    grdRsvStat->setEditable(false);

    connect(grdRsvStat, &widgets::Grid::cellClicked, this, &frmMain::grdRsvStat_Click);
    connect(grdRsvStat, &widgets::Grid::keyDown, this, [this](int* key, Qt::KeyboardModifiers mods) {
        grdRsvStat_KeyDown(*key, int(mods));
    });
    connect(grdRsvStat, &widgets::Grid::textTipFetch, this,
            [this](int col, int row, widgets::TextTip* tip) { grdRsvStat_TextTipFetch(col, row, *tip); });
}

// ---------------------------------------------------------------------------
// The rebuild

int frmMain::fncRedrawRsvStat()
{
    // Setting an empty date box to today below asks for a rebuild of its own:
    // this one draws that day.
    if (m_inRedraw)
        return -1;
    struct Flag {
        bool& flag;
        explicit Flag(bool& f) : flag(f) { flag = true; }
        ~Flag() { flag = false; }
    } inRedraw(m_inRedraw);

    try {
        // 1.-2. The entry: a doctor or item, or all (9999).
        const int drid = PfncSelectedDrId();
        if (drid < 0)
            return 0;

        // 3. An empty date box shows today.
        if (cboDispYmd->isEmpty())
            PsubSetShownDay(Clock::today());
        const QDate day = PfncShownDay();

        // 4. The settings afresh.
        PVsysOpe = SysOpeRec();
        if (GfncGetSysOpe(PVsysOpe, gadoCn) != -1)
            return 0;

        // 5. Everything the grid will show is read before the grid is touched:
        // on a failure it keeps what it shows.
        DayView view;
        if (m_dayStatus->build(day, drid, PVsysOpe, PVdteMaxDay, view) != -1)
            return 0;

        // The same day and entry again (after a child window, say) keep the
        // active row and the scroll position; another one starts at the top.
        const bool same = day == m_gridDay && drid == m_gridDrId;
        const int oldRow = same ? grdRsvStat->activeRow() : 0;
        const int oldTop = same ? grdRsvStat->topRow() : 0;

        int result = -1;
        {
            // 6.-9. Painting off while the rows are written, on again afterwards
            // whatever happens.
            widgets::Grid::PaintGuard paintOff(*grdRsvStat);
            if (fncInitRsvStat(view) != -1 || fncSetRsvStat(view) != -1)
                result = 0;
        }
        m_gridDay = day;
        m_gridDrId = drid;
        const int rows = grdRsvStat->rowCount();
        if (rows > 0) {
            grdRsvStat->selectRow(qBound(1, oldRow, rows));
            if (oldTop > 0)
                grdRsvStat->setTopRow(qMin(oldTop, rows));
        }

        // Booked frames that have no row of their own are reported once.
        const QStringList unplaced = m_dayStatus->takeNewlyUnplaced(view);
        if (!unplaced.isEmpty()) {
            QStringList listed = unplaced.mid(0, kUnplacedListed);
            if (unplaced.size() > kUnplacedListed)
                listed << QStringLiteral("ほか %1 件").arg(unplaced.size() - kUnplacedListed);
            GfncErrLog(QStringLiteral("2273"), QStringLiteral("frmMain.fncSetRsvStat"), 3,
                       {QStringLiteral("表示できない予約枠があります。\r") + listed.join(QLatin1Char('\r'))});
        }

        PsubSetRaiinEnabled();
        return result;
    } catch (const std::exception& e) {
        grdRsvStat->setPainting(true);
        PsubLogError("2267", "frmMain.fncRedrawRsvStat", e);
        return 0;
    }
}

int frmMain::fncSetRsvData(int lngCol, int lngRow, const QVariant& varData)
{
    try {
        if (lngCol < 1 || lngCol > grdRsvStat->colCount() || lngRow < 1 || lngRow > grdRsvStat->rowCount())
            throw std::out_of_range(
                QStringLiteral("セルがありません: 列 %1 行 %2").arg(lngCol).arg(lngRow).toStdString());
        grdRsvStat->setText(lngCol, lngRow, GfncNz(varData).toString());
        return -1;
    } catch (const std::exception& e) {
        PsubLogError("2268", "frmMain.fncSetRsvData", e);
        return 0;
    }
}

int frmMain::fncInitRsvStat(const DayView& view)
{
    try {
        widgets::Grid& g = *grdRsvStat;
        // Every rebuild starts from the designed sheet: the rows are made anew
        // from the column settings, so nothing of an earlier booking stays.
        g.setRowCount(0);
        g.setBorder(-1, -1, -1, -1, BorderSide::None);
        g.setBorder(-1, -1, -1, -1, BorderSide::Left | BorderSide::Right, kBorderGrey);
        g.setBackColor(-1, -1, -1, -1, QColor());
        g.setForeColor(-1, -1, -1, -1, QColor());
        g.setBackColor(kColTime, -1, kColTime, -1, kTimeBack);
        g.setBackColor(kColPtid, -1, kColStatus, -1, kPatientBack);
        g.setCellType(-1, -1, -1, -1, widgets::CellType::Text);
        g.setCellType(kColStatus, -1, kColStatus, -1, widgets::CellType::Picture);
        g.setRowCount(int(view.rows.size()));

        const QString ymd = view.ymd();
        const QString minutes = QString::number(view.figures.intMiniTime);
        for (int i = 0; i < view.rows.size(); ++i) {
            const DayRow& r = view.rows.at(i);
            const int row = i + 1;
            if (view.slotEnd(i))
                g.setBorder(-1, row, -1, row, BorderSide::Left | BorderSide::Right | BorderSide::Bottom, kBorderGrey);
            if (view.timeLabel(i) && fncSetRsvData(kColTime, row, r.stime) != -1)
                return 0;
            if (fncSetRsvData(kColStime, row, r.stime) != -1 || fncSetRsvData(kColYmd, row, ymd) != -1
                || fncSetRsvData(kColTtno, row, r.ttno) != -1 || fncSetRsvData(kColMiniTime, row, minutes) != -1
                || fncSetRsvData(kColDrId, row, r.drid) != -1 || fncSetRsvData(kColBand, row, r.band) != -1)
                return 0;
        }
        return -1;
    } catch (const std::exception& e) {
        PsubLogError("2271", "frmMain.fncInitRsvStat", e);
        return 0;
    }
}

int frmMain::fncSetRsvStat(const DayView& view)
{
    try {
        widgets::Grid& g = *grdRsvStat;
        const QColor firstBack = labelBack(lblStatColor1, kFirstFrameBack);
        const QColor nextBack = labelBack(lblStatColor2, kNextFrameBack);
        const QPixmap picture = checkedInPicture();
        for (int i = 0; i < view.rows.size(); ++i) {
            const BookedFrame* b = view.bookingOf(i);
            if (!b)
                continue;
            const int row = i + 1;
            const bool first = b->first;
            if (fncSetRsvData(kColPtid, row, GfncRowHolder(b->ptid) == RsvHolder::Caller ? QString() : b->ptid) != -1
                || fncSetRsvData(kColName, row, b->name) != -1 || fncSetRsvData(kColCare, row, b->nextCare) != -1
                || fncSetRsvData(kColTmin, row, b->nextTmin) != -1
                || fncSetRsvData(kColStartf, row, b->startfText) != -1
                || fncSetRsvData(kColRsvId, row, b->rsvidText) != -1)
                return 0;
            const QString status = b->statusText();
            if (fncSetRsvData(kColStatus, row, status) != -1)
                return 0;
            g.setPicture(kColStatus, row, b->status == kRsvCheckedIn ? picture : QPixmap());

            // The row by its place in the booking, then the patient's columns
            // by who wrote the booking.
            g.setBackColor(-1, row, -1, row, first ? firstBack : nextBack);
            g.setForeColor(-1, row, -1, row, first ? QColor(Qt::black) : kNextFrameFore);
            if (b->gid == QLatin1String("G"))
                g.setForeColor(kColPtid, row, kColYmd, row, first ? QColor(Qt::black) : kNextFrameFore);
            else if (b->gid == QLatin1String("C"))
                g.setForeColor(kColPtid, row, kColYmd, row, first ? kOutsideFirstFore : kOutsideNextFore);
        }
        return -1;
    } catch (const std::exception& e) {
        PsubLogError("2273", "frmMain.fncSetRsvStat", e);
        return 0;
    }
}

// ---------------------------------------------------------------------------
// Click, keys, tips

void frmMain::grdRsvStat_Click(int Col, int Row)
{
    Q_UNUSED(Col);
    Q_UNUSED(Row);
    try {
        fncEnabledRaiin();
    } catch (const std::exception& e) {
        PsubLogError("4010", "frmMain.grdRsvStat_Click", e);
    }
}

void frmMain::grdRsvStat_KeyDown(int& KeyCode, int Shift)
{
    Q_UNUSED(Shift);
    try {
        const int row = grdRsvStat->activeRow();
        int target = 0;
        if (KeyCode == Qt::Key_Up) {
            if (row <= 1) {
                KeyCode = 0;
                return;
            }
            target = row - 1;
        } else if (KeyCode == Qt::Key_Down) {
            if (row >= grdRsvStat->rowCount()) {
                KeyCode = 0;
                return;
            }
            target = row + 1;
        } else {
            return;
        }
        KeyCode = 0;
        grdRsvStat->selectRow(target);
        fncEnabledRaiin();
        grdRsvStat->setFocus();
    } catch (const std::exception& e) {
        PsubLogError("4011", "frmMain.grdRsvStat_KeyDown", e);
    }
}

void frmMain::grdRsvStat_TextTipFetch(int Col, int Row, widgets::TextTip& tip)
{
    try {
        if (Row < 1)
            return;
        // A cell that cannot show its text whole (a long name) gives it
        // first, as its own field of the tip.
        const QString whole = widgets::clippedCellText(*grdRsvStat, Col, Row);
        DayTip answer;
        const QString rsvid = grdRsvStat->text(kColRsvId, Row);
        const QString drid = grdRsvStat->text(kColDrId, Row);
        if (!rsvid.isEmpty() && !drid.isEmpty()) {
            if (GfncGetSysOpe(PVsysOpe, gadoCn) != -1)
                return;
            answer = DayStatus::tipFor(PVsysOpe, PfncSelectedDrId() == kAllDrId, drid, rsvid);
        }
        if (!answer.show && whole.isEmpty())
            return;
        tip.multiLine = 5;
        tip.width = 2000;
        tip.show = true;
        tip.text = whole.isEmpty() ? answer.text
                   : answer.show   ? whole + QStringLiteral("  ") + answer.text
                                   : whole;
    } catch (const std::exception& e) {
        PsubLogError("4019", "frmMain.grdRsvStat_TextTipFetch", e);
    }
}

int frmMain::PfncSetStatusCell(int lngRow, const QString& strStatus)
{
    if (fncSetRsvData(kColStatus, lngRow, strStatus) != -1)
        return 0;
    grdRsvStat->setPicture(kColStatus, lngRow,
                           strStatus == kStatusCheckedIn ? checkedInPicture() : QPixmap());
    return -1;
}
