// Windows on a reception desk's small screen (1024x768 and less): the send
// history opens within the screen with its buttons inside, its clipped texts
// can be read whole; the recipient list's columns widen with the window and
// by hand; the mail preview fits whatever the stored subject's length.

#include "common/mdlDB.h"
#include "common/msgbox.h"
#include "common/pictures.h"
#include "mail/frmMail.h"
#include "mail/frmRcLog.h"
#include "mail/frmRcMain.h"
#include "mail/frmRcMlEdit.h"
#include "mail/mdlMail.h"
#include "platform/report/fonts.h"
#include "platform/widgets/grid.h"
#include "platform/widgets/gridfit.h"
#include "platform/widgets/wholetext.h"
#include "tests/support/clinic.h"
#include "tests/support/testdb.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTimer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

namespace {

// A name of 20 full-width characters, as a receptionist may meet one.
const QString kLongName = QStringLiteral("長谷川一二三四五六七八九十百千万億兆京垓");
const QString kLongMail = QStringLiteral("a.very.long.mailbox.name.for.testing@clinic-example.co.jp");
const QString kLongSubject = QStringLiteral("定期検診のお知らせ（ご予約の確認とお願い）");
// A stored mail subject of 97 characters.
const QString kSubject97 = QStringLiteral(
    "【重要】次回のご予約日時のご確認と、ご来院の際にお持ちいただく保険証・お薬手帳・問診票についてのお願い"
    "（さくら歯科クリニック東京駅前院　受付より）定期検診と歯のクリーニングのご案内を含みます以上");
const QString kNote = QStringLiteral("送信できませんでした: サーバーが応答しません (接続がタイムアウトしました)");

// With KORVO_SHOT_DIR set, the whole screen as the desk sees it, for a look.
void shot(const char* name)
{
    const QString dir = qEnvironmentVariable("KORVO_SHOT_DIR");
    if (!dir.isEmpty())
        QGuiApplication::primaryScreen()->grabWindow(0).save(dir + QLatin1Char('/') + QLatin1String(name) + ".png");
}

bool within(const QRect& outer, const QRect& inner)
{
    return outer.contains(inner.topLeft()) && outer.contains(inner.bottomRight());
}

} // namespace

class TestSmallScreen : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        report::installFontSubstitutions();
    }

    void cleanup()
    {
        if (gadoCn && gadoCn->isOpen())
            GfncDbDisconnect();
        gadoCn.reset();
    }

    // The send history opens no wider and no taller than the screen, its
    // buttons inside it; every column is reached by scrolling sideways, and a
    // clipped name, address, subject or note shows whole as a tip.
    void sendHistoryFitsTheScreen()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        GsubSetPictureFolder(QStringLiteral(QT_TESTCASE_SOURCEDIR "/../../image"));
        testsupport::Clinic().patient(QStringLiteral("00000001"), kLongName).build();
        for (int i = 0; i < 20; ++i)
            gadoCn->execute(QStringLiteral("INSERT INTO RC_LOG (hdate, rcnote, ptid, Connectf, ope, odate, Outtype, "
                                           "mailadd, Subject) VALUES (?, ?, '00000001', 0, 99, ?, 1, ?, ?)"),
                            {QStringLiteral("2024/07/02 09:%1:00").arg(i, 2, 10, QLatin1Char('0')), kNote,
                             QStringLiteral("2024/07/02 09:00:00"), kLongMail, kLongSubject});
        msgbox::Script script;
        frmRcLog w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QRect screen = w.screen()->availableGeometry();
        const QRect frame = w.frameGeometry();
        QVERIFY2(frame.width() <= 1024 && frame.height() <= 768,
                 qPrintable(QStringLiteral("%1x%2").arg(frame.width()).arg(frame.height())));
        QVERIFY(within(screen, frame));
        shot("sendhistory");
        for (QPushButton* b : {w.cmdClear, w.cmdClose}) {
            QVERIFY(b->isVisible());
            QVERIFY2(within(w.rect(), QRect(b->mapTo(&w, QPoint(0, 0)), b->size())), qPrintable(b->text()));
        }
        widgets::Grid& g = *w.grdMailLog;
        QVERIFY(within(w.rect(), g.geometry()));
        // Every column within the grid's sideways scroll.
        int columns = 0;
        for (int c = 1; c <= g.colCount(); ++c)
            columns += g.colWidth(c);
        QVERIFY(columns <= g.viewport()->width() + g.horizontalScrollBar()->maximum());
        QCOMPARE(g.horizontalHeader()->sectionResizeMode(frmRcLog::kColNote - 1), QHeaderView::Interactive);
        // Fifteen rows in view, the last ones.
        QCOMPARE(g.topRow(), 6);
        QVERIFY(g.isCellFullyVisible(frmRcLog::kColDate, 20));
        // Clipped texts whole as tips.
        const struct {
            int col;
            QString text;
        } clipped[] = {{frmRcLog::kColName, kLongName},
                       {frmRcLog::kColMail, kLongMail},
                       {frmRcLog::kColSubject, kLongSubject},
                       {frmRcLog::kColNote, kNote}};
        // At the screen's right edge each tip lies within the screen.
        const QRect area = w.screen()->availableGeometry();
        for (const auto& c : clipped) {
            QVERIFY2(widgets::isCellClipped(g, c.col, 20), qPrintable(c.text));
            QVERIFY(g.showTip(c.col, 20, QPoint(10, 10)));
            QCOMPARE(g.tipText(), c.text);
            QVERIFY(g.showTip(c.col, 20, QPoint(area.right() - 2, area.bottom() - 2)));
            QVERIFY(within(area, g.tipLabel()->frameGeometry()));
        }
        g.hideTip();
        // A window narrower than the columns scrolls sideways, fifteen rows
        // still in view above the scroll bar.
        w.resize(600, w.height());
        QTRY_VERIFY(g.horizontalScrollBar()->maximum() > 0);
        QTRY_VERIFY(g.horizontalScrollBar()->isVisible());
        QVERIFY(g.isCellFullyVisible(frmRcLog::kColDate, 20));
        QVERIFY(g.isCellFullyVisible(frmRcLog::kColDate, 6));
        QVERIFY(within(w.rect(), QRect(w.cmdClose->mapTo(&w, QPoint(0, 0)), w.cmdClose->size())));
        w.resize(frame.size() - (w.frameGeometry().size() - w.size()));
        // A wider window widens the note.
        const int note = g.colWidth(frmRcLog::kColNote);
        w.resize(w.width() + 300, w.height());
        QTRY_VERIFY(g.colWidth(frmRcLog::kColNote) > note);
        QCOMPARE(g.colWidth(frmRcLog::kColName), 120);
        QCOMPARE(script.shown().size(), 0);
        GsubSetPictureFolder(QString());
    }

    void leftOutBoxFitsTheScreen_data()
    {
        QTest::addColumn<int>("names");
        QTest::addColumn<bool>("everyWhy");
        QTest::newRow("164 refused by the server") << 164 << false;
        QTest::newRow("200 of every reason") << 200 << true;
    }

    // The box naming the patients a press did not mail opens within a
    // 1024x768 screen whatever the list's length, its OK button inside it: the
    // first names of each reason and the rest counted, and where every one
    // of them stands.
    void leftOutBoxFitsTheScreen()
    {
        QFETCH(int, names);
        QFETCH(bool, everyWhy);
        QList<LeftOut> leftOut;
        for (int i = 0; i < names; ++i) {
            const auto why = everyWhy ? LeftOut::Why(i % (int(LeftOut::Elsewhere) + 1)) : LeftOut::Failed;
            leftOut << LeftOut{kLongName + QString::number(i), why,
                               QStringLiteral("メールサーバーがメールを受け付けませんでした（550 5.1.1）"),
                               QDateTime(QDate(2024, 7, 1), QTime(10, 15))};
        }
        const msgbox::OnScreen onScreen;
        QRect frame;
        QRect screen;
        QRect ok;
        QString text;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            QVERIFY(QTest::qWaitForWindowExposed(box));
            frame = box->frameGeometry();
            screen = box->screen()->availableGeometry();
            QAbstractButton* b = box->buttons().value(0);
            ok = QRect(b->mapTo(box, QPoint(0, 0)), b->size());
            ok = ok.intersected(box->rect()) == ok ? ok : QRect();
            text = box->text();
            shot(everyWhy ? "leftoutbox-every-reason" : "leftoutbox-refused");
            b->click();
        });
        GsubMailLeftOutBox(leftOut);
        QVERIFY2(frame.width() <= 1024 && frame.height() <= 768,
                 qPrintable(QStringLiteral("%1x%2").arg(frame.width()).arg(frame.height())));
        QVERIFY(within(screen, frame));
        QVERIFY(ok.isValid());
        QVERIFY2(text.contains(QStringLiteral(" ほか ")) && text.contains(QStringLiteral("送信状況に表示しています")),
                 qPrintable(text));
        QVERIFY2(text.contains(kLongName + QStringLiteral("0様")), qPrintable(text));
    }

    // The recall editor opens within the screen whatever the stored
    // signature: a long one wraps and scrolls in its own box, its text whole
    // (the byte count and the preview read it).
    void mailEditorFitsTheScreenWithALongSignature()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        QString footer = QStringLiteral("https://www.example-dental-clinic.co.jp/") + QString(200, QLatin1Char('a'));
        for (int i = 0; i < 40; ++i)
            footer += QStringLiteral("\\n") + kSubject97.left(60);
        testsupport::Clinic().set(QStringLiteral("mailfooter"), footer).build();
        msgbox::Script script;
        frmRcMlEdit w;
        w.setMsgid(1);
        w.Form_Load();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QRect frame = w.frameGeometry();
        QVERIFY2(frame.width() <= 1024 && frame.height() <= 768,
                 qPrintable(QStringLiteral("%1x%2").arg(frame.width()).arg(frame.height())));
        QVERIFY(within(w.screen()->availableGeometry(), frame));
        QVERIFY(within(w.rect(), QRect(w.cmdClose->mapTo(&w, QPoint(0, 0)), w.cmdClose->size())));
        shot("mailsignature");
        QCOMPARE(w.lblSign->text(), GfncMailLineBreaks(footer) + QStringLiteral("\r\n"));
    }

    void mailPreviewFitsTheScreen_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("body");
        QCOMPARE(kSubject97.size(), 97);
        QTest::newRow("subject of 97 characters") << kSubject97 << QStringLiteral("本文");
        // Characters the mail cannot carry in its own code: the note names
        // each of them.
        QString rare;
        for (char16_t c = 0x3400; c < 0x3400 + 80; ++c)
            rare += QChar(c);
        QTest::newRow("a long note") << QStringLiteral("ご予約の確認") << rare;
    }

    // The mail preview opens within the screen whatever its subject and note:
    // a subject longer than the room shows its start, whole as a tip; the
    // note wraps; 閉じる lies within the window.
    void mailPreviewFitsTheScreen()
    {
        QFETCH(QString, subject);
        QFETCH(QString, body);
        frmMail dlg;
        QCOMPARE(GfncSetMail(dlg, subject, body), -1);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        const QRect screen = dlg.screen()->availableGeometry();
        const QRect frame = dlg.frameGeometry();
        QVERIFY2(within(screen, frame), qPrintable(QStringLiteral("%1x%2").arg(frame.width()).arg(frame.height())));
        QVERIFY(within(dlg.rect(), QRect(dlg.cmdClose->mapTo(&dlg, QPoint(0, 0)), dlg.cmdClose->size())));
        shot("mailpreview");
        QCOMPARE(widgets::storedLine(dlg.lblSubject), subject);
        if (!widgets::showsWhole(dlg.lblSubject)) {
            QVERIFY(dlg.lblSubject->text().startsWith(subject.left(10)));
            QCOMPARE(dlg.lblSubject->toolTip(), subject);
        }
        // The note whole, below the body.
        if (!dlg.lblUnsendable->text().isEmpty()) {
            const QRect note = dlg.lblUnsendable->geometry();
            QVERIFY(within(dlg.rect(), note));
            QVERIFY(note.height() >= dlg.lblUnsendable->heightForWidth(note.width()));
            QVERIFY(note.top() > dlg.findChild<QScrollArea*>()->geometry().bottom());
        }
    }

    // The recipient list shows a name of 20 full-width characters whole; the
    // name and address columns widen with the window, and every column can be
    // dragged wider by hand.
    void recipientColumnsWiden()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        testsupport::Clinic().patient(QStringLiteral("00000001"), kLongName).build();
        msgbox::Script script;
        frmRcMain w;
        widgets::Grid& g = *w.grdAtRcl;
        g.setRowCount(1);
        g.setText(frmRcMain::kColPtid, 1, QStringLiteral("00000001"));
        g.setText(frmRcMain::kColName, 1, kLongName);
        g.setText(frmRcMain::kColMail, 1, kLongMail);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(within(w.screen()->availableGeometry(), w.frameGeometry()));
        shot("recipients");
        QVERIFY(!widgets::isCellClipped(g, frmRcMain::kColName, 1));
        const int name = g.colWidth(frmRcMain::kColName);
        const int mail = g.colWidth(frmRcMain::kColMail);
        const int date = g.colWidth(frmRcMain::kColLastDate);
        // The address is cut at this width: it shows whole as a tip.
        if (widgets::isCellClipped(g, frmRcMain::kColMail, 1)) {
            QVERIFY(g.showTip(frmRcMain::kColMail, 1, QPoint(10, 10)));
            QCOMPARE(g.tipText(), kLongMail);
            // At the screen's right edge the tip lies within the screen.
            const QRect area = w.screen()->availableGeometry();
            QVERIFY(g.showTip(frmRcMain::kColMail, 1, QPoint(area.right() - 2, area.center().y())));
            QVERIFY(within(area, g.tipLabel()->frameGeometry()));
            g.hideTip();
        }
        w.resize(w.width() + 400, w.height());
        QTRY_VERIFY(g.colWidth(frmRcMain::kColMail) > mail);
        QVERIFY(g.colWidth(frmRcMain::kColName) > name);
        QCOMPARE(g.colWidth(frmRcMain::kColLastDate), date);
        // Once the columns fill the grid, all the window's width goes to them.
        const int both = g.colWidth(frmRcMain::kColName) + g.colWidth(frmRcMain::kColMail);
        w.resize(w.width() + 200, w.height());
        QTRY_COMPARE(g.colWidth(frmRcMain::kColName) + g.colWidth(frmRcMain::kColMail), both + 200);
        QCOMPARE(g.colWidth(frmRcMain::kColLastDate), date);
        // By hand: the header's border dragged.
        QHeaderView* header = g.horizontalHeader();
        QCOMPARE(header->sectionResizeMode(frmRcMain::kColMail - 1), QHeaderView::Interactive);
        const int before = g.colWidth(frmRcMain::kColMail);
        const int y = header->height() / 2;
        const int border = header->sectionViewportPosition(frmRcMain::kColMail - 1) + before - 1;
        QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(border, y));
        QMouseEvent move(QEvent::MouseMove, QPointF(border + 80, y),
                         header->viewport()->mapToGlobal(QPointF(border + 80, y)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(header->viewport(), &move);
        QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(border + 80, y));
        QCOMPARE(g.colWidth(frmRcMain::kColMail), before + 80);
        QCOMPARE(script.shown().size(), 0);
    }
};

KORVO_TEST_MAIN(TestSmallScreen)
#include "tst_smallscreen.moc"
