/*
 * Fills a fixed-size, read-only dialog with one patient's past bookings. Construction does all the
 * work: the widgets are built first, then two queries keyed on gstrCurPtid fetch the name and the
 * history rows, so that global must be set before the dialog is created. Each history row becomes
 * a Visit, which holds the parsed day and time used for sorting and display beside the text as
 * stored. The rows are sorted in memory and then written to the grid; nothing is written back to
 * the database.
 */
#include "patient/frmRsvHst.h"

#include "common/blanks.h"
#include "common/mdlCOM.h"
#include "common/mdlDB.h"
#include "common/mdlFrame.h"
#include "common/mdlGlobal.h"
#include "platform/widgets/grid.h"
#include "platform/widgets/gridfit.h"
#include "platform/widgets/wholetext.h"
#include "platform/text/characters.h"

#include "platform/widgets/layout.h"

#include <QDate>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <tuple>

namespace {

using widgets::gothic;
using widgets::twips;

// Grid columns count from 1, so the last column's number, 4, is also the column count. A new
// column must go before kCols, which has to be set to the new last one.
enum Col { kColDate = 1, kColTime, kColCare, kColResult, kCols = kColResult };

// One history row: its day and start as they mean, however rsvdate spells
// them ("2024/5/3 9:30" is 2024/05/03 09:30), and its other columns.
struct Visit {
    QDate day;      // invalid: rsvdate holds no day
    QString time;   // "hh:mm"; empty when there is none
    QString stored; // rsvdate as stored
    QString care;
    qint64 result = 0;

    // A row whose day can't be read still shows its stored text, so it stays visible in the list.
    QString dayText() const { return day.isValid() ? day.toString(QStringLiteral("yyyy/MM/dd")) : stored; }
};

// Splits at the first blank: "2024/5/3 9:30" gives "2024/5/3" for the day and "9:30" for the time.
// The time is read only when the day is valid; otherwise it stays empty and the whole text remains
// in stored.
Visit visitOf(const QString& rsvdate)
{
    Visit v;
    v.stored = rsvdate;
    const QString text = GfncWithoutBlanks(rsvdate);
    v.day = GfncStoredDate(text.section(QLatin1Char(' '), 0, 0));
    if (v.day.isValid())
        v.time = GfncNormalTime(GfncWithoutBlanks(text.section(QLatin1Char(' '), 1)));
    return v;
}

// Oldest first by the day and time they mean; a row without a day last.
bool earlier(const Visit& a, const Visit& b)
{
    // When just one of the two has a day, that one comes first. This keeps the order consistent
    // for the sort, as invalid days are never compared with valid ones.
    if (a.day.isValid() != b.day.isValid())
        return a.day.isValid();
    if (!a.day.isValid())
        return a.stored < b.stored;
    // Times compare as text, which works because "hh:mm" is zero-padded: "09:30" < "10:00". An
    // empty time sorts before the others of its day.
    return std::tie(a.day, a.time) < std::tie(b.day, b.time);
}

} // namespace

frmRsvHst::frmRsvHst(QWidget* parent) : QDialog(parent)
{
    // Form_Load writes into the labels and the grid, so build must have created them.
    build();
    Form_Load();
}

frmRsvHst::~frmRsvHst() = default;

void frmRsvHst::openModal(QWidget* parent)
{
    frmRsvHst dlg(parent);
    dlg.exec();
}

void frmRsvHst::build()
{
    setObjectName(QStringLiteral("frmRsvHst"));
    setWindowTitle(QStringLiteral("予約履歴"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // 7920 x 6000 twips.
    setFixedSize(528, 400);

    auto caption = [this](const QString& text, const QRect& place) {
        auto* l = new QLabel(text, this);
        l->setGeometry(place);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    };
    auto boxed = [this](const char* name, const QRect& place) {
        auto* l = new QLabel(this);
        l->setObjectName(QString::fromLatin1(name));
        l->setFrameShape(QFrame::Box);
        l->setGeometry(place);
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        return l;
    };
    caption(QStringLiteral("ＩＤ："), twips(120, 150, 600, 330));
    lblPtID = boxed("lblPtID", twips(720, 150, 1320, 330));
    caption(QStringLiteral("氏名："), twips(2160, 150, 720, 330));
    lblPtName = boxed("lblPtName", twips(2880, 150, 3600, 330));

    // Created before the name label is widened, because the grid's right edge is the limit for
    // that widening.
    grdPtRec = new widgets::Grid(this);
    grdPtRec->setObjectName(QStringLiteral("grdPtRec"));
    grdPtRec->setGeometry(twips(120, 630, 7680, 4500));
    // The name as wide as the registration takes it, as far as the grid
    // reaches.
    widgets::widenTo(lblPtName, widgets::labelWidthFor(lblPtName, widgets::widestName(kKnjNameChars)),
                     grdPtRec->geometry().right());
    grdPtRec->setColCount(kCols);
    grdPtRec->setRowCount(0);
    grdPtRec->setSelectMode(widgets::SelectMode::Row);
    grdPtRec->setEditable(false);
    grdPtRec->gridModel()->setColumnCaption(kColDate, QStringLiteral("年月日"));
    grdPtRec->gridModel()->setColumnCaption(kColTime, QStringLiteral("時刻"));
    grdPtRec->gridModel()->setColumnCaption(kColCare, QStringLiteral("内容"));
    grdPtRec->gridModel()->setColumnCaption(kColResult, QStringLiteral("結果"));
    grdPtRec->setColWidthChars(kColDate, 10.25);
    grdPtRec->setColWidthChars(kColTime, 5.12);
    grdPtRec->setColWidthChars(kColCare, 21.37);
    grdPtRec->setColWidthChars(kColResult, 9.0);
    // A long care text can be read whole: its tip, a wider column where the
    // grid has room, and column borders the desk can drag.
    new widgets::GridColumns(grdPtRec, {kColCare});
    widgets::tipClippedCells(grdPtRec);

    cmdClose = new QPushButton(QStringLiteral("閉じる(ESC)"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    cmdClose->setGeometry(twips(6120, 5280, 1680, 480));
    // Enter closes the window too; Esc reaches reject through QDialog itself.
    cmdClose->setDefault(true);
    connect(cmdClose, &QPushButton::clicked, this, &frmRsvHst::cmdClose_Click);

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// Runs the history query only if the patient query returned -1, the value treated as success here.
// Any other result leaves the labels and grid empty, and only kBusy brings up a message.
void frmRsvHst::Form_Load()
{
    RecordsetPtr pt;
    RecordsetPtr hst;
    try {
        const QString ptid = gstrCurPtid;
        int r = GfncOpenRecordset(pt, QStringLiteral("SELECT ptid, KnjName FROM PATIENT WHERE ptid = ?"), 3, 1,
                                  gadoCn, {ptid});
        if (r == -1)
            r = GfncOpenRecordset(hst,
                                  QStringLiteral("SELECT rsvdate, rsvcare, Result FROM PT_RSV_HST WHERE ptid = ? "
                                                 "ORDER BY rsvdate"),
                                  3, 1, gadoCn, {ptid});
        if (r == kBusy)
            GfncDlg(34);
        if (r == -1) {
            // A patient deleted meanwhile: the number with an empty name.
            widgets::setStoredText(lblPtID, pt->eof() ? ptid : pt->text(QStringLiteral("ptid")));
            // One line: a stored line break shows as a blank; a name longer
            // than the box shows its start and is whole as the tip.
            widgets::setStoredText(lblPtName, pt->eof() ? QString() : pt->text(QStringLiteral("KnjName")));
            QList<Visit> visits;
            for (hst->moveFirst(); !hst->eof(); hst->moveNext()) {
                Visit v = visitOf(hst->text(QStringLiteral("rsvdate")));
                v.care = hst->text(QStringLiteral("rsvcare"));
                v.result = hst->integer(QStringLiteral("Result"), 0);
                visits.append(v);
            }
            // The query orders rsvdate as stored, where "2024/10/1" would come before "2024/5/3"
            // as text; this sort puts May first. Being stable, it keeps the query's order for rows
            // with equal day and time.
            std::stable_sort(visits.begin(), visits.end(), earlier);
            widgets::Grid::PaintGuard guard(*grdPtRec);
            grdPtRec->setRowCount(int(visits.size()));
            int row = 0;
            for (const Visit& v : visits) {
                // Raised before use because the first data row is 1.
                ++row;
                grdPtRec->setText(kColDate, row, v.dayText());
                grdPtRec->setText(kColTime, row, v.time);
                grdPtRec->setText(kColCare, row, v.care);
                // Values other than 1 and 2, including the default 0 from the read above, leave
                // the cell blank.
                grdPtRec->setText(kColResult, row,
                                  v.result == 1   ? QStringLiteral("来院")
                                  : v.result == 2 ? QStringLiteral("無断ｷｬﾝｾﾙ")
                                                  : QString());
            }
        }
    } catch (const db::Error& e) {
        // The error goes no further than the log, so the constructor completes and the dialog
        // still opens with whatever was filled in.
        GfncErrLog(QStringLiteral("3200"), QStringLiteral("frmRsvHst.Form_Load"), 1, {e.text()});
    }
    // Placed after the try block so that both are closed on the error path as well. hst may never
    // have been opened if the first query failed.
    GfncCloseRecordset(pt);
    GfncCloseRecordset(hst);
}

void frmRsvHst::cmdClose_Click()
{
    reject();
}
