// Every message of the catalogue (ERR_MSG in setuptool/korvo.sql) is shown
// and logged with all its parameters: a call of GfncDlg, GfncErrLog or
// GfncMsgText, or of a helper that hands a message on to them, gives as many
// parameters as the message has "%s" places (and one more for each "%s" a
// literal parameter carries for the next one to fill), so that no box or log
// row shows a bare "%s". A number the catalogue has no row for fails too.
//
// This check reads the program's sources (msgCalls.h tells what it finds). A
// call whose number or parameters the source does not spell out at the call
// (a number handed on, chosen at run time) is listed below with where its
// number and parameters come from; a new such call fails the check until it
// is listed, and a listed one that has gone fails until it is taken out.

#include "msgCalls.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTest>

using msgcalls::Call;
using msgcalls::Given;
using msgcalls::Sender;

namespace {

// The folders of the program's own sources (tests and benchmarks aside).
const QStringList kFolders = {"app",      "calendar", "common",      "mail",     "main",     "memo",      "patient",
                              "platform", "reports",  "reservation", "schedule", "settings", "setuptool", "windows"};

// The functions that show or log a catalogue message, and the helpers that
// hand one on to them: their calls are checked in their place.
const QList<Sender> kSenders = {
    {QStringLiteral("GfncDlg"), -1, -1, 0, {}},
    {QStringLiteral("GfncErrLog"), 2, -1, 0, {}},
    {QStringLiteral("GfncMsgText"), 0, -1, 0, {}},
    {QStringLiteral("ask"), 0, -1, 0, QStringLiteral("common/dailyClosing.cpp")},
    {QStringLiteral("yes"), 0, -1, 0, QStringLiteral("settings/frameRebuild.cpp")},
    {QStringLiteral("refuse"), 0, -2, 1, QStringLiteral("settings/systemSave.cpp")},
    {QStringLiteral("return"), 0, 1, 0, QStringLiteral("settings/systemSave.cpp"), u'{'},   // a Refusal
    {QStringLiteral("showAfterTransaction"), 0, 1, 0, QStringLiteral("reservation/booking.cpp")},
    {QStringLiteral("askAboutBooking"), 1, -2, 2, QStringLiteral("reservation/frmRsvRcpt_booking.cpp")},
    {QStringLiteral("askAboutBooking"), 2, -2, 1, QStringLiteral("reservation/frmRsvRcpt_booking.cpp")},
};

// A call whose number or parameters are not written where it is made.
struct Unspelt {
    const char* file;
    const char* number;   // as written at the call
    const char* messages; // the messages it shows and the parameters each is given ("4974:1 4977:1"); empty: handed on
    const char* why;
};

const Unspelt kUnspelt[] = {
    {"common/mdlCOM.cpp", "intMsgNo", "", "GfncDlg with a title hands its message on"},
    {"common/dailyClosing.cpp", "msgNo", "", "ask() hands its caller's message on"},
    {"settings/systemSave.cpp", "msgNo", "", "the frame rebuild's questions, asked through yes() in frameRebuild.cpp"},
    {"settings/frmSystem_save.cpp", "r.msgNo", "", "a Refusal of systemSave.cpp, made by refuse() or returned whole"},
    {"reservation/booking.cpp", "m.number", "", "the message showAfterTransaction() kept"},
    {"reservation/frmRsvRcpt_booking.cpp", "msgNo", "", "askAboutBooking() hands its caller's message on"},
    {"reservation/frmRsvRcpt_booking.cpp", "callerMsgNo", "", "askAboutBooking() hands its caller's message on"},
    {"reservation/booking.cpp", "refused", "4974:1 4973:1 4977:1", "shownRefusal(), with the action"},
    {"reservation/booking.cpp", "kept", "5024:0", "the message RsvCutKeep::keep() returns"},
    {"reservation/booking.cpp", "message", "4971:1 4975:3 4972:2 4976:4",
     "showGone(): each message set together with its parameters just above"},
    {"main/frmMain_raiin.cpp", "refusal", "4974:1 4973:1 4977:1",
     "the check-in's refusal (toggleCheckIn: kMsgBookingChanged, or shownRefusal), with the action"},
    {"reservation/frmRsvRcpt_booking.cpp", "refusal", "4974:1 4973:1 4977:1",
     "the check-in's refusal (toggleCheckIn: kMsgBookingChanged, or shownRefusal), with the action"},
    {"patient/frmPtRgst.cpp", "refused", "37:0 16:1 98:1 5060:1 100:0",
     "PtSave::check(): a message with a place gives its parameter (58 is not shown)"},
    {"patient/frmPtRgst.cpp", "result", "100:0 5060:1", "the save's refusal, its parameter chosen beside it"},
    {"patient/frmRsvHopeSet.cpp", "msg", "25:0 26:0", "fncHopeRule()"},
};

QString fileText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QString describe(const Call& c)
{
    QStringList numbers;
    for (int n : c.numbers)
        numbers << QString::number(n);
    QStringList given;
    for (const Given& g : c.given)
        given << (g.carried ? QStringLiteral("%1(+%2)").arg(g.count).arg(g.carried) : QString::number(g.count));
    return QStringLiteral("%1:%2=%3:%4")
        .arg(c.line)
        .arg(c.sender, numbers.isEmpty() ? QStringLiteral("?") : numbers.join(u'|'),
             given.isEmpty() ? QStringLiteral("?") : given.join(u'|'));
}

// What is wrong with message n given g (where: the call), or nothing.
QString fault(const QHash<int, int>& places, int n, const Given& g, const QString& where)
{
    if (!places.contains(n))
        return QStringLiteral("%1: message %2 is not in the catalogue").arg(where).arg(n);
    const int wanted = places.value(n) + g.carried;
    if (g.count == wanted)
        return {};
    return QStringLiteral("%1: message %2 has %3 place(s) for parameters, given %4")
        .arg(where)
        .arg(n)
        .arg(wanted)
        .arg(g.count);
}

// The constants of the project headers a source includes, and of those they
// include: a name two of them give different values is no known number.
QHash<QString, QList<int>> includedConstants(const QHash<QString, QString>& sources, const QString& file)
{
    QHash<QString, QList<int>> out;
    QSet<QString> seen{file};
    QStringList due{file};
    while (!due.isEmpty()) {
        const QString at = due.takeFirst();
        for (const QString& include : msgcalls::includesOf(sources.value(at))) {
            // Written from the top of the sources, or beside the file.
            QString path = QDir::cleanPath(include);
            if (!sources.contains(path))
                path = QDir::cleanPath(QFileInfo(at).path() + u'/' + include);
            if (!sources.contains(path) || seen.contains(path))
                continue;
            seen.insert(path);
            due << path;
            const QHash<QString, QList<int>> named = msgcalls::constantsOf(sources.value(path));
            for (auto it = named.cbegin(); it != named.cend(); ++it)
                out.insert(it.key(),
                           out.contains(it.key()) && out.value(it.key()) != it.value() ? QList<int>{} : it.value());
        }
    }
    return out;
}

} // namespace

class TestMessages : public QObject {
    Q_OBJECT

private slots:
    // The places of each catalogue message, as the set-up script writes them.
    void placesComeFromTheCatalogue()
    {
        const QString sql = QStringLiteral(
            "INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (3, 'データが見つかりません。\\n%s', 48);\n"
            "INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (34, '他の端末で処理中です。', 48);\n"
            "INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (15, '%sを''%s''に変えます。', 292);\n");
        const QHash<int, int> places = msgcalls::placesOf(sql);
        QCOMPARE(places, (QHash<int, int>{{3, 1}, {34, 0}, {15, 2}}));
        const QHash<int, int> real =
            msgcalls::placesOf(fileText(QStringLiteral(KORVO_SOURCE_DIR "/setuptool/korvo.sql")));
        QCOMPARE(real.value(1, -1), 1);
        QCOMPARE(real.value(34, -1), 0);
        QVERIFY(real.size() > 100);
    }

    // Each way of giving a number and parameters is read where it is
    // written; a declaration, a comment and a literal are no call.
    void finder_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("want");   // line:sender=numbers:given
        QTest::newRow("numbers and titles")
            << "GfncDlg(34);\nGfncDlg(kTitle, 15, {QStringLiteral(\"登録\")});\n"
               "GfncDlg(QStringLiteral(\"確認\"), 3, {a, f(b, c)});\nGfncDlg(kMsgBusy, {x});"
            << QStringList{"1:GfncDlg=34:0", "2:GfncDlg=15:1", "3:GfncDlg=3:2", "4:GfncDlg=5:1"};
        QTest::newRow("the log and the text")
            << "GfncErrLog(QStringLiteral(\"3378\"), name, 3, {});\nGfncErrLog(code, name, 1);\n"
               "x = GfncMsgText(kMsgBusy, {n});"
            << QStringList{"1:GfncErrLog=3:0", "2:GfncErrLog=1:0", "3:GfncMsgText=5:1"};
        QTest::newRow("named numbers")
            << "constexpr int kMsgBusy = 5;\nnamespace p { inline constexpr int kMsgOther{7}; }\n"
               "GfncDlg(p::kMsgOther, {a, b});\nGfncDlg(title, kElsewhere);"
            << QStringList{"3:GfncDlg=7:2", "4:GfncDlg=12:0"};
        QTest::newRow("choices")
            << "const int n = full ? 4122 : kMsgBusy;\nGfncDlg(n);\n"
               "GfncDlg(title, ok ? A::kMsgBusy : 9, QVariantList{p});\n"
               "GfncDlg(kTitle, 15, x ? QVariantList{} : QVariantList{y});"
            << QStringList{"2:GfncDlg=4122|5:0", "3:GfncDlg=5|9:1", "4:GfncDlg=15:0|1"};
        QTest::newRow("a literal parameter carries a place")
            << "GfncDlg(QStringLiteral(\"削除確認\"), 15, {QStringLiteral(\"ID:%sの削除\"), ptid});"
            << QStringList{"1:GfncDlg=15:2(+1)"};
        QTest::newRow("not spelt out")
            << "GfncDlg(kTitle, r.msgNo, r.params);\nGfncDlg(title, msg, params);\nint msg = 3;\nGfncDlg(kTitle, msg);"
            << QStringList{"1:GfncDlg=?:?", "2:GfncDlg=?:?", "4:GfncDlg=?:0"};
        QTest::newRow("declarations, comments and literals")
            << "int GfncDlg(int intMsgNo, const QVariantList& params = {});\n"
               "int GfncErrLog(const QString& c, const QString& f, int n, const QVariantList& p)\n{\n"
               "    // GfncDlg(3) is shown\n    return GfncDlg(n, p);\n}\nconst char* s = \"GfncDlg(3)\";"
            << QStringList{"5:GfncDlg=?:?"};
        QTest::newRow("helpers and kept messages of one file")
            << "int ask(int msgNo, const QVariantList& params = {}) { return GfncDlg(msgNo, params); }\n"
               "ask(3, {a});\nfixed(t, 4975, 5183, b);\nif (x)\n    return {kMsgBusy, {a, b}};\nreturn {};"
            << QStringList{"1:GfncDlg=?:?", "2:ask=3:1", "3:fixed=4975:2", "3:fixed=5183:1", "5:return=5:2"};
    }
    void finder()
    {
        QFETCH(QString, source);
        QFETCH(QStringList, want);
        const QList<Sender> senders = kSenders
                                      + QList<Sender>{{QStringLiteral("ask"), 0, -1, 0, QStringLiteral("a.cpp")},
                                                      {QStringLiteral("fixed"), 1, -2, 2, QStringLiteral("a.cpp")},
                                                      {QStringLiteral("fixed"), 2, -2, 1, QStringLiteral("a.cpp")},
                                                      {QStringLiteral("return"), 0, 1, 0, QStringLiteral("a.cpp"), u'{'}};
        const QHash<QString, QList<int>> included{{QStringLiteral("kMsgBusy"), {5}},
                                                  {QStringLiteral("kElsewhere"), {12}}};
        QStringList got;
        for (const Call& c : msgcalls::callsIn(source, QStringLiteral("a.cpp"), senders, included))
            got << describe(c);
        got.sort();
        want.sort();
        QCOMPARE(got, want);
    }

    // The program gives every message it shows or logs all its parameters.
    void everyMessageIsGivenItsParameters()
    {
        const QHash<int, int> places =
            msgcalls::placesOf(fileText(QStringLiteral(KORVO_SOURCE_DIR "/setuptool/korvo.sql")));
        const QDir top(QStringLiteral(KORVO_SOURCE_DIR));
        QHash<QString, QString> sources;   // relative path -> text
        for (const QString& folder : kFolders) {
            QDirIterator it(top.filePath(folder), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                sources.insert(top.relativeFilePath(path), fileText(path));
            }
        }
        QStringList faults;
        QSet<QString> unspeltSeen;
        int checked = 0;
        for (auto it = sources.cbegin(); it != sources.cend(); ++it) {
            const QHash<QString, QList<int>> included = includedConstants(sources, it.key());
            for (const Call& c : msgcalls::callsIn(it.value(), it.key(), kSenders, included)) {
                const QString where = QStringLiteral("%1:%2").arg(it.key()).arg(c.line);
                if (c.numbers.isEmpty() || c.given.isEmpty()) {
                    const Unspelt* listed = nullptr;
                    for (const Unspelt& u : kUnspelt)
                        if (it.key() == QLatin1String(u.file) && c.number == QLatin1String(u.number))
                            listed = &u;
                    if (listed)
                        unspeltSeen.insert(it.key() + u'|' + c.number);
                    else
                        faults << QStringLiteral("%1: %2(%3, %4): the number or the parameters are not written at "
                                                 "the call; write them there, or list the call with where they come "
                                                 "from")
                                      .arg(where, c.sender, c.number, c.params);
                    continue;
                }
                ++checked;
                for (int n : c.numbers)
                    for (const Given& g : c.given)
                        faults << fault(places, n, g, QStringLiteral("%1: %2(%3, %4)")
                                                          .arg(where, c.sender, c.number,
                                                               c.params.isEmpty() ? QStringLiteral("none") : c.params));
            }
        }
        for (const Unspelt& u : kUnspelt) {
            const QString key = QString::fromUtf8(u.file) + u'|' + QString::fromUtf8(u.number);
            if (!unspeltSeen.contains(key))
                faults << QStringLiteral("%1: listed, but no such call is found: take it out of the list").arg(key);
            // What the list says it shows, against the catalogue.
            for (const QString& pair : QString::fromUtf8(u.messages).split(u' ', Qt::SkipEmptyParts))
                faults << fault(places, pair.section(u':', 0, 0).toInt(), Given{pair.section(u':', 1).toInt(), 0},
                                key);
        }
        faults.removeAll(QString());
        QVERIFY(checked > 200);
        faults.sort();
        for (const QString& f : std::as_const(faults))
            qWarning().noquote() << f;
        QVERIFY2(faults.isEmpty(), "messages without all their parameters (above)");
    }
};

QTEST_APPLESS_MAIN(TestMessages)
#include "tst_messages.moc"
