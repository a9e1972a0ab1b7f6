#include "main/frmSplash.h"

#include "common/mdlCOM.h"
#include "common/mdlDB.h"
#include "common/msgbox.h"
#include "windows/childwindows.h"
#include "common/errortext.h"
#include "main/frmMain.h"
#include "common/pictures.h"
#include "common/programend.h"
#include "common/upgrade.h"
#include "main/runState.h"
#include "main/singleinstance.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>

namespace {

constexpr int kSplashInterval = 7000;

QLabel* noticeLine(QWidget* parent, const char* name, const QString& text, int top)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(Qt::AlignCenter);
    QFont font(QStringLiteral("ＭＳ Ｐゴシック"));
    font.setPointSizeF(7.5);
    label->setFont(font);
    label->setGeometry(4, top, 259, 14);
    return label;
}

} // namespace

frmSplash::frmSplash(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("frmSplash"));
    setWindowTitle(QStringLiteral("Morvel"));
    // 4005 x 2490 twips.
    setFixedSize(267, 166);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);
    // Closing the start-up window never ends the program: the window it hands
    // over to does.
    setAttribute(Qt::WA_QuitOnClose, false);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(33, 14, 200, 45);  // 3000 x 675 twips
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setPixmap(GfncDesignedLogo(Image1->size()));

    Label1 = noticeLine(this, "Label1", QStringLiteral("予約受付システム Morvel"), 104);
    Label2 = noticeLine(this, "Label2", QStringLiteral("本ソフトウェアの無断複製・転載を禁じます。"), 122);
    Label3 = noticeLine(this, "Label3", QStringLiteral("Copyright (C) Korvo Project. All rights reserved."), 140);

    tmrSplash = new QTimer(this);
    tmrSplash->setObjectName(QStringLiteral("tmrSplash"));
    tmrSplash->setSingleShot(true);
    tmrSplash->setInterval(kSplashInterval);
    connect(tmrSplash, &QTimer::timeout, this, &frmSplash::tmrSplash_Timer);
}

frmSplash::~frmSplash() = default;

void frmSplash::closeEvent(QCloseEvent* event)
{
    if (event->spontaneous())
        event->ignore();
    else
        QDialog::closeEvent(event);
}

bool frmSplash::endStart(int code, bool disconnect)
{
    tmrSplash->stop();
    // Once the program was marked as running, the exit is recorded.
    if (disconnect)
        GsubCloseWithoutMainWindow();
    ProgramEnd::request(code);
    return false;
}

bool frmSplash::Form_Load()
{
    bool connected = false;
    GsubForgetRunning();
    try {
        // 1. One copy per data source: a second one ends without a word.
        if (SingleInstance::process().acquire(kConnect) == SingleInstance::AlreadyRunning)
            return endStart(0, false);

        // 2. The main connection.
        if (GfncDbConnect(kConnect) != -1) {
            // Another program's database is left as it is: nothing has been
            // written to it, and nothing will be.
            if (GfncDbForeign())
                msgbox::show(QStringLiteral("データベース DSN=KORVO; は本ソフトウェアのデータベースではないため、使用できません。\r"
                                            "データベースの設定を確認してください。"),
                             16, msgbox::kTitle);
            else
                msgbox::show(QStringLiteral("データベース DSN=KORVO; が接続できません。"), 16, msgbox::kTitle);
            return endStart(1, false);
        }
        connected = true;

        // A database of an earlier version gets what this version's script adds
        // (the catalogue rows first of all, so that every message below can be
        // shown). One that cannot be brought up to date is left as it is, and
        // the start ends saying plainly who can bring it up to date: the
        // windows rely on what the upgrade adds.
        if (QString told; GfncUpgradeDb(*gadoCn, &told) != -1) {
            msgbox::show(told, 16, msgbox::kTitle);
            return endStart(1, true);
        }

        // 3. The settings row.
        RecordsetPtr rs;
        const int opened = GfncOpenRecordset(rs, QStringLiteral("SELECT * FROM SYS_OPE"), 1, 3, gadoCn);
        if (opened != -1) {
            // The open has logged its own failure; a busy database is said here.
            if (opened == kBusy)
                GfncDlg(QStringLiteral("起動エラー"), 34);
            return endStart(1, true);
        }

        // 4. No settings row: the start cannot go on.
        if (rs->eof()) {
            GfncCloseRecordset(rs);
            GfncErrLog(QStringLiteral("3500"), QStringLiteral("frmSplash.Form_Load"), 3, {1});
            return endStart(1, true);
        }

        // 5. The set-up state, and the mode-2 picture.
        if (rs->isNull(QStringLiteral("Initf")))
            throw std::runtime_error("SYS_OPE.Initf is Null");
        PVintInitf = static_cast<qint16>(rs->integer(QStringLiteral("Initf")));
        // A logo that cannot be read is logged and left out; the start goes on.
        if (!rs->isNull(QStringLiteral("modef")) && rs->integer(QStringLiteral("modef")) == 2)
            Image1->setPixmap(GfncLoadLogo(kModeTwoLogo, Image1->size(), QStringLiteral("3504"),
                                           QStringLiteral("frmSplash.Form_Load")));
        GfncCloseRecordset(rs);

        // 6. A refused start.
        if (PVintInitf == -1) {
            GfncDlg(QStringLiteral("起動エラー"), 51);
            return endStart(1, true);
        }

        // 7. The hand-over timer; a set-up clinic is marked as running.
        tmrSplash->start();
        if (PVintInitf != 0) {
            const int result = GfncMarkRunning();
            if (result == kBusy)
                GfncDlg(QStringLiteral("起動エラー"), 34);
        }
        return true;
    } catch (const std::exception& e) {
        GfncErrLog(QStringLiteral("3504"), QStringLiteral("frmSplash.Form_Load"), 1, {GfncErrText(e)});
        // A start that cannot go on ends; the window has no close box and would
        // otherwise stay for good.
        if (tmrSplash->isActive())
            return true;
        return endStart(1, connected);
    }
}

void frmSplash::tmrSplash_Timer()
{
    try {
        if (PVintInitf != 0) {
            // The main window loads, then becomes visible. With the reservation
            // book opened at start, its load has already closed this window and
            // returns once the book is closed.
            auto* main = new frmMain();
            main->setAttribute(Qt::WA_DeleteOnClose);
            main->Form_Load();
            main->show();
        } else {
            const auto& firstSetup = childWindows().frmSystemFirstSetup;
            if (!firstSetup) {
                msgbox::show(QStringLiteral("基本設定が済んでいないため起動できません。"), 16, msgbox::kTitle);
                hide();
                endStart(1, true);
                deleteLater();
                return;
            }
            firstSetup();
        }
        hide();
        deleteLater();
    } catch (const std::exception& e) {
        GfncErrLog(QStringLiteral("3505"), QStringLiteral("frmSplash.tmrSplash_Timer"), 1, {GfncErrText(e)});
        // The hand-over failed: the start cannot go on.
        hide();
        endStart(1, true);
        deleteLater();
    }
}
