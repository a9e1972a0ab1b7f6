/*
 * Plays the server's side of SMTP conversations so that a test can script delays, refusals, lost
 * answers and TLS, then look at what arrived. run() listens and polls on the server's thread, and
 * hands each accepted descriptor to a client thread, which does any TLS from the first byte and
 * then answers commands in serve() until the client quits, falls silent or is cut off. Client
 * threads share the counters, the stored mails, the transcript and the scripted refusals with the
 * test's thread, through m_mutex or atomics. m_stop is the one signal that ends the polling loops,
 * and the destructor sets it.
 */
#include "fakesmtp.h"

#include <QFile>
#include <QHostAddress>
#include <QMutexLocker>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>

#include <memory>
#include <utility>
#include <vector>

namespace {

// Keeps every connection as its descriptor, so that the thread serving it
// makes its socket (a QSslSocket, so that TLS can start on it) itself.
class DescriptorServer : public QTcpServer {
public:
    // Filled during waitForNewConnection() and emptied by run(), both on the server's thread, so
    // it needs no lock.
    QList<qintptr> taken;

protected:
    // The base class is not called, so no QTcpSocket is made here on the wrong thread and
    // nextPendingConnection() has nothing to give.
    void incomingConnection(qintptr descriptor) override { taken << descriptor; }
};

} // namespace

void FakeSmtp::setTls(Tls mode, const QString& certFile, const QString& keyFile)
{
    // These are plain members that client threads read without the lock, which is why they have to
    // be set before the threads exist.
    m_tls = mode;
    m_certFile = certFile;
    m_keyFile = keyFile;
}

bool FakeSmtp::makeCertificate(const QString& certFile, const QString& keyFile)
{
    // Blocks for up to a minute. A program that cannot be started also makes waitForFinished()
    // false. The address is given as a subjectAltName as well, since clients match an IP address
    // against that.
    QProcess p;
    p.start(QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
             QStringLiteral("-nodes"), QStringLiteral("-keyout"), keyFile, QStringLiteral("-out"), certFile,
             QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
             QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 &&
           QFile::exists(certFile) && QFile::exists(keyFile);
}

int FakeSmtp::handshakesFailed() const
{
    QMutexLocker lock(&m_mutex);
    return m_handshakesFailed;
}

// Runs the server's half of the handshake on the client's own thread, blocking up to ten seconds.
// A certificate or key file that cannot be opened returns false without being counted; only a
// handshake that was begun and did not complete raises m_handshakesFailed.
bool FakeSmtp::startTls(QSslSocket& s)
{
    QFile cert(m_certFile);
    QFile key(m_keyFile);
    if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
        return false;
    s.setLocalCertificate(QSslCertificate(cert.readAll()));
    s.setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa));
    s.setPeerVerifyMode(QSslSocket::VerifyNone);  // the client shows no certificate
    s.startServerEncryption();
    if (s.waitForEncrypted(10000))
        return true;
    QMutexLocker lock(&m_mutex);
    ++m_handshakesFailed;
    return false;
}

FakeSmtp::FakeSmtp(const QString& user, const QString& password) : m_user(user), m_password(password) {}

FakeSmtp::~FakeSmtp()
{
    // The threads use this object's members, so they have to end before those are destroyed; the
    // wait for that is bounded at five seconds.
    m_stop = true;
    wait(5000);
}

bool FakeSmtp::start()
{
    QThread::start();
    // Waits at most 500 times 10 ms, five seconds, for run() to have tried to listen. A port still
    // 0 afterwards means it failed.
    for (int i = 0; i < 500 && !m_ready; ++i)
        QThread::msleep(10);
    return m_port > 0;
}

QList<FakeSmtp::Mail> FakeSmtp::mails() const
{
    QMutexLocker lock(&m_mutex);
    return m_mails;
}

int FakeSmtp::connections() const
{
    QMutexLocker lock(&m_mutex);
    return m_connections;
}

int FakeSmtp::logins() const
{
    QMutexLocker lock(&m_mutex);
    return m_logins;
}

int FakeSmtp::quits() const
{
    QMutexLocker lock(&m_mutex);
    return m_quits;
}

QByteArray FakeSmtp::transcript() const
{
    QMutexLocker lock(&m_mutex);
    return m_transcript;
}

void FakeSmtp::run()
{
    // Made here and not as a member, so that the server belongs to the thread that waits on it.
    DescriptorServer server;
    if (server.listen(QHostAddress::LocalHost, 0))
        m_port = server.serverPort();
    // Set after the port, so whoever sees it true also sees the port; set on failure too, so
    // start() returns without using up its five seconds.
    m_ready = true;
    std::vector<std::unique_ptr<QThread>> clients;
    while (!m_stop && server.isListening()) {
        server.waitForNewConnection(50);
        // One wait can bring in several connections; the exchange takes them all and leaves the
        // list empty for the next round.
        const QList<qintptr> taken = std::exchange(server.taken, {});
        for (const qintptr descriptor : taken) {
            {
                QMutexLocker lock(&m_mutex);
                ++m_connections;
            }
            clients.emplace_back(QThread::create([this, descriptor] {
                QSslSocket s;
                if (!s.setSocketDescriptor(descriptor))
                    return;
                // Held before TLS and before the greeting. The short waits let a release, a stop
                // or the client's leaving be noticed within about 50 ms.
                while (m_hold && !m_stop && s.state() == QAbstractSocket::ConnectedState)
                    s.waitForReadyRead(50);
                if (s.state() != QAbstractSocket::ConnectedState)
                    return;
                // With Smtps the handshake comes before the greeting, and its failure skips the
                // conversation. In the other modes the greeting goes out in clear.
                if (m_tls != Tls::Smtps || startTls(s))
                    serve(s);
                s.close();
            }));
            clients.back()->start();
        }
    }
    // A QThread must not be destroyed while running, and finished ones are kept until here, so all
    // are joined before the vector goes.
    for (const auto& client : clients)
        client->wait();
}

void FakeSmtp::serve(QSslSocket& s)
{
    const auto say = [&](const QByteArray& line) {
        s.write(line + "\r\n");
        s.waitForBytesWritten(2000);
    };
    const auto readLine = [&](QByteArray* out) {
        // Five seconds of silence end the conversation; the server's end, at
        // once (a client that stays connected keeps no test waiting).
        int silentMs = 0;
        // A line already buffered is handed out even if the client has since left. Only waits that
        // bring nothing count as silence, so 100 of them, 50 ms each, end the read; the count
        // starts afresh with each line.
        while (!s.canReadLine()) {
            if (m_stop || silentMs >= 5000 || s.state() != QAbstractSocket::ConnectedState)
                return false;
            if (!s.waitForReadyRead(50))
                silentMs += 50;
        }
        *out = s.readLine();
        {
            QMutexLocker lock(&m_mutex);
            // Kept raw, with its line ending, mail data included. Lines of clients connected at
            // once can interleave.
            m_transcript += *out;
        }
        out->chop(out->endsWith("\r\n") ? 2 : (out->endsWith('\n') ? 1 : 0));
        return true;
    };
    // Answers the login and keeps no state of it: MAIL and RCPT are taken whatever the outcome.
    const auto checkLogin = [&](const QString& user, const QString& pass) {
        if (user == m_user && pass == m_password)
            say("235 2.7.0 Authentication successful");
        else
            say("535 5.7.8 Authentication credentials invalid");
        return user == m_user && pass == m_password;
    };

    // Keeps the connection open without a word until the client goes.
    const auto hang = [&] {
        while (!m_stop && s.state() == QAbstractSocket::ConnectedState)
            s.waitForReadyRead(50);
    };

    say("220 127.0.0.1 fake ESMTP");
    Mail mail;
    QByteArray line;
    while (readLine(&line)) {
        // The text before the first space, or the whole line without one, in capitals: "mail
        // FROM:<a@b>" gives "MAIL".
        const QByteArray verb = line.left(line.indexOf(' ') < 0 ? line.size() : line.indexOf(' ')).toUpper();
        if (verb == "EHLO") {
            QList<QByteArray> offers;
            // A StartTls server offers AUTH only in answer to an EHLO sent after the handshake.
            if (m_tls == Tls::StartTls && !s.isEncrypted())
                offers << "STARTTLS";
            else if (!m_password.isEmpty())
                offers << "AUTH PLAIN LOGIN";
            if (offers.isEmpty()) {
                say("250 127.0.0.1");
            } else {
                say("250-127.0.0.1");
                // SMTP marks every line of an answer but the last with a hyphen after the code.
                for (int i = 0; i < offers.size(); ++i)
                    say((i + 1 < offers.size() ? "250-" : "250 ") + offers[i]);
            }
        } else if (verb == "STARTTLS" && m_tls == Tls::StartTls && !s.isEncrypted()) {
            // This answer must leave in clear before the handshake starts. Afterwards the loop
            // goes on over the same socket, now encrypted, with no second greeting.
            say("220 2.0.0 Ready to start TLS");
            if (!startTls(s))
                return;
        } else if (verb == "HELO" || verb == "NOOP") {
            say("250 OK");
        } else if (verb == "AUTH") {
            {
                QMutexLocker lock(&m_mutex);
                ++m_logins;
            }
            const QList<QByteArray> parts = line.split(' ');
            const QByteArray mech = parts.value(1).toUpper();
            if (mech == "PLAIN") {
                // The credentials may come on the AUTH line itself; if not, an empty challenge
                // asks for them.
                QByteArray b64 = parts.value(2);
                if (b64.isEmpty()) {
                    say("334 ");
                    if (!readLine(&b64))
                        return;
                }
                // The decoded text is an identity, the user and the password separated by zero
                // bytes, so user and password are fields 1 and 2; value() gives empty ones when
                // fields are missing.
                const QList<QByteArray> f = QByteArray::fromBase64(b64).split('\0');
                checkLogin(QString::fromUtf8(f.value(1)), QString::fromUtf8(f.value(2)));
            } else if (mech == "LOGIN") {
                QByteArray u = parts.value(2);
                if (u.isEmpty()) {
                    say("334 VXNlcm5hbWU6");
                    if (!readLine(&u))
                        return;
                }
                QByteArray p;
                say("334 UGFzc3dvcmQ6");
                if (!readLine(&p))
                    return;
                checkLogin(QString::fromUtf8(QByteArray::fromBase64(u)), QString::fromUtf8(QByteArray::fromBase64(p)));
            } else {
                say("504 5.5.4 Unrecognized authentication type");
            }
        } else if (verb == "MAIL") {
            mail = Mail{};
            // The angle brackets stay, and so do parameters: "MAIL FROM:<a@b> SIZE=9" gives "<a@b>
            // SIZE=9".
            mail.from = QString::fromUtf8(line.mid(line.indexOf(':') + 1)).trimmed();
            say("250 2.1.0 OK");
        } else if (verb == "RCPT") {
            const QString to = QString::fromUtf8(line.mid(line.indexOf(':') + 1)).trimmed();
            ++m_rcpts;
            int delay = m_rcptDelayMs;
            {
                const QMutexLocker lock(&m_mutex);
                // A delay set for this recipient replaces the general one, even with 0.
                delay = m_rcptDelays.value(to, delay);
            }
            if (delay > 0)
                QThread::msleep(delay);
            std::function<bool()> gate;
            {
                const QMutexLocker lock(&m_mutex);
                // The recipient's own gate wins over the one stored under the empty string. It is
                // copied so that it runs without the lock: a gate that calls mails() or another
                // locking method would otherwise deadlock.
                gate = m_rcptGates.value(to, m_rcptGates.value(QString()));
            }
            while (gate && !gate() && !m_stop)
                QThread::msleep(5);
            // m_refused is the bare address while RCPT gives it in brackets, hence the added "<"
            // and ">". This refusal is permanent, and recipients taken earlier stay in the mail.
            if (!m_refused.isEmpty() && to == QLatin1Char('<') + m_refused + QLatin1Char('>')) {
                say("550 5.1.1 " + to.toUtf8() + ": Recipient address rejected: User unknown");
                continue;
            }
            {
                const QMutexLocker lock(&m_mutex);
                // An address not in the table reads as Data and passes. Removing the entry under
                // the same lock lets just one of several connected clients meet the refusal.
                if (m_refuseOnce.value(to, RefuseAt::Data) == RefuseAt::Rcpt && m_refuseOnce.remove(to) > 0) {
                    say("450 4.2.0 " + to.toUtf8() + ": Recipient address rejected: try again later");
                    continue;
                }
            }
            mail.to << to;
            say("250 2.1.5 OK");
        } else if (verb == "DATA") {
            say("354 End data with <CR><LF>.<CR><LF>");
            QByteArray data;
            QByteArray l;
            bool ended = false;
            while (readLine(&l)) {
                if (l == ".") {
                    ended = true;
                    break;
                }
                // Undoes the client's dot stuffing: "..a" is stored as ".a", while a lone "." has
                // already ended the data.
                data += (l.startsWith("..") ? l.mid(1) : l) + "\r\n";
            }
            if (!ended)
                return;  // the client broke off inside the data: nothing is delivered
            mail.data = data;
            mail.encrypted = s.isEncrypted();
            // Counted before the delay and the gate, whereas mails() shows the mail only after
            // both.
            ++m_received;
            if (m_delayMs > 0)
                QThread::msleep(m_delayMs);
            std::function<bool()> gate;
            {
                const QMutexLocker lock(&m_mutex);
                gate = m_dataGate;
            }
            while (gate && !gate() && !m_stop)
                QThread::msleep(5);
            bool refused = false;
            {
                QMutexLocker lock(&m_mutex);
                // Goes through all recipients without stopping, so one refused mail uses up the
                // entry of each recipient marked for Data: two marked recipients cost one 554, not
                // two.
                for (const QString& to : std::as_const(mail.to))
                    if (m_refuseOnce.contains(to) && m_refuseOnce.value(to) == RefuseAt::Data)
                        refused = m_refuseOnce.remove(to) > 0 || refused;
                if (!refused)
                    m_mails << mail;
            }
            if (refused) {
                say("554 5.7.1 rejected");
                continue;
            }
            // The mail is already stored here, so with Drop or Hang it counts as delivered
            // although its client never hears so.
            if (m_afterData == AfterData::Drop)
                return;
            if (m_afterData == AfterData::Hang) {
                hang();
                return;
            }
            say("250 2.0.0 OK queued");
        } else if (verb == "RSET") {
            mail = Mail{};
            say("250 OK");
        } else if (verb == "QUIT") {
            {
                QMutexLocker lock(&m_mutex);
                // Counted before a possible hang, so a test can see the goodbye arrive while its
                // client still waits.
                ++m_quits;
            }
            if (m_hangAtQuit) {
                hang();
                return;
            }
            say("221 2.0.0 Bye");
            return;
        } else {
            say("502 5.5.2 Command not recognized");
        }
    }
}
