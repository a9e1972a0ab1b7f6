#include "fakesmtp.h"

#include <QHostAddress>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>

FakeSmtp::FakeSmtp(const QString& user, const QString& password) : m_user(user), m_password(password) {}

FakeSmtp::~FakeSmtp()
{
    m_stop = true;
    wait(5000);
}

bool FakeSmtp::start()
{
    QThread::start();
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
    QTcpServer server;
    if (server.listen(QHostAddress::LocalHost, 0))
        m_port = server.serverPort();
    m_ready = true;
    while (!m_stop && server.isListening()) {
        if (!server.waitForNewConnection(50))
            continue;
        QTcpSocket* s = server.nextPendingConnection();
        {
            QMutexLocker lock(&m_mutex);
            ++m_connections;
        }
        serve(*s);
        s->close();
        delete s;
    }
}

void FakeSmtp::serve(QTcpSocket& s)
{
    const auto say = [&](const QByteArray& line) {
        s.write(line + "\r\n");
        s.waitForBytesWritten(2000);
    };
    const auto readLine = [&](QByteArray* out) {
        while (!s.canReadLine()) {
            if (m_stop || !s.waitForReadyRead(5000))
                return false;
        }
        *out = s.readLine();
        {
            QMutexLocker lock(&m_mutex);
            m_transcript += *out;
        }
        out->chop(out->endsWith("\r\n") ? 2 : (out->endsWith('\n') ? 1 : 0));
        return true;
    };
    const auto checkLogin = [&](const QString& user, const QString& pass) {
        if (user == m_user && pass == m_password)
            say("235 2.7.0 Authentication successful");
        else
            say("535 5.7.8 Authentication credentials invalid");
        return user == m_user && pass == m_password;
    };

    say("220 127.0.0.1 fake ESMTP");
    Mail mail;
    QByteArray line;
    while (readLine(&line)) {
        const QByteArray verb = line.left(line.indexOf(' ') < 0 ? line.size() : line.indexOf(' ')).toUpper();
        if (verb == "EHLO") {
            if (m_password.isEmpty()) {
                say("250 127.0.0.1");
            } else {
                say("250-127.0.0.1");
                say("250 AUTH PLAIN LOGIN");
            }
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
                QByteArray b64 = parts.value(2);
                if (b64.isEmpty()) {
                    say("334 ");
                    if (!readLine(&b64))
                        return;
                }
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
            mail.from = QString::fromUtf8(line.mid(line.indexOf(':') + 1)).trimmed();
            say("250 2.1.0 OK");
        } else if (verb == "RCPT") {
            mail.to << QString::fromUtf8(line.mid(line.indexOf(':') + 1)).trimmed();
            say("250 2.1.5 OK");
        } else if (verb == "DATA") {
            say("354 End data with <CR><LF>.<CR><LF>");
            QByteArray data;
            QByteArray l;
            while (readLine(&l) && l != ".")
                data += (l.startsWith("..") ? l.mid(1) : l) + "\r\n";
            mail.data = data;
            {
                QMutexLocker lock(&m_mutex);
                m_mails << mail;
            }
            say("250 2.0.0 OK queued");
        } else if (verb == "RSET") {
            mail = Mail{};
            say("250 OK");
        } else if (verb == "QUIT") {
            {
                QMutexLocker lock(&m_mutex);
                ++m_quits;
            }
            say("221 2.0.0 Bye");
            return;
        } else {
            say("502 5.5.2 Command not recognized");
        }
    }
}
