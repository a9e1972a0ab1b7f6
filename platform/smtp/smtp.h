#pragma once
// Outgoing mail over SMTP (libcurl): one plain-text Japanese mail per call,
// written as ISO-2022-JP with an RFC 2047 subject. Each call opens its own
// connection, logs in when asked, sends the one message and logs out.
//
// Security: by default the connection is encrypted, SMTPS on port 465 and a
// required STARTTLS on any other port (587 when none is given); the mail is not
// sent when the server offers no encryption. An unencrypted connection is made
// only when the caller asks for it (a local server). The password is handed to
// libcurl and to nothing else: it never appears in a result, an error text or a
// trace.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

namespace smtp {

enum class Security {
    Tls,    // SMTPS on 465, STARTTLS required on any other port
    Plain,  // no encryption: only for a server the user calls local
};

struct Server {
    QString host;   // name or address; may carry ":port" ("[::1]:25" for IPv6)
    bool auth = false;
    QString user;
    QString password;  // secret
    Security security = Security::Tls;
    int timeoutMs = 30000;
};

struct Message {
    QString from;
    QString to;
    QString subject;  // one line
    QString body;     // line breaks as CR LF or LF
};

// Splits "host", "host:port" or "[v6]:port"; port 0 when none is given. False for
// an empty or malformed text.
bool splitHostPort(const QString& text, QString* host, int* port);

// True for "localhost" and loopback or private-network addresses.
bool isLocalHost(const QString& host);

// A mail address usable in the envelope and a header: one "@", no blanks,
// no control characters, no angle brackets, quotes, commas or semicolons.
bool isValidAddress(const QString& address);

// The message in RFC 5322 form: headers (Date, From, To, Subject with RFC 2047
// encoded words, MIME-Version, Content-Type text/plain; charset=ISO-2022-JP,
// Content-Transfer-Encoding 7bit), an empty line and the ISO-2022-JP body with
// CR LF line breaks. *ok turns false when the subject or body held characters
// ISO-2022-JP cannot carry (they are replaced).
QByteArray compose(const Message& message, const QDateTime& date, bool* ok = nullptr);

enum class Stage {
    LoggedIn,  // the server accepted the greeting and the login; the mail starts
    Sent,      // the server took the message
};

struct Result {
    bool ok = false;
    bool loggedIn = false;  // the login had returned before the end
    int code = 0;           // libcurl's result code (0 ok; -1 refused before connecting)
    QString error;          // readable cause, never holding the password
};

// Sends the composed message (see compose) from message.from to message.to.
// progress is called as the exchange reaches each stage.
Result send(const Server& server, const Message& message, const QByteArray& composed,
            const std::function<void(Stage)>& progress = {});

// Test seam: while set, every connection is first shown to the guard with the
// host and port it would reach; a false answer refuses it (code -1) so that a
// test can never reach the network.
void setConnectGuard(std::function<bool(const QString& host, int port)> guard);

} // namespace smtp
