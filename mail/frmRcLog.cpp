/*
 * Shows the mail log as a grid and lets the user empty it. The constructor builds and sizes the
 * grid and then runs Form_Load, which reads the log joined to the patient names, sorts it in
 * memory and writes one grid row per record. The first row in view is kept in m_topRow, because
 * the grid must be scrolled there again once it is laid out and whenever its height changes.
 * Deleting runs in one transaction, and the grid is emptied only after the commit. The database
 * helpers used here return -1 for success.
 */
#include "mail/frmRcLog.h"
#include "mail/mdlMail.h"

#include "common/mdlCOM.h"
#include "common/mdlDB.h"
#include "common/mdlFrame.h"
#include "common/pictures.h"
#include "mail/mdlReCall.h"
#include "platform/widgets/grid.h"
#include "platform/widgets/gridfit.h"
#include "platform/widgets/screenfit.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>
#include <vector>

frmRcLog::frmRcLog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmRcLog"));
    setWindowTitle(QStringLiteral("送信履歴"));
    setModal(true);

    grdMailLog = new widgets::Grid(this);
    grdMailLog->setObjectName(QStringLiteral("grdMailLog"));
    grdMailLog->setColCount(kCols);
    grdMailLog->setRowCount(0);
    grdMailLog->setRowHeadersVisible(false);
    grdMailLog->setEditable(false);
    const QStringList headers = {QString(),           QStringLiteral("送信日時"), QStringLiteral("メールアドレス"),
                                 QStringLiteral("ＩＤ"), QStringLiteral("氏名"),     QStringLiteral("件名"),
                                 QStringLiteral("結果"), QStringLiteral("備考")};
    // The note of why a mail was not sent widens with the window; every
    // column can be widened by hand, and a clipped text shows whole as a tip.
    const int widths[] = {28, 140, 190, 70, 120, 200, 60, 120};
    int columns = 0;
    for (int c = 1; c <= kCols; ++c) {
        grdMailLog->setText(c, 0, headers[c - 1]);
        grdMailLog->setColWidth(c, widths[c - 1]);
        columns += widths[c - 1];
    }
    new widgets::GridColumns(grdMailLog, {kColNote});
    widgets::tipClippedCells(grdMailLog);
    // Fifteen rows in view, as designed, above the sideways scroll bar of a
    // window narrower than the columns.
    const int frame = 2 * grdMailLog->frameWidth();
    const int rowsHeight = grdMailLog->horizontalHeader()->sizeHint().height() +
                           15 * grdMailLog->verticalHeader()->defaultSectionSize() + frame;
    grdMailLog->setFixedHeight(rowsHeight);
    // A maximum above 0 means the columns do not fit, so the grid grows by the height of the
    // scroll bar and fifteen rows stay in view.
    connect(grdMailLog->horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this, rowsHeight](int, int max) {
        const int height = rowsHeight + (max > 0 ? grdMailLog->horizontalScrollBar()->sizeHint().height() : 0);
        // Without this return, a range change that leaves the height alone would throw the user
        // back to m_topRow.
        if (grdMailLog->height() == height)
            return;
        grdMailLog->setFixedHeight(height);
        grdMailLog->setTopRow(m_topRow);
    });

    cmdClear = new QPushButton(QStringLiteral("履歴削除(&D)"), this);
    cmdClear->setObjectName(QStringLiteral("cmdClear"));
    // A QDialog lets Enter press an auto-default button; with this off, a stray Enter does not
    // start the deletion.
    cmdClear->setAutoDefault(false);
    cmdClose = new QPushButton(QStringLiteral("閉じる(ESC)"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    cmdClose->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdClear);
    buttons->addWidget(cmdClose);
    auto* all = new QVBoxLayout(this);
    all->addWidget(grdMailLog, 1);
    all->addLayout(buttons);

    // As wide as the columns, within the screen.
    int left = 0, top = 0, right = 0, bottom = 0;
    all->getContentsMargins(&left, &top, &right, &bottom);
    all->activate();
    // The eight columns add up to 928; margins, frame and the vertical scroll bar come on top, so
    // the bar does not take its room from the columns.
    widgets::fitOnScreen(this, QSize(left + right + frame + columns + grdMailLog->verticalScrollBar()->sizeHint().width(),
                                     sizeHint().height()));

    connect(cmdClear, &QPushButton::clicked, this, &frmRcLog::cmdClear_Click);
    connect(cmdClose, &QPushButton::clicked, this, &frmRcLog::cmdClose_Click);
    // Comes last because it writes into the grid set up above.
    Form_Load();
}

void frmRcLog::Form_Load()
{
    // Mails left unsent through an earlier day stand in the history as such
    // (once; a busy database leaves them to the next opening).
    GfncRecordPastUnsent();
    try {
        RecordsetPtr rs;
        // The outer join keeps log rows whose ptid has no match in PATIENT.
        const int rc = GfncOpenRecordset(
            rs,
            QStringLiteral("SELECT RC_LOG.hdate, RC_LOG.odate, RC_LOG.rcnote, RC_LOG.ptid, RC_LOG.Connectf, RC_LOG.ope, RC_LOG.Outtype, "
                           "RC_LOG.mailadd, RC_LOG.Subject, PATIENT.KnjName FROM RC_LOG LEFT OUTER JOIN PATIENT "
                           "ON RC_LOG.ptid = PATIENT.ptid ORDER BY RC_LOG.hdate, RC_LOG.odate"),
            3, 1, gadoCn);
        if (rc == kBusy)
            GsubMailBusyBox();
        // The grid stays empty and m_topRow stays 1 when the log cannot be opened.
        if (rc != -1)
            return;
        // Read whole, then ordered by the moment each mail went, read as the
        // book reads a day and a time ("2026/12/6 8:00:00" too), not by the
        // stamp's text.
        struct Row {
            QDateTime went;
            QDateTime recorded;
            QString hdate, rcnote, ptid, mailadd, subject, name;
            QVariant connected;
            int ope = 0;
            int outtype = 0;
        };
        std::vector<Row> rows;
        for (; !rs->eof(); rs->moveNext()) {
            Row r;
            r.hdate = rs->text(QStringLiteral("hdate"));
            r.went = GfncStampOf(r.hdate);
            r.recorded = GfncStampOf(rs->text(QStringLiteral("odate")));
            r.rcnote = rs->text(QStringLiteral("rcnote"));
            r.ptid = rs->text(QStringLiteral("ptid"));
            r.mailadd = rs->text(QStringLiteral("mailadd"));
            r.subject = rs->text(QStringLiteral("Subject"));
            r.name = rs->text(QStringLiteral("KnjName"));
            r.connected = rs->value(QStringLiteral("Connectf"));
            r.ope = rs->integer(QStringLiteral("ope"), 0);
            r.outtype = rs->integer(QStringLiteral("Outtype"), 0);
            rows.push_back(std::move(r));
        }
        // A row whose moment cannot be read comes first, as the text put it.
        std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
            // As text "2026/12/6 8:00:00" would stand after "2026/12/10 8:00:00"; compared as
            // moments it comes first. Validity is compared before the values, which keeps the
            // order consistent when some stamps are unreadable.
            if (a.went.isValid() != b.went.isValid())
                return !a.went.isValid();
            if (a.went != b.went)
                return a.went < b.went;
            // Mails that went at the same moment follow the time they were recorded; if that is
            // equal too, the stable sort keeps the order of the query.
            if (a.recorded.isValid() != b.recorded.isValid())
                return !a.recorded.isValid();
            return a.recorded < b.recorded;
        });
        // Painting is off while the rows are filled. Each way out from here on has to turn it on
        // again, which is why both handlers below do so.
        grdMailLog->setPainting(false);
        QPixmap icon;
        int n = 0;
        for (const Row& r : rows) {
            ++n;
            // The row must exist before its cells are written. Row 0 holds the headers, so the
            // records start at 1.
            grdMailLog->setRowCount(n);
            const QColor colour = r.ope == 99 ? QColor(255, 0, 0) : QColor(0, 0, 0);
            grdMailLog->setForeColor(kColDate, n, kColNote, n, colour);
            // Other kinds of record leave both the icon and the address cell blank.
            if (r.outtype == 1) {
                // The picture is loaded at the first row that needs it and shared by the later
                // ones.
                if (icon.isNull())
                    icon = GfncLoadPicture(QStringLiteral("mail.png"));
                grdMailLog->setCellType(kColIcon, n, kColIcon, n, widgets::CellType::Picture);
                grdMailLog->setPicture(kColIcon, n, icon);
                grdMailLog->setText(kColMail, n, r.mailadd);
            }
            // A readable stamp is shown in one form, "2026/12/6 8:00:00" as "2026/12/06 08:00:00";
            // an unreadable one appears as stored.
            grdMailLog->setText(kColDate, n,
                                r.went.isValid() ? r.went.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")) : r.hdate);
            grdMailLog->setText(kColPtid, n, r.ptid);
            grdMailLog->setText(kColName, n, r.name);
            grdMailLog->setText(kColSubject, n, r.subject);
            QString result;
            // Null is tested first because toInt() turns it into 0, which would show as not
            // connected. Null and values other than 0 and 1 leave the cell blank.
            if (!r.connected.isNull() && r.connected.toInt() == 0)
                result = QStringLiteral("未接続");
            else if (!r.connected.isNull() && r.connected.toInt() == 1)
                result = QStringLiteral("接続");
            grdMailLog->setText(kColResult, n, result);
            grdMailLog->setText(kColNote, n, r.rcnote);
        }
        GfncCloseRecordset(rs);
        grdMailLog->setPainting(true);
        // Puts the newest rows in view: with 40 rows the top one is 26, so 26 to 40 fill the
        // fifteen lines. Up to 15 rows start at 1.
        m_topRow = n > 15 ? n - 14 : 1;
        grdMailLog->setTopRow(m_topRow);
    } catch (const db::Error& e) {
        grdMailLog->setPainting(true);
        GfncErrLog(QStringLiteral("2900"), QStringLiteral("frmRcLog.Form_Load"), 1, {e.text()});
    } catch (const std::exception& e) {
        grdMailLog->setPainting(true);
        GfncErrLog(QStringLiteral("2900"), QStringLiteral("frmRcLog.Form_Load"), 1, {QString::fromUtf8(e.what())});
    }
}

void frmRcLog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The grid knows its scroll range only once it is laid out.
    grdMailLog->setTopRow(m_topRow);
}

void frmRcLog::cmdClear_Click()
{
    // Any answer but 6 leaves the history as it is.
    if (GfncDlg(QStringLiteral("ﾒｰﾙ送信履歴"), 42) != 6)
        return;
    if (const int begun = GfncBiginTran(gadoCn); begun != -1) {
        if (begun == kBusy)
            GsubMailBusyBox();
        return;
    }
    // The transaction is already open here, hence the begun tag. The guard needs a name so that it
    // lives until the function returns.
    const db::Transaction guard(*gadoCn, db::Transaction::begun);
    try {
        // There is no condition, so rows logged after this window was loaded go as well.
        gadoCn->execute(QStringLiteral("DELETE FROM RC_LOG"));
    } catch (const db::Error& e) {
        // Rolled back before a box is shown, so the transaction does not stay open while the user
        // reads it.
        GfncRollBackTran(gadoCn);
        if (e.busy())
            GsubMailBusyBox();
        else
            GfncErrLog(QStringLiteral("2901"), QStringLiteral("frmRcLog.cmdClear_Click"), 1, {e.text()});
        return;
    }
    // The text asks the user to reopen the window and check whether the history was erased. The
    // grid keeps its rows if the commit does not succeed.
    if (const int committed = GfncCommitTran(gadoCn, QStringLiteral("この画面を開き直し、送信履歴が消去されたかどうかを確かめてください。"));
        committed != -1) {
        if (committed == kBusy)
            GsubMailBusyBox();
        return;
    }
    GfncIsoLation0(gadoCn);
    grdMailLog->clearText();
    grdMailLog->setRowCount(0);
}

void frmRcLog::cmdClose_Click()
{
    // Esc ends a QDialog through reject() too, so the button and the key close the window the same
    // way.
    reject();
}
