#pragma once
// A tiny SMTP server for tests, on 127.0.0.1 only, in a thread of its own (the
// mail client blocks the test's thread while it talks), each client served on
// a thread of its own, so that several desks can be connected at once. It
// speaks just enough SMTP: EHLO/HELO, AUTH PLAIN and LOGIN (when a password is
// set), MAIL, RCPT, DATA, RSET, NOOP, QUIT. With a certificate it
// speaks TLS: SMTPS (TLS from the first byte) or STARTTLS (offered in the EHLO
// answer, and AUTH offered only once the connection is encrypted).

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>

class FakeSmtp : public QThread {
public:
    struct Mail {
        QString from;
        QStringList to;
        QByteArray data;  // as received, without the closing dot line
        bool encrypted = false;  // came over TLS
    };

    enum class Tls { None, Smtps, StartTls };
    // Before start(): TLS with this certificate and key (PEM files).
    void setTls(Tls mode, const QString& certFile, const QString& keyFile);
    // Makes a certificate for 127.0.0.1 valid for two days, self-signed, with
    // the openssl program; false when that fails.
    static bool makeCertificate(const QString& certFile, const QString& keyFile);

    // Logins are checked against user and password when password is non-empty.
    FakeSmtp(const QString& user = {}, const QString& password = {});
    ~FakeSmtp() override;

    // Before start(): a slow server, which answers the end of each mail's data
    // only after this many milliseconds.
    void setDelay(int ms) { m_delayMs = ms; }
    // A server slow to answer each recipient (RCPT): this many milliseconds.
    void setRcptDelay(int ms) { m_rcptDelayMs = ms; }
    // One recipient answered after ms of its own (its address as RCPT gives
    // it, "<pt1@example.jp>"), the others as setRcptDelay says.
    void setRcptDelay(const QString& to, int ms)
    {
        const QMutexLocker lock(&m_mutex);
        m_rcptDelays.insert(to, ms);
    }
    // A recipient (its address as RCPT gives it; empty: every recipient)
    // answered only once open() holds, asked every few milliseconds on the
    // server's thread: the test lets the answer go at the moment it has done
    // what the client's wait is for, never after a fixed time.
    void setRcptGate(const QString& to, std::function<bool()> open)
    {
        const QMutexLocker lock(&m_mutex);
        m_rcptGates.insert(to, std::move(open));
    }
    // The end of each mail's data answered only once open() holds (asked as
    // setRcptGate's): the mail stored, its client waiting for the answer.
    void setDataGate(std::function<bool()> open)
    {
        const QMutexLocker lock(&m_mutex);
        m_dataGate = std::move(open);
    }
    // Recipients (RCPT) that have come in, counted before the delay: a test
    // knows a client waits for the answer.
    int rcpts() const { return m_rcpts; }
    // A server that takes connections but greets none (the client waits) until
    // released: a client stopped there has sent nothing.
    void holdGreeting(bool hold) { m_hold = hold; }

    // What the server does once a mail's data has come in whole: it stores the
    // mail, then answers 250 (Answer), drops the connection without a word
    // (Drop), or keeps it open and says nothing more (Hang).
    enum class AfterData { Answer, Drop, Hang };
    void setAfterData(AfterData a) { m_afterData = a; }
    // A server that never answers the goodbye (QUIT), keeping the connection.
    void setHangAtQuit(bool hang) { m_hangAtQuit = hang; }
    // A recipient the server refuses with "550 5.1.1 <address>: Recipient
    // address rejected: User unknown".
    void refuseRecipient(const QString& address) { m_refused = address; }
    // A recipient (its address as RCPT gives it, "<pt1@example.jp>") whose
    // first mail the server refuses, at RCPT ("450 4.2.0 ... try again
    // later") or at the end of its data ("554 5.7.1 rejected", the mail not
    // stored); it takes the later ones.
    enum class RefuseAt { Rcpt, Data };
    void refuseOnce(const QString& to, RefuseAt at)
    {
        const QMutexLocker lock(&m_mutex);
        m_refuseOnce.insert(to, at);
    }

    // Starts listening; the port is known when this returns.
    bool start();
    int port() const { return m_port; }

    QList<Mail> mails() const;
    // Mails whose data has come in whole (counted before a slow server's
    // delay, so a test knows a mail has been handed over while its client
    // still waits for the answer).
    int received() const { return m_received; }
    int connections() const;
    int logins() const;       // AUTH commands received
    int quits() const;
    QByteArray transcript() const;  // every line the clients sent (login lines included)
    int handshakesFailed() const;   // TLS handshakes the client broke off

protected:
    void run() override;

private:
    void serve(class QSslSocket& s);
    bool startTls(QSslSocket& s);

    QString m_user;
    QString m_password;
    std::atomic<int> m_port{0};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_ready{false};
    mutable QMutex m_mutex;
    QList<Mail> m_mails;
    int m_connections = 0;
    int m_logins = 0;
    int m_quits = 0;
    QByteArray m_transcript;
    Tls m_tls = Tls::None;
    QString m_certFile;
    QString m_keyFile;
    int m_handshakesFailed = 0;
    int m_delayMs = 0;
    std::atomic<bool> m_hold{false};
    std::atomic<int> m_received{0};
    std::atomic<int> m_rcptDelayMs{0};
    std::atomic<int> m_rcpts{0};
    std::atomic<AfterData> m_afterData{AfterData::Answer};
    std::atomic<bool> m_hangAtQuit{false};
    QString m_refused;
    QHash<QString, int> m_rcptDelays;
    QHash<QString, RefuseAt> m_refuseOnce;
    QHash<QString, std::function<bool()>> m_rcptGates;
    std::function<bool()> m_dataGate;
};
