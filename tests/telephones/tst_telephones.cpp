// The telephone boxes of the windows, typed into with real key events and the
// input method's commits: the patient's telephones are stored half-width
// however they were typed, so the recall search by telephone finds the
// patient; a number of the column's length reopens with its start in sight;
// the clinic's telephone and fax are stored as typed, extension and blanks
// included; typing past a column's length is refused and told. Every way into
// a telephone box goes through its form, the middle button's paste of the X11
// selection as the keyboard's paste (under Xvfb); a value that is no
// telephone number is refused alike by every telephone box; an edit of a
// stored full-width number stores it half-width; a postal code typed
// full-width is stored half-width.

#include "common/clock.h"
#include "common/mdlDB.h"
#include "common/mdlGlobal.h"
#include "common/msgbox.h"
#include "common/pictures.h"
#include "common/programend.h"
#include "common/telephone.h"
#include "mail/frmRcMain.h"
#include "mail/frmRcSrch.h"
#include "patient/frmPtRgst.h"
#include "reservation/frmRsvSave.h"
#include "platform/widgets/entry.h"
#include "platform/widgets/grid.h"
#include "platform/widgets/maskbox.h"
#include "platform/widgets/textbox.h"
#include "settings/frmSystem.h"
#include "tests/support/clinic.h"
#include "tests/support/testdb.h"
#include "tests/support/typing.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QPushButton>
#include <QScopeGuard>
#include <QtTest>

#include <memory>

using testsupport::Clinic;
using testsupport::commitText;
using testsupport::typeKeys;

namespace {

const QString kConnect = QStringLiteral("DSN=KORVO;");

bool buildClinic()
{
    if (GfncDbConnect(kConnect) != -1)
        return false;
    Clinic clinic;
    clinic.doctor(1, 2, QStringLiteral("山田"))
        .set(QStringLiteral("Ptgettype"), 1)
        .set(QStringLiteral("Dentkana"), QStringLiteral("ﾃｽﾄｼｶ"))
        .set(QStringLiteral("Dentpost"), QStringLiteral("100-0001"))
        .set(QStringLiteral("Dentadd"), QStringLiteral("東京都千代田区"))
        .set(QStringLiteral("Denttel"), QStringLiteral("03-0000-0000"))
        .set(QStringLiteral("Dentfax"), QStringLiteral("03-0000-0001"));
    try {
        clinic.build();
    } catch (const db::Error& e) {
        qWarning() << e.text();
        return false;
    }
    return true;
}

QVariant scalar(const QString& sql, const QVariantList& params = {})
{
    return gadoCn->scalar(sql, params);
}

bool showActive(QWidget& w)
{
    w.show();
    if (!QTest::qWaitForWindowExposed(&w))
        return false;
    // On an X display without a window manager (Xvfb) the window asks for the focus itself.
    w.activateWindow();
    QApplication::setActiveWindow(&w);
    return QTest::qWaitForWindowActive(&w);
}

// The catalogue text of a refusal as the box tells it.
QString catalogue(int msgNo, const QString& param)
{
    QString t = scalar(QStringLiteral("SELECT msgstr FROM ERR_MSG WHERE msgid = ?"), {msgNo}).toString();
    t.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    return t.replace(t.indexOf(QStringLiteral("%s")), 2, param);
}

// Types the steps into box, which takes the focus as by Tab: "k:" keys, "i:"
// the input method's commit of a converted text.
bool typeInto(QWidget* box, const QStringList& steps)
{
    box->setFocus(Qt::TabFocusReason);
    if (!QTest::qWaitFor([box] { return box->hasFocus(); }))
        return false;
    for (const QString& step : steps) {
        if (step.startsWith(QLatin1String("i:"))) {
            if (!commitText(box, step.mid(2)))
                return false;
        } else {
            typeKeys(box, step.mid(2));
        }
    }
    return true;
}

// What the entry refusal notice tells while it lives.
struct Notices {
    QStringList told;
    widgets::EntryRefusalNotice before;
    Notices()
    {
        before = widgets::setEntryRefusalNotice([this](QWidget*, const QString& m) { told << m; });
    }
    ~Notices() { widgets::setEntryRefusalNotice(before); }
};

} // namespace

class TestTelephones : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        GsubSetPictureFolder(QStringLiteral(KORVO_IMAGE_DIR));
        ProgramEnd::setHandler([](int) {});
    }
    void init()
    {
        Clock::set(QDateTime(QDate(2024, 5, 13), QTime(10, 0)));
        gstrCurPtid.clear();
        gstrSelPtid.clear();
        gblnPtRgstFromRsv = false;
        frmSystem::dialogHook() = {};
        frmSystem::setPostalLookup({});
    }
    void cleanup()
    {
        QList<QPointer<QWidget>> windows;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<frmSystem*>(w))
                windows << w;
        qDeleteAll(windows);
        if (gadoCn && gadoCn->isOpen())
            GfncDbDisconnect();
        gadoCn.reset();
        Clock::set({});
        gstrCurPtid.clear();
    }

    void patientTelephoneStoredHalfWidth_data();
    void patientTelephoneStoredHalfWidth();
    void longTelephoneReopensAtItsStart();
    void clinicTelephoneAsTyped();
    void middleButtonPasteThroughTheForm();
    void noTelephoneRefusedAlike_data();
    void noTelephoneRefusedAlike();
    void fullWidthStoredEditedByBackspace();
    void fullWidthPostalCodeStoredHalfWidth();
    void noticeCaptionedAsEveryBox();
    void oneReaderOfATelephone_data();
    void oneReaderOfATelephone();
};

void TestTelephones::patientTelephoneStoredHalfWidth_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("col");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("search");   // typed into the recall search; "" not searched there
    QTest::newRow("home, full-width keys") << "txtHtelno" << "htelno" << QStringList{"k:０３－１２３４－５６７８"}
                                           << "03-1234-5678" << "1234-5678";
    QTest::newRow("contact, the input method's full-width digits and ー")
        << "imMtelno" << "Mtelno" << QStringList{"i:０９０ー１１１１ー２２２２"} << "090-1111-2222" << "1111-2222";
    QTest::newRow("work, half typed, then full-width, with an extension")
        << "txtJtelNo" << "Jtelno" << QStringList{"k:(03)55", "k:５５－６６６６　", "i:内線", "k:１２"}
        << "(03)5555-6666 内線12" << "5555-6666";
    QTest::newRow("fax, full-width keys") << "txtFaxno" << "Faxno" << QStringList{"k:０３－１２３４－５６７９"}
                                          << "03-1234-5679" << "";
}

// Full-width digits typed into the registration are stored half-width, and
// the recall search by telephone (half-width digits) finds the patient.
void TestTelephones::patientTelephoneStoredHalfWidth()
{
    QFETCH(QString, box);
    QFETCH(QString, col);
    QFETCH(QStringList, steps);
    QFETCH(QString, stored);
    QFETCH(QString, search);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script;
    Notices notices;
    {
        frmPtRgst w;
        QVERIFY(showActive(w));
        w.txtKnaName->setText(QStringLiteral("ﾀﾅｶ"));
        w.txtEmail->setText(QStringLiteral("tanaka@example.jp"));
        auto* tel = w.findChild<widgets::MaskBox*>(box);
        QVERIFY(tel);
        QVERIFY(typeInto(tel, steps));
        QCOMPARE(tel->value(), stored);
        QTest::keyClick(tel, Qt::Key_S, Qt::AltModifier);   // 登録(&S)
        QTRY_COMPARE(script.shown().size(), 1);              // registered
    }
    QCOMPARE(notices.told, QStringList());
    QCOMPARE(scalar(QStringLiteral("SELECT ") + col + QStringLiteral(" FROM PATIENT WHERE ptid = '00000001'")).toString(),
             stored);
    if (search.isEmpty())
        return;

    frmRcMain mail;
    frmRcSrch s(mail);
    QVERIFY(showActive(s));
    s.txtTelNo->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(s.txtTelNo, search);
    QTest::mouseClick(s.cmdSarch, Qt::LeftButton);
    QCOMPARE(mail.grdAtRcl->rowCount(), 1);
    QCOMPARE(mail.grdAtRcl->text(frmRcMain::kColPtid, 1), QStringLiteral("00000001"));
}

// A telephone of the column's 20 characters is typed whole, a 21st character
// is refused and told, and the number reopens shown whole from its start.
void TestTelephones::longTelephoneReopensAtItsStart()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    const QString number = QStringLiteral("+81 (90) 1234-5678 1");
    QCOMPARE(number.size(), 20);
    msgbox::Script script;
    Notices notices;
    {
        frmPtRgst w;
        QVERIFY(showActive(w));
        w.txtKnaName->setText(QStringLiteral("ﾀﾅｶ"));
        QVERIFY(typeInto(w.txtHtelno, {QStringLiteral("k:") + number + QStringLiteral("2")}));
        QCOMPARE(notices.told, QStringList{catalogue(kMsgTelTooLong, QStringLiteral("20"))});
        QCOMPARE(w.txtHtelno->value(), number);
        QTest::keyClick(w.txtHtelno, Qt::Key_S, Qt::AltModifier);
        QTRY_COMPARE(script.shown().size(), 1);
    }
    QCOMPARE(scalar(QStringLiteral("SELECT htelno FROM PATIENT WHERE ptid = '00000001'")).toString(), number);

    gstrCurPtid = QStringLiteral("00000001");
    frmPtRgst w;
    QVERIFY(showActive(w));
    widgets::MaskBox* box = w.txtHtelno;
    QCOMPARE(box->value(), number);
    QCOMPARE(box->cursorPosition(), 0);
    // Shown whole: the number fits inside the box's frame and margins.
    QVERIFY2(box->fontMetrics().horizontalAdvance(number) + 6 <= box->contentsRect().width(),
             qPrintable(QStringLiteral("%1 in %2").arg(box->fontMetrics().horizontalAdvance(number))
                            .arg(box->contentsRect().width())));
    // The boxes of the right column stay inside the window.
    QVERIFY(box->geometry().right() < w.width());
    QCOMPARE(w.fncIsChangeValue(), 1);
    if (const QString path = qEnvironmentVariable("KORVO_SCREENSHOT_DIR"); !path.isEmpty())
        QVERIFY(w.grab().save(path + QStringLiteral("/frmPtRgst_telephone.png")));
}

// The clinic's telephone "03-1234-5678 内線 123" typed in the settings is
// stored as typed (it was stored "03-1234-5678123"); full-width digits typed
// into the fax are stored half-width; typing past the 40 characters of the
// columns is refused and told.
void TestTelephones::clinicTelephoneAsTyped()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script;
    Notices notices;
    frmSystem w;
    w.Form_Load();
    QVERIFY(showActive(w));
    QCOMPARE(w.txtDentTel->value(), QStringLiteral("03-0000-0000"));
    QVERIFY(typeInto(w.txtDentTel, {}));
    w.txtDentTel->selectAll();
    QVERIFY(typeInto(w.txtDentTel, {QStringLiteral("k:03-1234-5678 "), QStringLiteral("i:内線"),
                                    QStringLiteral("k: 123")}));
    QVERIFY(typeInto(w.txtDentFax, {}));
    w.txtDentFax->selectAll();
    QVERIFY(typeInto(w.txtDentFax, {QStringLiteral("k:０３－１２３４－５６７９")}));
    QCOMPARE(notices.told, QStringList());
    QTest::keyClick(w.txtDentFax, Qt::Key_S, Qt::AltModifier);   // 登録(&S)
    QTRY_COMPARE(script.shown().size(), 1);
    QCOMPARE(script.lastText(), QStringLiteral("登録しました。"));
    QCOMPARE(scalar(QStringLiteral("SELECT Denttel FROM SYS_OPE")).toString(), QStringLiteral("03-1234-5678 内線 123"));
    QCOMPARE(scalar(QStringLiteral("SELECT Dentfax FROM SYS_OPE")).toString(), QStringLiteral("03-1234-5679"));

    // The column's length binds typing: the 41st character is refused.
    const QString more = QStringLiteral(" 45678901234567890123");
    QCOMPARE(w.txtDentTel->value().size() + more.size(), 40);
    QVERIFY(typeInto(w.txtDentTel, {QStringLiteral("k:") + more + QStringLiteral("5")}));
    QCOMPARE(w.txtDentTel->value(), QStringLiteral("03-1234-5678 内線 123") + more);
    QCOMPARE(notices.told, QStringList{catalogue(kMsgTelTooLong, QStringLiteral("40"))});
}

namespace {

const char* const kUnderXvfb = "KORVO_TEST_UNDER_XVFB";

// Runs the test function again in a child of this program on an X display of
// its own (Xvfb), where the platform has the selection the middle button
// pastes. Empty: passed; else why it could not run or what failed.
QString runUnderXvfb(const char* function, bool* skipped)
{
    *skipped = false;
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        *skipped = true;
        return QStringLiteral("Xvfb is not installed (scripts/bootstrap installs the package xvfb): the middle "
                              "button's paste of the X11 selection needs an X display, and the offscreen "
                              "platform has no selection");
    }
    QProcess server;
    server.setProcessChannelMode(QProcess::SeparateChannels);
    // -displayfd 1: the server writes the display's number on its output once it is ready.
    server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("1280x1024x24")});
    QByteArray number;
    QElapsedTimer waited;
    waited.start();
    while (!number.contains('\n') && waited.elapsed() < 20000 && server.state() != QProcess::NotRunning) {
        server.waitForReadyRead(200);
        number += server.readAllStandardOutput();
    }
    if (!number.contains('\n')) {
        server.kill();
        server.waitForFinished();
        *skipped = true;
        return QStringLiteral("Xvfb gave no display: ") + QString::fromLocal8Bit(server.readAllStandardError());
    }
    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kUnderXvfb), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + QString::fromLatin1(number.trimmed()));
    run.setProcessEnvironment(env);
    run.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(function)});
    const bool ended = run.waitForFinished(240000);
    const QString output = QString::fromLocal8Bit(run.readAll());
    server.terminate();
    if (!server.waitForFinished(5000))
        server.kill();
    if (!ended || run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0)
        return QStringLiteral("under Xvfb:\n") + output;
    qInfo().noquote() << "run under Xvfb (display" << number.trimmed() << ")";
    return {};
}

} // namespace

// The middle button pastes the X11 selection into a telephone box through the
// telephone form, as the keyboard's paste does: full-width digits and hyphens
// are stored half-width, a number with its extension is stored whole, and
// letters are refused with a beep and the notice, nothing of them taken. In
// the registration and in the clinic's fax of the settings. The offscreen
// platform has no selection: the test runs itself again under Xvfb.
void TestTelephones::middleButtonPasteThroughTheForm()
{
    if (!QGuiApplication::clipboard()->supportsSelection()) {
        if (qEnvironmentVariableIsSet(kUnderXvfb))
            QFAIL("no selection under Xvfb");
        bool skipped = false;
        const QString failed = runUnderXvfb("middleButtonPasteThroughTheForm", &skipped);
        if (skipped)
            QSKIP(qPrintable(failed));
        if (!failed.isEmpty()) {
            qWarning().noquote() << failed;
            QFAIL("the middle button's paste failed under Xvfb (above)");
        }
        return;
    }
    struct Case {
        const char* way;   // "keys": Ctrl+V; "middle": the middle button
        QString pasted;
        QString stored;    // null: refused
    };
    const QList<Case> cases{
        {"keys", QStringLiteral("０３－１２３４－５６７８"), QStringLiteral("03-1234-5678")},
        {"middle", QStringLiteral("０３－１２３４－５６７８"), QStringLiteral("03-1234-5678")},
        {"keys", QStringLiteral("03-1234-5678 内線12"), QStringLiteral("03-1234-5678 内線12")},
        {"middle", QStringLiteral("03-1234-5678 内線12"), QStringLiteral("03-1234-5678 内線12")},
        {"keys", QStringLiteral("abc"), QString()},
        {"middle", QStringLiteral("abc"), QString()},
    };
    QClipboard* clipboard = QGuiApplication::clipboard();
    const auto paste = [&](widgets::MaskBox* box, const Case& c) {
        box->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(box->hasFocus());
        if (QLatin1String(c.way) == QLatin1String("keys")) {
            clipboard->setText(c.pasted, QClipboard::Clipboard);
            clipboard->setText(QStringLiteral("99"), QClipboard::Selection);
            QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        } else {
            clipboard->setText(QStringLiteral("99"), QClipboard::Clipboard);
            clipboard->setText(c.pasted, QClipboard::Selection);
            QTRY_COMPARE(clipboard->text(QClipboard::Selection), c.pasted);
            const QPoint at(box->width() - 4, box->height() / 2);
            QTest::mousePress(box, Qt::MiddleButton, {}, at);
            QTest::mouseRelease(box, Qt::MiddleButton, {}, at);
        }
    };
    for (const Case& c : cases) {
        const QString row = QStringLiteral("%1 \"%2\"").arg(QLatin1String(c.way), c.pasted);
        KORVO_FRESH_DB(tdb);
        QVERIFY(buildClinic());
        msgbox::Script script;
        Notices notices;
        {
            frmPtRgst w;
            QVERIFY(showActive(w));
            w.txtKnaName->setText(QStringLiteral("ﾀﾅｶ"));
            paste(w.txtHtelno, c);
            if (c.stored.isNull()) {
                QVERIFY2(w.txtHtelno->value().isEmpty(), qPrintable(row));
                QVERIFY2(notices.told == QStringList{catalogue(kMsgTelNotTaken, QStringLiteral("abc"))},
                         qPrintable(row + QStringLiteral(": ") + notices.told.join(QLatin1Char('|'))));
            } else {
                QVERIFY2(w.txtHtelno->value() == c.stored, qPrintable(row + QStringLiteral(": ") + w.txtHtelno->value()));
            }
            QTest::keyClick(w.txtHtelno, Qt::Key_S, Qt::AltModifier);   // 登録(&S)
            QTRY_COMPARE(script.shown().size(), 1);
        }
        QCOMPARE(scalar(QStringLiteral("SELECT htelno FROM PATIENT WHERE ptid = '00000001'")).toString(),
                 c.stored.isNull() ? QString() : c.stored);

        script.clear();
        notices.told.clear();
        frmSystem s;
        s.Form_Load();
        QVERIFY(showActive(s));
        s.txtDentFax->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(s.txtDentFax->hasFocus());
        s.txtDentFax->selectAll();
        QTest::keyClick(s.txtDentFax, Qt::Key_Delete);
        QCOMPARE(s.txtDentFax->value(), QString());
        paste(s.txtDentFax, c);
        QVERIFY2(s.txtDentFax->value() == (c.stored.isNull() ? QString() : c.stored),
                 qPrintable(row + QStringLiteral(": ") + s.txtDentFax->value()));
        QCOMPARE(notices.told.size(), c.stored.isNull() ? 1 : 0);
        QTest::keyClick(s.txtDentFax, Qt::Key_S, Qt::AltModifier);
        QTRY_COMPARE(script.shown().size(), 1);
        QCOMPARE(script.lastText(), QStringLiteral("登録しました。"));
        QCOMPARE(scalar(QStringLiteral("SELECT Dentfax FROM SYS_OPE")).toString(),
                 c.stored.isNull() ? QString() : c.stored);
        s.close();
        GfncDbDisconnect();
    }
}

void TestTelephones::noTelephoneRefusedAlike_data()
{
    QTest::addColumn<QString>("window");   // "registration", "settings", "booking"
    QTest::addColumn<QString>("box");
    QTest::addColumn<QStringList>("steps");
    const QList<QPair<const char*, const char*>> boxes{
        {"registration", "txtHtelno"}, {"registration", "imMtelno"}, {"registration", "txtFaxno"},
        {"registration", "txtJtelNo"}, {"settings", "txtDentTel"},    {"settings", "txtDentFax"},
        {"booking", "txtFTelNo"}};
    for (const auto& [window, box] : boxes) {
        QTest::newRow(qPrintable(QStringLiteral("%1 %2, text").arg(QLatin1String(window), QLatin1String(box))))
            << window << box << QStringList{QStringLiteral("k:text")};
        QTest::newRow(qPrintable(QStringLiteral("%1 %2, 内線 alone").arg(QLatin1String(window), QLatin1String(box))))
            << window << box << QStringList{QStringLiteral("i:内線")};
    }
}

// What the booking dialog refuses as a telephone ("text", an extension with
// no number) every telephone box refuses alike: the click on the window's
// confirming button tells "電話番号が正しくありません。", stores nothing and
// keeps the text for correction.
void TestTelephones::noTelephoneRefusedAlike()
{
    QFETCH(QString, window);
    QFETCH(QString, box);
    QFETCH(QStringList, steps);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script;
    Notices notices;
    const QString told = QStringLiteral("電話番号が正しくありません。");
    QCOMPARE(catalogue(kMsgTelInvalid, QStringLiteral("電話番号")), told);
    std::unique_ptr<QDialog> w;
    QPushButton* confirm = nullptr;
    if (window == QLatin1String("registration")) {
        auto* r = new frmPtRgst;
        w.reset(r);
        r->txtKnaName->setText(QStringLiteral("ﾀﾅｶ"));
        confirm = r->cmdSave;
    } else if (window == QLatin1String("settings")) {
        auto* s = new frmSystem;
        w.reset(s);
        s->Form_Load();
        confirm = s->cmdSave;
    } else {
        auto* d = new frmRsvSave;
        w.reset(d);
        d->Form_Load();
        d->PsubSetNewPatient();
        d->cboNexttmin->addItem(QStringLiteral("30"));
        d->cboNexttmin->setCurrentIndex(0);
        d->txtFName->setText(QStringLiteral("ﾀﾅｶ"));
        confirm = d->cmdYes;
    }
    QVERIFY(showActive(*w));
    auto* tel = w->findChild<widgets::MaskBox*>(box);
    QVERIFY(tel);
    QVERIFY(typeInto(tel, {}));
    tel->selectAll();
    QVERIFY(typeInto(tel, steps));
    QCOMPARE(notices.told, QStringList());   // each character is one a telephone may hold
    const QString typed = tel->value();
    QTest::mouseClick(confirm, Qt::LeftButton);
    QTest::qWait(50);
    QCOMPARE(notices.told, QStringList{told});
    QCOMPARE(script.shown().size(), 0);
    QVERIFY(w->isVisible());
    QCOMPARE(tel->value(), typed);
    QTRY_VERIFY(tel->hasFocus());
    if (window == QLatin1String("registration"))
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM PATIENT")).toInt(), 0);
    else if (window == QLatin1String("settings"))
        QCOMPARE(scalar(QStringLiteral("SELECT Denttel || '|' || Dentfax FROM SYS_OPE")).toString(),
                 QStringLiteral("03-0000-0000|03-0000-0001"));
    else
        QCOMPARE(static_cast<frmRsvSave*>(w.get())->txtIdbtn, 0);
    if (window != QLatin1String("booking"))
        return;
    // いいえ answers whatever the box holds.
    auto* d = static_cast<frmRsvSave*>(w.get());
    QTest::mouseClick(d->cmdNo, Qt::LeftButton);
    QTRY_VERIFY(!d->isVisible());
    QCOMPARE(d->txtIdbtn, 7);
    QCOMPARE(notices.told, QStringList{told});
}

// A telephone stored full-width by another program is shown as stored; an
// edit of it by Backspace alone stores it half-width, so the recall search
// by telephone finds the patient; a stored telephone nobody edited stays as
// it is.
void TestTelephones::fullWidthStoredEditedByBackspace()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    gadoCn->execute(QStringLiteral("INSERT INTO PATIENT (ptid, KnjName, knaname, htelno, Mtelno, atmlad) "
                                   "VALUES ('00000001', '田中', 'ﾀﾅｶ', ?, ?, 'tanaka@example.jp')"),
                    {QStringLiteral("０３１２３４５６７８９"), QStringLiteral("０９０１１１１２２２２")});
    gstrCurPtid = QStringLiteral("00000001");
    msgbox::Script script;
    {
        frmPtRgst w;
        QVERIFY(showActive(w));
        QCOMPARE(w.txtHtelno->value(), QStringLiteral("０３１２３４５６７８９"));
        QTest::mouseClick(w.txtHtelno, Qt::LeftButton, {}, QPoint(w.txtHtelno->width() - 4, w.txtHtelno->height() / 2));
        QTRY_VERIFY(w.txtHtelno->hasFocus());
        w.txtHtelno->setCursorPosition(11);   // behind the last digit
        QTest::keyClick(w.txtHtelno, Qt::Key_Backspace);
        QCOMPARE(w.txtHtelno->value(), QStringLiteral("0312345678"));
        QTest::keyClick(w.txtHtelno, Qt::Key_S, Qt::AltModifier);
        QTRY_COMPARE(script.shown().size(), 1);   // 更新しました
    }
    QCOMPARE(scalar(QStringLiteral("SELECT htelno FROM PATIENT")).toString(), QStringLiteral("0312345678"));
    QCOMPARE(scalar(QStringLiteral("SELECT Mtelno FROM PATIENT")).toString(), QStringLiteral("０９０１１１１２２２２"));

    frmRcMain mail;
    frmRcSrch s(mail);
    QVERIFY(showActive(s));
    s.txtTelNo->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(s.txtTelNo, QStringLiteral("12345678"));
    QTest::mouseClick(s.cmdSarch, Qt::LeftButton);
    QCOMPARE(mail.grdAtRcl->rowCount(), 1);
}

// A postal code typed with full-width digits is stored half-width, in the
// registration and in the settings: the box's form takes them so.
void TestTelephones::fullWidthPostalCodeStoredHalfWidth()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script;
    Notices notices;
    {
        frmPtRgst w;
        QVERIFY(showActive(w));
        w.txtKnaName->setText(QStringLiteral("ﾀﾅｶ"));
        QVERIFY(typeInto(w.txtPostNo, {QStringLiteral("k:１６０００２３")}));
        QCOMPARE(w.txtPostNo->value(), QStringLiteral("160-0023"));
        QTest::keyClick(w.txtPostNo, Qt::Key_S, Qt::AltModifier);
        QTRY_COMPARE(script.shown().size(), 1);
    }
    QCOMPARE(scalar(QStringLiteral("SELECT Postno FROM PATIENT WHERE ptid = '00000001'")).toString(),
             QStringLiteral("160-0023"));

    script.clear();
    frmSystem s;
    s.Form_Load();
    QVERIFY(showActive(s));
    QVERIFY(typeInto(s.txtDentPost, {}));
    s.txtDentPost->selectAll();
    QVERIFY(typeInto(s.txtDentPost, {QStringLiteral("k:１６０００２３")}));
    QCOMPARE(s.txtDentPost->value(), QStringLiteral("160-0023"));
    QTest::keyClick(s.txtDentPost, Qt::Key_S, Qt::AltModifier);
    QTRY_COMPARE(script.shown().size(), 1);
    QCOMPARE(script.lastText(), QStringLiteral("登録しました。"));
    QCOMPARE(scalar(QStringLiteral("SELECT Dentpost FROM SYS_OPE")).toString(), QStringLiteral("160-0023"));
    QCOMPARE(notices.told, QStringList());
}

// The notice of a refused telephone is captioned "Morvel", as every box of the
// program, not with the title of the window that holds the box ("患者登録").
void TestTelephones::noticeCaptionedAsEveryBox()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script;
    const widgets::EntryRefusalNotice before = msgbox::installEntryNotices();
    const auto restore = qScopeGuard([&] { widgets::setEntryRefusalNotice(before); });
    frmPtRgst w;
    w.txtKnaName->setText(QStringLiteral("ﾀﾅｶ"));
    QVERIFY(showActive(w));
    QCOMPARE(w.windowTitle(), QStringLiteral("患者登録"));
    auto* tel = w.findChild<widgets::MaskBox*>(QStringLiteral("txtHtelno"));
    QVERIFY(tel);
    QVERIFY(typeInto(tel, {QStringLiteral("i:内線")}));
    QTest::mouseClick(w.cmdSave, Qt::LeftButton);
    QTRY_COMPARE(script.shown().size(), 1);
    QCOMPARE(script.shown().first().title, QStringLiteral("Morvel"));
    QCOMPARE(script.shown().first().text, QStringLiteral("電話番号が正しくありません。"));
    QCOMPARE(script.shown().first().style, 48);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM PATIENT")).toInt(), 0);
}

void TestTelephones::oneReaderOfATelephone_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("digits");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<bool>("second");   // digits stand after a word beside the number
    QTest::addColumn<QString>("box");   // what a telephone box takes; "<no>" refused
    QTest::addColumn<bool>("unsure");   // the first digits may be an index or the number's own
    const auto row = [](const char* name, const QString& text, const char* digits, const char* extension,
                        bool second, const char* box, bool unsure = false) {
        QTest::newRow(name) << text << QString::fromUtf8(digits) << QString::fromUtf8(extension) << second
                            << QString::fromUtf8(box) << unsure;
    };
    row("brackets", QStringLiteral("０３（１２３４）５６７８"), "0312345678", "", false, "03(1234)5678");
    row("blanks around", QStringLiteral("\u00a0 03-1234-5678\u3000"), "0312345678", "", false, "03-1234-5678");
    row("country code", QStringLiteral("+81-3-1234-5678"), "81312345678", "", false, "+81-3-1234-5678");
    row("country code without the plus", QStringLiteral("81-3-1234-5678"), "81312345678", "", false, "81-3-1234-5678");
    row("the area code in brackets", QStringLiteral("(03)1234-5678"), "0312345678", "", false, "(03)1234-5678");
    row("a local number", QStringLiteral("1234-5678"), "12345678", "", false, "1234-5678");
    row("a local number of six digits", QStringLiteral("12-3456"), "123456", "", false, "12-3456");
    row("dots between the groups", QStringLiteral("03.1234.5678"), "0312345678", "", false, "<no>");
    row("extension", QStringLiteral("03-1234-5678 内線 12"), "0312345678", "12", false, "03-1234-5678 内線 12");
    row("extension, ext.", QStringLiteral("03-1234-5678 ext.12"), "0312345678", "12", false, "03-1234-5678 ext.12");
    row("extension, x", QStringLiteral("03-1234-5678x12"), "0312345678", "12", false, "03-1234-5678x12");
    row("extension in brackets", QStringLiteral("03-1234-5678(内線12)"), "0312345678", "12", false, "<no>");
    row("a word and its index in front", QStringLiteral("TEL2 090-1111-2222"), "09011112222", "", false, "<no>");
    row("a word against the number", QStringLiteral("携帯090-1111-2222"), "09011112222", "", false, "<no>");
    row("a word after the number", QStringLiteral("090-1111-2222（携帯）"), "09011112222", "", false, "<no>");
    // The number of a list or of a word in front is no digit of the number.
    row("a list number and a bracket", QStringLiteral("1) 03-1234-5678"), "0312345678", "", false, "<no>");
    row("a list number in brackets", QStringLiteral("(1)03-1234-5678"), "0312345678", "", false, "<no>");
    row("No. and a number", QStringLiteral("No.1 03-1234-5678"), "0312345678", "", false, "<no>");
    row("a word, a blank and its number", QStringLiteral("自宅 1 03-1234-5678"), "0312345678", "", false, "<no>");
    row("a word, its number and a colon", QStringLiteral("TEL 1: 03-1234-5678"), "0312345678", "", false, "<no>");
    row("a two-digit list number", QStringLiteral("12) 0120-123-456"), "0120123456", "", false, "<no>");
    // An index marked as one is never joined to a number that does not start
    // with 0; unmarked and parted by a blank it may be either.
    row("a list number before a local number", QStringLiteral("1) 1234-5678"), "12345678", "", false, "<no>");
    row("a list number in brackets before a local number", QStringLiteral("(1)1234-5678"), "12345678", "", false,
        "<no>");
    row("No. before a local number", QStringLiteral("No.1 1234-5678"), "12345678", "", false, "<no>");
    row("a list number and a dot", QStringLiteral("1. 1234-5678"), "12345678", "", false, "<no>");
    row("a list number before a number of seven digits", QStringLiteral("2) 234-5678"), "2345678", "", false, "<no>");
    row("a word, its number and a colon before a local number", QStringLiteral("TEL 1: 1234-5678"), "12345678", "",
        false, "<no>");
    row("full-width list number", QStringLiteral("（２）２３４－５６７８"), "2345678", "", false, "<no>");
    row("a digit and a blank before a local number", QStringLiteral("1 1234-5678"), "112345678", "", false,
        "1 1234-5678", true);
    row("a word, a digit and a blank before a local number", QStringLiteral("自宅 1 1234-5678"), "112345678", "",
        false, "<no>", true);
    row("a local number in groups", QStringLiteral("12-34-5678"), "12345678", "", false, "12-34-5678");
    // A second number after the first.
    row("the x of a word is no extension", QStringLiteral("03-1234-5678 fax 03-9999-0000"),
        "03123456780399990000", "", true, "<no>");
    row("a second number after an extension", QStringLiteral("0422-12-3456内線5 携帯090-1111-2222"), "0422123456",
        "5", true, "<no>");
    row("a second number after a word", QStringLiteral("03-1234-5678 携帯090-1111-2222"), "031234567809011112222", "",
        true, "<no>");
    row("two numbers after a slash", QStringLiteral("03-1234-5678/090-1111-2222"), "031234567809011112222", "", false,
        "<no>");
    row("extension alone", QStringLiteral("内線12"), "12", "", false, "<no>");
    row("the word of an extension without one", QStringLiteral("03-1234-5678 内線"), "0312345678", "", false, "<no>");
    row("no digit", QStringLiteral("なし"), "", "", false, "<no>");
    row("empty", QString(), "", "", false, "");
}

// The one reader of a telephone number: the digits every path stores or
// compares (the import, the comparison of a stored number, the recall
// search), the extension beside them, whether a second number stands after
// the first, and whether a telephone box takes the text as it is.
void TestTelephones::oneReaderOfATelephone()
{
    QFETCH(QString, text);
    QFETCH(QString, digits);
    QFETCH(QString, extension);
    QFETCH(bool, second);
    QFETCH(QString, box);
    QFETCH(bool, unsure);
    const TelReading r = GfncReadTel(text);
    QCOMPARE(r.digits, digits);
    QCOMPARE(r.extension, extension);
    QCOMPARE(r.second, second);
    QCOMPARE(r.unsure, unsure);
    // The comparison of a stored number with another reads it alike: the
    // text is the number of its digits and extension, and no other.
    if (!digits.isEmpty()) {
        const QString same = digits + (extension.isEmpty() ? QString() : QStringLiteral(" 内線") + extension);
        QVERIFY(GfncSameTel(text, same));
        QVERIFY(!GfncSameTel(text, QString(digits).insert(0, QLatin1Char('1'))));
    }
    const QString taken = GfncTelForm(text);
    QCOMPARE(taken.isNull() ? QStringLiteral("<no>") : taken, box);
}

KORVO_TEST_MAIN(TestTelephones)
#include "tst_telephones.moc"
