// The telephone boxes of the windows, typed into with real key events and the
// input method's commits: the patient's telephones are stored half-width
// however they were typed, so the recall search by telephone finds the
// patient; a number of the column's length reopens with its start in sight;
// the clinic's telephone and fax are stored as typed, extension and blanks
// included; typing past a column's length is refused and told.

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
#include "platform/widgets/entry.h"
#include "platform/widgets/grid.h"
#include "platform/widgets/maskbox.h"
#include "platform/widgets/textbox.h"
#include "settings/frmSystem.h"
#include "tests/support/clinic.h"
#include "tests/support/testdb.h"
#include "tests/support/typing.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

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

KORVO_TEST_MAIN(TestTelephones)
#include "tst_telephones.moc"
