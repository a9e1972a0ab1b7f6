#pragma once
// Outgoing mail over SMTP (libcurl): one plain-text Japanese mail per call,
// written as ISO-2022-JP with an RFC 2047 subject, or whole as UTF-8 when its
// text holds a character ISO-2022-JP does not carry. Every mail has its own
// Message-ID. Each call opens its own connection, logs in when asked, sends the
// one message and logs out.
//
// Security: by default the connection is encrypted, SMTPS on port 465 and a
// required STARTTLS on any other port (587 when none is given); the mail is not
// sent when the server offers no encryption. The server's certificate is always
// verified against the system's trusted authorities, its name included; nothing
// turns that off. An unencrypted connection is made only when the caller asks
// for it (a local server). The password is handed to libcurl and to nothing
// else: it never appears in a result, an error text or a trace, and over TLS it
// goes out only after the certificate has been accepted.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

namespace smtp {

enum class Security {
    Tls,    // SMTPS on 465, STARTTLS required on any other port
    Smtps,  // TLS from the first byte, whatever the port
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

// The characters of s that ISO-2022-JP does not carry (text::iso2022JpCarries),
// each once, in the order they first appear (a surrogate pair is one
// character). A mail holding any of them goes out as UTF-8.
QStringList beyondIso2022Jp(QStringView s);

// The characters of s that no mail carries because they are no text at all: a
// lone surrogate, and a control character other than tab, carriage return and
// line feed. Each once, in the order they first appear.
QStringList notText(QStringView s);

// Display width at which body lines are folded: 76 columns, a full-width
// character taking two (38 of them), what Japanese mail readers show unbroken.
inline constexpr int kFoldColumns = 76;

// One body line (without its line break) cut into lines for the wire: at most
// kFoldColumns columns each where a break is allowed, cut only between whole
// characters, never inside a run of ASCII letters, digits or marks (a word or
// an address) and never before closing punctuation ("、。」" and the like) unless
// the line would otherwise grow past what a mail line may hold; every piece
// stays well below 998 octets once encoded. Joining the pieces gives the line.
QStringList foldLine(const QString& line);

// The charset a composed mail is written in.
enum class Charset {
    Iso2022Jp,  // 7bit ISO-2022-JP: every character of subject and body is carried
    Utf8,       // base64 UTF-8: some character is not (see beyondIso2022Jp)
};

// A new message identifier "<left@domain>" (RFC 5322, angle brackets
// included): the left part is the moment (UTC), a counter of this
// process and 64 random bits; the domain is the one of the sender's address, or
// this machine's host name when the address has none that can stand there
// ("localhost" when neither can).
QByteArray makeMessageId(const QString& from, const QDateTime& date);

// The message in RFC 5322 form: headers (Date, From, To, Subject, Message-ID,
// MIME-Version, Content-Type, Content-Transfer-Encoding), an empty line and the
// body with CR LF line breaks. When ISO-2022-JP carries the subject and the body
// (*charset Iso2022Jp): Content-Type text/plain; charset=ISO-2022-JP, 7bit, the
// subject in RFC 2047 ISO-2022-JP encoded words, the body's long lines folded
// (foldLine), each line ending in ASCII. Otherwise (*charset Utf8) the whole
// mail is UTF-8: Content-Type text/plain; charset=UTF-8, the subject in UTF-8
// encoded words, the body in base64 lines of 76 characters, unfolded. Every
// line of the subject field, its first with "Subject: ", holds at most 76
// characters (RFC 2047). No line of the result exceeds 998 octets. *ok turns false when the subject or body holds
// a character that is no text (see notText; such a mail must not be sent).
QByteArray compose(const Message& message, const QDateTime& date, bool* ok = nullptr,
                   Charset* charset = nullptr);

enum class Stage {
    LoggedIn,  // the server accepted the greeting and the login; the mail starts
    Sent,      // the server took the message
};

// Why a send failed, in the terms a user can act on.
enum class Failure {
    None,
    Refused,        // not attempted: invalid server name or address, or the guard
    Connect,        // the server could not be reached
    Timeout,        // the time-out passed
    Certificate,    // the server's certificate is not trusted or names another host
    NoEncryption,   // the server offers no STARTTLS, or the TLS handshake failed
    Login,          // the server refused the account or password
    Rejected,       // the server refused the sender, the recipient or the message (its reply in reply)
    Withdrawn,      // the caller's check before the message data or before its last bytes said no,
                    // or took too long (Result::handOverLate): the data never got its end, so the
                    // server delivers nothing
    Unknown,        // the whole message was written to the connection, then the connection was lost
                    // or timed out before the server's answer: whether it took the mail is not known.
                    // A message only partly written, or copied into libcurl's buffer and no further,
                    // never reached the server whole: a failure of another kind
    Other,
};

struct Result {
    bool ok = false;
    bool loggedIn = false;  // the login had returned before the end
    int code = 0;           // libcurl's result code (0 ok; -1 refused before connecting)
    Failure failure = Failure::None;
    QString error;          // readable cause, never holding the password
    QString reply;          // the server's last refusing reply ("550 5.1.1 ..."), empty when none
    // Withdrawn because handOver or bodyEnd said yes only after longer than the
    // time-out: nothing was sent, and what they wrote down is the caller's to
    // take back.
    bool handOverLate = false;
};

// Sends the composed message (see compose) from message.from to message.to.
// progress is called as the exchange reaches each stage. handOver, when given,
// is asked once the server waits for the message data, just before the first
// byte of it goes out: false ends the exchange there without the end of the
// data, so that the server delivers nothing (Failure::Withdrawn). bodyEnd, when
// given, is asked just before the message's last bytes go to libcurl, after
// which nothing but the end of the data (the final dot, upon which the server
// takes the mail) follows; up to that moment the server holds nothing it would
// deliver, and false ends the exchange there as handOver's does. For a message
// that goes out in one piece both are asked in the same moment, handOver first.
// A check that took longer than server.timeoutMs to say yes keeps the mail back
// too: the server has waited for the data longer than the exchange may last
// (handOverLate).
// server.timeoutMs bounds the whole exchange, the goodbye included: whatever
// the server does (it may hang at any point, also after taking the mail), the
// call returns within the time-out and a second, apart from the time the two
// checks themselves take, which never counts against the time-out. A mail the
// server answered 250 at the end of its data is ok even when the goodbye then
// fails.
Result send(const Server& server, const Message& message, const QByteArray& composed,
            const std::function<void(Stage)>& progress = {}, const std::function<bool()>& handOver = {},
            const std::function<bool()>& bodyEnd = {});

// Test seam: while set, every connection is first shown to the guard with the
// host and port it would reach; a false answer refuses it (code -1) so that a
// test can never reach the network.
void setConnectGuard(std::function<bool(const QString& host, int port)> guard);

// Test seam: while non-empty, certificates are verified against the authorities
// of this PEM file instead of the system's (a test's own authority). The
// verification itself stays on.
void setTrustedCaFile(const QString& pemFile);

} // namespace smtp
