#include "mail/frmRcMain.h"

#include "common/clock.h"
#include "common/mdlCOM.h"
#include "common/mdlDB.h"
#include "common/sysope.h"
#include "mail/frmAcMlEdit.h"
#include "mail/frmRcLog.h"
#include "mail/frmRcMlEdit.h"
#include "mail/frmRcSrch.h"
#include "mail/mdlMail.h"
#include "mail/mdlReCall.h"
#include "platform/text/characters.h"
#include "platform/widgets/grid.h"
#include "platform/widgets/gridfit.h"
#include "platform/widgets/layout.h"
#include "platform/widgets/storedlist.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QSet>
#include <QFile>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString kTitle = QStringLiteral("ﾒｰﾙ配信");

QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    return b;
}

// Restores the pointer and the grid's painting however a command ends.
struct BusyScope {
    widgets::Grid* grid;
    bool cursor = false;
    ~BusyScope()
    {
        grid->setPainting(true);
        if (cursor)
            QApplication::restoreOverrideCursor();
    }
    void wait()
    {
        if (!cursor)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        cursor = true;
    }
    void done()
    {
        if (cursor)
            QApplication::restoreOverrideCursor();
        cursor = false;
    }
};

// Keeps the window's commands off while the send command runs (it may wait
// for the database with the window taking events) and puts them back as they
// were.
class SendingScope {
public:
    SendingScope(bool& flag, const QList<QWidget*>& widgets) : m_flag(flag)
    {
        m_flag = true;
        for (QWidget* w : widgets) {
            m_states.append({w, w->isEnabled()});
            w->setEnabled(false);
        }
    }
    ~SendingScope() { end(); }
    void end()
    {
        for (const auto& [w, on] : m_states)
            if (w)
                w->setEnabled(on);
        m_states.clear();
        m_flag = false;
    }

private:
    bool& m_flag;
    QList<QPair<QPointer<QWidget>, bool>> m_states;
};

// "山田太郎様（10:15から送信できます）、… ほか 2 名": the entries another desk
// holds, the first of them named.
QString heldList(const QList<QPair<QString, QDateTime>>& held)
{
    QStringList parts;
    for (const auto& [name, from] : held)
        parts << text::asOneLine(name) + QStringLiteral("様（") + GfncHeldFrom(from) + QStringLiteral("）");
    return GfncNamesShort(parts);
}

// The patients of a list: one a row, however often the list repeats her.
int listedPatients(const QList<RecipientRow>& rows)
{
    QSet<QString> seen;
    for (const RecipientRow& r : rows)
        seen.insert(GfncRowKey(r));
    return int(seen.size());
}

// Whether the loop's check told of this left-out in the status list itself:
// the rest get their line when the loop ends, so that every patient not
// mailed stands there with why.
bool toldByTheCheck(LeftOut::Why why)
{
    return why == LeftOut::Deleted || why == LeftOut::AnotherPerson || why == LeftOut::BookingChanged ||
           why == LeftOut::AddressChanged || why == LeftOut::Sent || why == LeftOut::MaybeSent ||
           why == LeftOut::Sending;
}

} // namespace

frmRcMain::Children& frmRcMain::children()
{
    static Children c = [] {
        Children d;
        d.frmRcSrch = [](frmRcMain& owner) {
            frmRcSrch dlg(owner);
            dlg.exec();
        };
        d.frmRcMlEdit = [](frmRcMain& owner, int msgid) {
            frmRcMlEdit dlg(&owner);
            dlg.setMsgid(msgid);
            dlg.exec();
        };
        d.frmAcMlEdit = [](frmRcMain& owner) {
            frmAcMlEdit dlg(&owner);
            dlg.exec();
        };
        d.frmRcLog = [](frmRcMain& owner) {
            frmRcLog dlg(&owner);
            dlg.exec();
        };
        return d;
    }();
    return c;
}

void frmRcMain::openModal(QWidget* parent)
{
    frmRcMain dlg(parent);
    dlg.exec();
}

frmRcMain::frmRcMain(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmRcMain"));
    setWindowTitle(QStringLiteral("メール配信"));
    setModal(true);

    grdAtRcl = new widgets::Grid(this);
    grdAtRcl->setObjectName(QStringLiteral("grdAtRcl"));
    grdAtRcl->setColCount(kColKey);
    grdAtRcl->setColHidden(kColKey, true);
    grdAtRcl->setRowCount(0);
    const QStringList headers = {QStringLiteral("ＩＤ"),           QStringLiteral("氏名"),
                                 QStringLiteral("最終年月日"),     QStringLiteral("メールアドレス"),
                                 QStringLiteral("予約日"),         QStringLiteral("開始時間")};
    // A name of 20 full-width characters shows whole; the name and the
    // address widen with the window, every column by hand, and a clipped
    // text shows whole as a tip.
    const int nameWidth = grdAtRcl->fontMetrics().horizontalAdvance(QString(20, QChar(0x6c0f))) + 6;
    const int widths[] = {80, std::max(140, nameWidth), 90, 200, 90, 70};
    for (int c = 1; c <= kCols; ++c) {
        grdAtRcl->setText(c, 0, headers[c - 1]);
        grdAtRcl->setColWidth(c, widths[c - 1]);
    }
    new widgets::GridColumns(grdAtRcl, {kColName, kColMail});
    widgets::tipClippedCells(grdAtRcl);
    grdAtRcl->setEditable(false);
    grdAtRcl->setSelectMode(widgets::SelectMode::Block);
    grdAtRcl->setMinimumSize(720, 260);

    cboRcType = new QComboBox(this);
    cboRcType->setObjectName(QStringLiteral("cboRcType"));
    cboRcType->setMinimumWidth(260);
    cmdMailSet = makeButton(this, "cmdMailSet", QStringLiteral("編集(&M)..."));
    cmdSendMail = makeButton(this, "cmdSendMail", QStringLiteral("送信(&S)"));
    StatList = new QListWidget(this);
    StatList->setObjectName(QStringLiteral("StatList"));
    // One Japanese Gothic for every status line: it holds the Latin letters
    // too, so no line is drawn partly in a fallback face.
    StatList->setFont(widgets::gothic(9));
    cmdOpenRcLog = makeButton(this, "cmdOpenRcLog", QStringLiteral("送信履歴(&H)..."));
    prgSend = new QProgressBar(this);
    prgSend->setObjectName(QStringLiteral("prgSend"));
    prgSend->setFormat(QStringLiteral("送信中：%v／%m件"));
    prgSend->setVisible(false);
    cmdSerchPatient = makeButton(this, "cmdSerchPatient", QStringLiteral("対象検索(&F)..."));
    cmdDelRclPt = makeButton(this, "cmdDelRclPt", QStringLiteral("削除(&D)"));
    cmdClose = makeButton(this, "cmdClose", QStringLiteral("閉じる(ESC)"));

    fraRcMsg = new QGroupBox(QStringLiteral("　　　　"), this);
    fraRcMsg->setObjectName(QStringLiteral("fraRcMsg"));
    auto* frame = new QGridLayout(fraRcMsg);
    frame->addWidget(new QLabel(QStringLiteral("ﾒｰﾙ種別："), fraRcMsg), 0, 0);
    frame->addWidget(cboRcType, 0, 1);
    frame->addWidget(cmdMailSet, 0, 2);
    frame->addWidget(cmdSendMail, 0, 3);
    frame->addWidget(new QLabel(QStringLiteral("送信状況："), fraRcMsg), 1, 0, Qt::AlignTop);
    frame->addWidget(StatList, 1, 1, 1, 3);
    frame->addWidget(prgSend, 2, 1, 1, 2);
    frame->addWidget(cmdOpenRcLog, 2, 3);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("配信対象："), this));
    top->addStretch(1);
    top->addWidget(cmdSerchPatient);
    top->addWidget(cmdDelRclPt);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(cmdClose);
    auto* all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addWidget(grdAtRcl, 1);
    all->addWidget(fraRcMsg);
    all->addLayout(bottom);

    connect(cmdSerchPatient, &QPushButton::clicked, this, &frmRcMain::cmdSerchPatient_Click);
    connect(cmdDelRclPt, &QPushButton::clicked, this, &frmRcMain::cmdDelRclPt_Click);
    connect(cmdMailSet, &QPushButton::clicked, this, &frmRcMain::cmdMailSet_Click);
    connect(cmdSendMail, &QPushButton::clicked, this, &frmRcMain::cmdSendMail_Click);
    connect(cmdOpenRcLog, &QPushButton::clicked, this, &frmRcMain::cmdOpenRcLog_Click);
    connect(cmdClose, &QPushButton::clicked, this, &frmRcMain::cmdClose_Click);

    GsubSetStatList(StatList);
    // Records kept on this machine go to the database as soon as it takes them.
    m_keptTimer = new QTimer(this);
    m_keptTimer->setInterval(30 * 1000);
    connect(m_keptTimer, &QTimer::timeout, this, [this] {
        if (!m_sending && QFile::exists(GfncKeptRecordsFile()))
            fncRecordKept();
    });
    m_keptTimer->start();
    Form_Load();
}

frmRcMain::~frmRcMain()
{
    if (!m_unloaded)
        Form_Unload();
}

void frmRcMain::done(int r)
{
    if (m_sending)
        return;  // the send command ends first
    if (!m_unloaded)
        Form_Unload();
    QDialog::done(r);
}

QString frmRcMain::boundKind() const
{
    if (cboRcType->currentIndex() < 0)
        return QString();
    return cboRcType->currentData().toString();
}

void frmRcMain::Form_Load()
{
    try {
        cmdDelRclPt->setEnabled(false);
        SysOpeRec sys;
        if (GfncGetSysOpe(sys, gadoCn) != -1) {
            cmdSendMail->setEnabled(false);
            return;
        }
        RecordsetPtr rs;
        const int rc = GfncOpenRecordset(rs,
                                         QStringLiteral("SELECT msgid, Subject FROM MAIL_MSG WHERE type = 3 AND "
                                                        "ptn = 0 ORDER BY msgid DESC"),
                                         3, 1, gadoCn);
        if (rc == kBusy)
            GsubMailBusyBox();
        if (rc == -1) {
            for (; !rs->eof(); rs->moveNext())
                widgets::addStoredItem(cboRcType, rs->text(QStringLiteral("Subject")), rs->text(QStringLiteral("msgid")));
            widgets::fitPopup(cboRcType);
            GfncCloseRecordset(rs);
        }
        cboRcType->setCurrentIndex(-1);
        cmdSendMail->setEnabled(!sys.Smtp.trimmed().isEmpty() && !sys.myadd.trimmed().isEmpty());
    } catch (const db::Error& e) {
        GfncErrLog(QStringLiteral("3000"), QStringLiteral("frmRcMain.Form_Load"), 1, {e.text()});
        return;
    }
    fncRecordKept();
    fncRecordPastUnsent();
}

int frmRcMain::fncRecordKept()
{
    int left = 0;
    const int rc = GfncRecordKept(&left);
    GfncTellKeptAside();
    if (rc == -1)
        return -1;
    return rc;
}

int frmRcMain::fncRecordPastUnsent()
{
    int recorded = 0;
    const int rc = GfncRecordPastUnsent(&recorded);
    // Busy: recorded at the next opening or press.
    if (rc == -1 && recorded > 0)
        GfncDlg(kTitle, 4983, {recorded});
    return rc;
}

void frmRcMain::Form_Unload()
{
    m_unloaded = true;
    GsubSetStatList(nullptr);
}

int frmRcMain::GfncPtRclDefault()
{
    grdAtRcl->setRowCount(0);
    return -1;
}

void frmRcMain::cmdSerchPatient_Click()
{
    if (children().frmRcSrch)
        children().frmRcSrch(*this);
    cmdDelRclPt->setEnabled(grdAtRcl->rowCount() > 0);
}

void frmRcMain::cmdDelRclPt_Click()
{
    {
        widgets::Grid::PaintGuard guard(*grdAtRcl);
        QList<int> rows = grdAtRcl->selectedRows();
        std::sort(rows.begin(), rows.end(), std::greater<int>());
        for (int r : rows) {
            if (r >= 1 && r <= grdAtRcl->rowCount())
                grdAtRcl->deleteRows(r, 1);
        }
        grdAtRcl->clearSelection();
    }
    cmdDelRclPt->setEnabled(grdAtRcl->rowCount() > 0);
}

void frmRcMain::cmdMailSet_Click()
{
    const QString kind = boundKind();
    if (kind.isEmpty()) {
        GfncDlg(kTitle, 103, {QStringLiteral("ﾒｰﾙ種別")});
        cboRcType->setFocus();
        return;
    }
    const int k = kind.toInt();
    if (k <= 6) {
        if (children().frmRcMlEdit)
            children().frmRcMlEdit(*this, k);
    } else if (k == 7) {
        if (children().frmAcMlEdit)
            children().frmAcMlEdit(*this);
    }
}

void frmRcMain::cmdSendMail_Click()
{
    if (m_sending)
        return;
    // What this desk sent before and could not record goes first.
    fncRecordKept();
    fncRecordPastUnsent();
    BusyScope scope{grdAtRcl};
    const QString kind = boundKind();
    if (kind.isEmpty()) {
        GfncDlg(kTitle, 103, {QStringLiteral("ﾒｰﾙ種別")});
        cboRcType->setFocus();
        return;
    }
    // A desk mails only what its list shows: entries another desk left
    // pending are that desk's, or go when this list names them too.
    if (grdAtRcl->rowCount() < 1 || grdAtRcl->text(kColPtid, 1).isEmpty()) {
        GfncDlg(kTitle, 103, {QStringLiteral("配信対象")});
        grdAtRcl->setFocus();
        return;
    }
    QList<RecipientRow> rows;
    for (int r = 1; r <= grdAtRcl->rowCount(); ++r) {
        const QString ptid = grdAtRcl->text(kColPtid, r);
        if (ptid.isEmpty())
            break;
        const QString mail = grdAtRcl->text(kColMail, r);
        if (mail.isEmpty()) {
            GfncDlg(kTitle, 16, {QStringLiteral("設定")});
            return;
        }
        rows.append({ptid, mail, grdAtRcl->text(kColRsvDate, r), grdAtRcl->text(kColRsvTime, r),
                     grdAtRcl->text(kColName, r), grdAtRcl->text(kColKey, r), {}});
    }
    const int k = kind.toInt();
    if (k == 7) {
        // A confirmation is sent only for a booking it can name.
        for (const RecipientRow& row : rows) {
            OtListRec probe;
            probe.type = 1;
            probe.tymd = row.tymd;
            probe.Stime = row.stime;
            if (!GfncHasReservation(probe)) {
                GfncDlg(kTitle, 4504);
                return;
            }
        }
    }
    {
        // Text that is no text at all (a control character) is named by its
        // code, never replaced; any other text goes out, as UTF-8 if need be.
        const QStringList bad = fncUnsendableInText(k);
        if (!bad.isEmpty()) {
            GfncDlg(kTitle, 4503, {GfncCharCodes(bad)});
            return;
        }
    }
    if (GfncDlg(QStringLiteral("確認"), 15, {QStringLiteral("メール送信")}) != 6)
        return;

    scope.wait();
    SendingScope sending(m_sending, {cboRcType, cmdMailSet, cmdSendMail, cmdOpenRcLog, cmdSerchPatient,
                                     cmdDelRclPt, cmdClose});
    // The send shows how far it has come, and the window paints between
    // mails (the answered question gone at once), its commands and its close
    // kept off meanwhile; an end from outside ends the program as designed.
    const auto progressOff = qScopeGuard([this] {
        GsubSetSendProgress({});
        prgSend->setVisible(false);
    });
    prgSend->setRange(0, listedPatients(rows));
    prgSend->setValue(0);
    prgSend->setVisible(true);
    GsubSetSendProgress([this](int done, int total) {
        prgSend->setRange(0, total);
        prgSend->setValue(done);
        QCoreApplication::processEvents();
    });
    QCoreApplication::processEvents();
    const int cleared = GfncExecute(QStringLiteral("DELETE FROM MAIL_LOG"), gadoCn);
    if (cleared != -1) {
        sending.end();
        scope.done();
        if (cleared == kBusy)
            GsubMailBusyBox();
        return;
    }
    grdAtRcl->setPainting(false);
    // A patient who has had this mail today, or whose number or booking
    // changed since the search, is left out; one whose entry waits still gets
    // that entry, sent once.
    QList<LeftOut> leftOut;
    QList<RecipientRow> accepted;
    QDate listDay;  // the batch's day, which its loop sends, also after midnight
    if (GfncMakeBatch(k, rows, &leftOut, &accepted, &listDay) != -1)
        return;
    // The list paints again while the mails go out.
    grdAtRcl->setPainting(true);
    // A patient the list repeats is named once.
    leftOut = GfncOnePerPatient(leftOut);
    for (const LeftOut& one : std::as_const(leftOut))
        PfncAddStat(GfncLeftOutLine(one));
    // Each mail is checked again just before it goes: what changed since the
    // list was made is left out then, and named with the rest.
    SendTally tally;
    fncSendMail(k, accepted, &tally, listDay);
    for (const LeftOut& one : std::as_const(tally.leftOut))
        if (!toldByTheCheck(one.why))
            PfncAddStat(GfncLeftOutLine(one));
    leftOut << tally.leftOut;
    sending.end();
    cboRcType->setCurrentIndex(-1);
    if (GfncPtRclDefault() != -1)
        return;
    cmdDelRclPt->setEnabled(false);
    scope.done();
    // "Completed" only when it is true; otherwise what was sent, what failed and
    // what the loop did not reach. The counts are this desk's own: entries
    // another desk handled are that desk's to report, and those another desk
    // still holds are named with the time from which a press sends them.
    // Entries another desk recorded as not sent (past their day, or cut off)
    // are counted apart from those it sent: the box never says "completed"
    // for a mail that did not go.
    GfncTellKeptAside();
    // This desk's own mails only: another desk's records on this machine
    // (running, or stopped) are that desk's to tell, or the next start's.
    const QStringList unrecorded = GfncKeptRecordNames(true);
    // Those whose mails another desk has handed to the server are named
    // with what a press does should that desk have stopped (never counted as
    // handled, nor as held: a press never sends them again).
    const int handledElsewhere = tally.othersTook - int(tally.held.size()) - tally.handed;
    // A list whose patients had all had the mail today sent nothing: the box
    // naming them says so alone.
    const bool nothingElse = tally.completed && tally.sent == 0 && tally.failed == 0 && tally.unknown == 0 &&
                             tally.othersTook == 0;
    // Every listed patient in one figure: mailed here, by another desk, left
    // out (by the batch or the loop), failed, not reached. "Completed" only
    // when none was left out, failed or left for later.
    const MailCounts counts = GfncMailCounts(listedPatients(rows), tally.sent, leftOut);
    const bool allMailed = counts.left == 0 && counts.notReached == 0 && tally.failed == 0;
    // Every patient of the list that this desk did not mail is named with
    // why (GsubMailLeftOutBox), once: those another desk holds are named by
    // the count box when it is the one that tells of them.
    bool heldNamed = false;
    if (leftOut.isEmpty() || !unrecorded.isEmpty() || !nothingElse) {
        if (!unrecorded.isEmpty()) {
            GsubMailUnrecordedBox(counts, unrecorded, GfncRecordWait());
        } else if (tally.unknown > 0) {
            GsubMailUnknownBox(counts);
        } else if (!allMailed || !tally.completed) {
            GsubMailCountBox(counts);
        } else if (tally.completed && tally.failed == 0 && !tally.held.isEmpty()) {
            GfncDlg(kTitle, 5030, {tally.sent, handledElsewhere, int(tally.held.size()), heldList(tally.held)});
            heldNamed = true;
        } else if (tally.completed && tally.failed == 0 && tally.othersNotSent > 0) {
            GfncDlg(kTitle, 5032, {tally.sent, handledElsewhere - tally.othersNotSent, tally.othersNotSent});
        } else if (tally.completed && tally.failed == 0 && tally.othersTook == 0) {
            GfncDlg(kTitle, 57, {QStringLiteral("メール送信")});
        } else if (tally.completed && tally.failed == 0) {
            GfncDlg(kTitle, 57,
                    {QStringLiteral("メール送信（この端末で送信：%1件、他の端末で処理：%2件）")
                         .arg(tally.sent)
                         .arg(tally.othersTook)});
        }
    }
    if (heldNamed)
        leftOut.removeIf([](const LeftOut& one) { return one.why == LeftOut::Held; });
    if (!leftOut.isEmpty())
        GsubMailLeftOutBox(leftOut);
}

QStringList frmRcMain::fncUnsendableInText(int k)
{
    MailMsgRec msg;
    if (GfncGetMailMsg(3, k, 1, msg) != -1)
        return {};  // no text: each mail fails to compose and is recorded so
    QStringList texts{msg.Subject, msg.text1, msg.text2};
    if (k == 7)
        texts << msg.text3;
    if (msg.sign == 1) {
        SysOpeRec sys;
        if (GfncGetSysOpe(sys, gadoCn) == -1)
            texts << sys.mailfooter;
    }
    return GfncUnsendableChars(texts);
}

void frmRcMain::cmdOpenRcLog_Click()
{
    if (children().frmRcLog)
        children().frmRcLog(*this);
}

void frmRcMain::cmdClose_Click()
{
    reject();
}
