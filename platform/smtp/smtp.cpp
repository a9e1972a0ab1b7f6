#include "platform/smtp/smtp.h"

#include "platform/text/codepage.h"

#include <QFile>
#include <QLocale>
#include <QRandomGenerator>
#include <QSysInfo>

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace smtp {

namespace {

std::function<bool(const QString&, int)>& guardSlot()
{
    static std::function<bool(const QString&, int)> guard;
    return guard;
}

QString& caFileSlot()
{
    static QString file;
    return file;
}

char32_t codePointAt(QStringView s, qsizetype i, int* units)
{
    if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
        *units = 2;
        return QChar::surrogateToUcs4(s[i], s[i + 1]);
    }
    *units = 1;
    return s[i].unicode();
}

bool isAsciiWord(char32_t c)
{
    return c >= 0x21 && c <= 0x7E;
}

// Characters a Japanese line should not begin with, and those it should not end with.
bool isNoLineStart(char32_t c)
{
    static const QString set = QStringLiteral("、。，．・：；？！）」』】〕〉》ゝゞーぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶ…‥");
    return c > 0x7F && c < 0x10000 && set.contains(QChar(char16_t(c)));
}

bool isNoLineEnd(char32_t c)
{
    static const QString set = QStringLiteral("（「『【〔〈《");
    return c > 0x7F && c < 0x10000 && set.contains(QChar(char16_t(c)));
}

// Octets of a piece once encoded, counted as ISO-2022-JP writes it: ASCII one
// byte, other characters two, three for each switch between the two sets and
// three to end in ASCII.
constexpr int kEscape = 3;
// Longest piece (in estimated octets) before a cut is forced; well below the 998
// octets a line may hold.
constexpr int kMaxOctets = 900;

// Cuts the exchange's connection once its time is up, whatever libcurl waits
// for (a reply, the goodbye after a delivered mail): the socket is shut down
// from this thread, so that every wait on it ends at once. The sockets are
// known from libcurl's open and close callbacks, under the lock, so that a
// socket already closed (and its number reused) is never touched.
class Watchdog {
public:
    explicit Watchdog(int ms) : m_deadline(Clock::now() + std::chrono::milliseconds(ms))
    {
        m_thread = std::thread([this] {
            std::unique_lock lock(m_mutex);
            while (!m_done) {
                if (m_cut) {
                    m_cv.wait(lock);
                    continue;
                }
                // Woken early when the deadline moves or the exchange ends.
                if (m_cv.wait_until(lock, m_deadline) == std::cv_status::timeout && !m_done &&
                    Clock::now() >= m_deadline) {
                    for (const curl_socket_t fd : m_sockets)
                        ::shutdown(fd, SHUT_RDWR);
                    m_cut = true;
                }
            }
        });
    }
    ~Watchdog() { stop(); }
    void stop()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_cv.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    // The caller's own time (handOver) does not count against the exchange.
    void extend(std::chrono::milliseconds by)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_deadline += by;
        }
        m_cv.notify_all();
    }
    bool cut()
    {
        const std::lock_guard lock(m_mutex);
        return m_cut;
    }
    static curl_socket_t open(void* self, curlsocktype, curl_sockaddr* address)
    {
        auto* w = static_cast<Watchdog*>(self);
        const curl_socket_t fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
        if (fd != CURL_SOCKET_BAD) {
            const std::lock_guard lock(w->m_mutex);
            w->m_sockets.push_back(fd);
        }
        return fd;
    }
    static int close(void* self, curl_socket_t fd)
    {
        auto* w = static_cast<Watchdog*>(self);
        const std::lock_guard lock(w->m_mutex);
        std::erase(w->m_sockets, fd);
        return ::close(fd);
    }

private:
    using Clock = std::chrono::steady_clock;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    Clock::time_point m_deadline;
    std::vector<curl_socket_t> m_sockets;
    bool m_done = false;
    bool m_cut = false;
    std::thread m_thread;
};

struct Upload {
    const QByteArray* data = nullptr;
    qsizetype pos = 0;
    const std::function<bool()>* handOver = nullptr;
    const std::function<bool()>* bodyEnd = nullptr;
    Watchdog* watchdog = nullptr;
    int limitMs = 0;        // the exchange's time-out: a longer check keeps the mail back
    bool asked = false;
    bool endAsked = false;
    bool withdrawn = false;
    bool late = false;      // withdrawn because a check took longer than limitMs
    qint64 written = 0;     // bytes of the message written to the connection
    // Every byte of the message written to the connection (not merely copied
    // into libcurl's buffer): only then may the server have it.
    bool out() const { return written >= data->size(); }
};

// Asks the caller's check while the server waits; its time does not count
// against the exchange. false: the mail is kept back (a check that said no,
// or said yes only after the server had waited longer than the exchange may
// last, into a connection the server may have given up).
bool askCaller(Upload* up, const std::function<bool()>* check)
{
    if (!check || !*check)
        return true;
    const auto began = std::chrono::steady_clock::now();
    const bool go = (*check)();
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    up->watchdog->extend(took);
    if (!go) {
        up->withdrawn = true;
        return false;
    }
    if (took.count() > up->limitMs) {
        up->withdrawn = true;
        up->late = true;
        return false;
    }
    return true;
}

size_t readChunk(char* buffer, size_t size, size_t count, void* user)
{
    auto* up = static_cast<Upload*>(user);
    if (!up->asked) {
        // The server waits for the data: the last moment to keep the mail back.
        up->asked = true;
        if (!askCaller(up, up->handOver))
            return CURL_READFUNC_ABORT;
    }
    const qsizetype room = qsizetype(size * count);
    const qsizetype left = up->data->size() - up->pos;
    const qsizetype n = qMin(room, left);
    if (!up->endAsked && up->pos + n >= up->data->size()) {
        // These are the message's last bytes: once libcurl has them it ends
        // the data with the final dot, and the server may deliver the mail.
        // Until now the server holds nothing it would deliver.
        up->endAsked = true;
        if (!askCaller(up, up->bodyEnd))
            return CURL_READFUNC_ABORT;
    }
    if (n > 0) {
        std::memcpy(buffer, up->data->constData() + up->pos, size_t(n));
        up->pos += n;
    }
    return size_t(n);
}

struct Trace {
    const std::function<void(Stage)>* progress = nullptr;
    Upload* upload = nullptr;
    bool loggedIn = false;
    bool replyAfterBody = false;  // the server answered once the whole message was out
    QByteArray refusal;           // its last reply with a 4xx or 5xx code
};

// Watches the commands going out only for their verb, and the server's
// replies for a refusal; nothing the desk sends (the login lines included) is
// kept or written anywhere.
int watch(CURL*, curl_infotype type, char* data, size_t size, void* user)
{
    auto* t = static_cast<Trace*>(user);
    if (type == CURLINFO_HEADER_OUT && size >= 9 && std::strncmp(data, "MAIL FROM", 9) == 0 && !t->loggedIn) {
        t->loggedIn = true;
        if (t->progress && *t->progress)
            (*t->progress)(Stage::LoggedIn);
    }
    // The message's bytes as libcurl writes them to the connection (dot-stuffed:
    // never fewer than the message has).
    if (type == CURLINFO_DATA_OUT)
        t->upload->written += qint64(size);
    if (type == CURLINFO_HEADER_IN && size >= 3) {
        if (t->upload->out())
            t->replyAfterBody = true;
        if (data[0] == '4' || data[0] == '5') {
            QByteArray line(data, qsizetype(qMin<size_t>(size, 300)));
            t->refusal = line.trimmed();
        }
    }
    return 0;
}

QByteArray crlf(const QString& s)
{
    QString t = s;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    t.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return t.toUtf8();
}

} // namespace

bool splitHostPort(const QString& text, QString* host, int* port)
{
    const QString s = text.trimmed();
    QString h;
    QString p;
    if (s.startsWith(QLatin1Char('['))) {
        const int close = s.indexOf(QLatin1Char(']'));
        if (close < 0)
            return false;
        h = s.mid(1, close - 1);
        const QString rest = s.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')))
                return false;
            p = rest.mid(1);
        }
    } else if (s.count(QLatin1Char(':')) == 1) {
        h = s.section(QLatin1Char(':'), 0, 0);
        p = s.section(QLatin1Char(':'), 1);
    } else {
        h = s;
    }
    if (h.isEmpty())
        return false;
    for (QChar c : h) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('.') && c != QLatin1Char('-') &&
            c != QLatin1Char('_') && c != QLatin1Char(':'))
            return false;
    }
    int n = 0;
    if (!p.isEmpty()) {
        bool ok = false;
        n = p.toInt(&ok);
        if (!ok || n <= 0 || n > 65535)
            return false;
    }
    if (host)
        *host = h;
    if (port)
        *port = n;
    return true;
}

bool isLocalHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || host == QLatin1String("::1"))
        return true;
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    int b[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        b[i] = parts[i].toInt(&ok);
        if (!ok || b[i] < 0 || b[i] > 255)
            return false;
    }
    return b[0] == 127 || b[0] == 10 || (b[0] == 172 && b[1] >= 16 && b[1] <= 31) || (b[0] == 192 && b[1] == 168);
}

QStringList beyondIso2022Jp(QStringView s)
{
    QStringList found;
    for (qsizetype i = 0; i < s.size();) {
        int units = 0;
        const char32_t cp = codePointAt(s, i, &units);
        if (cp >= 0x80) {
            const QStringView ch = s.mid(i, units);
            if (!found.contains(ch.toString()) && !text::iso2022JpCarries(ch))
                found << ch.toString();
        }
        i += units;
    }
    return found;
}

QStringList notText(QStringView s)
{
    QStringList found;
    for (qsizetype i = 0; i < s.size();) {
        int units = 0;
        const char32_t cp = codePointAt(s, i, &units);
        const bool lone = units == 1 && QChar::isSurrogate(cp);
        const bool control = QChar::category(cp) == QChar::Other_Control && cp != U'\t' && cp != U'\r' &&
                             cp != U'\n';
        if (lone || control) {
            const QString ch = s.mid(i, units).toString();
            if (!found.contains(ch))
                found << ch;
        }
        i += units;
    }
    return found;
}

QStringList foldLine(const QString& line)
{
    struct Ch {
        qsizetype pos;
        int units;
        char32_t cp;
        bool wide;
    };
    QList<Ch> chars;
    for (qsizetype i = 0; i < line.size();) {
        int units = 0;
        const char32_t cp = codePointAt(line, i, &units);
        chars.append({i, units, cp, cp >= 0x80});
        i += units;
    }
    const auto breakBefore = [&](qsizetype i) {
        const Ch& a = chars[i - 1];
        const Ch& b = chars[i];
        return !(isAsciiWord(a.cp) && isAsciiWord(b.cp)) && !isNoLineStart(b.cp) && !isNoLineEnd(a.cp);
    };

    QStringList out;
    qsizetype segStart = 0;
    int cols = 0;
    int octets = 0;
    bool jis = false;
    qsizetype lastBreak = -1;
    const auto add = [&](const Ch& c) {
        cols += c.wide ? 2 : 1;
        octets += (c.wide ? 2 : 1) + (c.wide != jis ? kEscape : 0);
        jis = c.wide;
    };
    const auto cut = [&](qsizetype at, qsizetype upTo) {
        out << line.mid(chars[segStart].pos, chars[at].pos - chars[segStart].pos);
        segStart = at;
        cols = 0;
        octets = 0;
        jis = false;
        lastBreak = -1;
        for (qsizetype k = segStart; k < upTo; ++k) {
            if (k > segStart && breakBefore(k))
                lastBreak = k;
            add(chars[k]);
        }
    };
    for (qsizetype i = 0; i < chars.size(); ++i) {
        const Ch& c = chars[i];
        if (i > segStart && breakBefore(i))
            lastBreak = i;
        for (;;) {
            if (i == segStart)
                break;
            const int nextCols = cols + (c.wide ? 2 : 1);
            const int nextOctets = octets + (c.wide ? 2 : 1) + (c.wide != jis ? kEscape : 0) + (c.wide ? kEscape : 0);
            if (nextCols > kFoldColumns && lastBreak > segStart) {
                cut(lastBreak, i);
                if (i > segStart && breakBefore(i))
                    lastBreak = i;
                continue;
            }
            if (nextOctets > kMaxOctets)
                cut(i, i);
            break;
        }
        add(c);
    }
    out << line.mid(chars.isEmpty() ? 0 : chars[segStart].pos);
    return out;
}

bool isValidAddress(const QString& address)
{
    if (address.count(QLatin1Char('@')) != 1)
        return false;
    const int at = address.indexOf(QLatin1Char('@'));
    if (at == 0 || at == address.size() - 1)
        return false;
    for (QChar c : address) {
        const ushort u = c.unicode();
        if (u <= 32 || u >= 127)
            return false;
        if (QStringLiteral("<>\"(),;:[]\\").contains(c))
            return false;
    }
    return true;
}

namespace {

// A domain that may stand after "@" in a message identifier: dot-separated
// atoms of letters, digits and hyphens.
bool isPlainDomain(const QString& d)
{
    if (d.isEmpty() || d.size() > 253)
        return false;
    for (const QString& label : d.split(QLatin1Char('.'))) {
        if (label.isEmpty() || label.size() > 63)
            return false;
        for (QChar c : label)
            if (!(c.unicode() < 128 && (c.isLetterOrNumber() || c == QLatin1Char('-'))))
                return false;
    }
    return true;
}

// The ISO-2022-JP body: each wire line a folded piece encoded on its own.
QByteArray iso2022JpBody(const QStringList& lines)
{
    QByteArray encoded;
    for (int i = 0; i < lines.size(); ++i) {
        // Each piece is encoded on its own, so every wire line ends in ASCII
        // and no escape sequence is ever split.
        const QStringList pieces = foldLine(lines[i]);
        for (int p = 0; p < pieces.size(); ++p) {
            encoded += text::toIso2022Jp(pieces[p]);
            if (p + 1 < pieces.size())
                encoded += "\r\n";
        }
        if (i + 1 < lines.size())
            encoded += "\r\n";
    }
    if (!encoded.endsWith("\r\n"))
        encoded += "\r\n";
    return encoded;
}

// The UTF-8 body in base64, 76 characters a line.
QByteArray utf8Body(const QStringList& lines)
{
    QByteArray raw = lines.join(QStringLiteral("\r\n")).toUtf8();
    if (!raw.endsWith("\r\n"))
        raw += "\r\n";
    const QByteArray b64 = raw.toBase64();
    QByteArray encoded;
    encoded.reserve(b64.size() + b64.size() / 38 + 2);
    for (qsizetype i = 0; i < b64.size(); i += 76)
        encoded += b64.mid(i, 76) + "\r\n";
    return encoded;
}

} // namespace

QByteArray makeMessageId(const QString& from, const QDateTime& date)
{
    static std::atomic<quint32> counter{0};
    QString domain = from.section(QLatin1Char('@'), 1);
    if (from.count(QLatin1Char('@')) != 1 || !isPlainDomain(domain)) {
        domain = QSysInfo::machineHostName();
        if (!isPlainDomain(domain))
            domain = QStringLiteral("localhost");
    }
    const QByteArray left = date.toUTC().toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1() + '.' +
                            QByteArray::number(++counter) + '.' +
                            QByteArray::number(QRandomGenerator::system()->generate64(), 36);
    return '<' + left + '@' + domain.toLower().toLatin1() + '>';
}

QByteArray compose(const Message& message, const QDateTime& date, bool* ok, Charset* charset)
{
    QString subject = message.subject;
    subject.replace(QLatin1Char('\r'), QLatin1Char(' '));
    subject.replace(QLatin1Char('\n'), QLatin1Char(' '));
    QString body = message.body;
    body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    body.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList lines = body.split(QLatin1Char('\n'));

    // A mail is written in one charset whole: ISO-2022-JP when it carries every
    // character of the subject and the body, else UTF-8.
    const bool jis = text::iso2022JpCarries(subject) && text::iso2022JpCarries(body);
    if (charset)
        *charset = jis ? Charset::Iso2022Jp : Charset::Utf8;
    if (ok)
        *ok = notText(subject).isEmpty() && notText(body).isEmpty();

    const QLocale c = QLocale::c();
    const int offsetMin = date.offsetFromUtc() / 60;
    const QString zone = QStringLiteral("%1%2%3")
                             .arg(offsetMin < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                             .arg(qAbs(offsetMin) / 60, 2, 10, QLatin1Char('0'))
                             .arg(qAbs(offsetMin) % 60, 2, 10, QLatin1Char('0'));
    QByteArray out;
    out += "Date: " + c.toString(date, QStringLiteral("ddd, d MMM yyyy HH:mm:ss ")).toLatin1() + zone.toLatin1() +
           "\r\n";
    out += "From: " + crlf(message.from).replace("\r\n", "") + "\r\n";
    out += "To: " + crlf(message.to).replace("\r\n", "") + "\r\n";
    // Every line of the subject, "Subject: " included, within the 76
    // characters of RFC 2047.
    const QByteArray subjectField = "Subject: ";
    out += subjectField +
           (jis ? text::encodeMailHeader(subject, "\r\n ", int(subjectField.size()))
                : text::encodeMailHeaderUtf8(subject, "\r\n ", int(subjectField.size()))) +
           "\r\n";
    out += "Message-ID: " + makeMessageId(message.from, date) + "\r\n";
    out += "MIME-Version: 1.0\r\n";
    if (jis) {
        out += "Content-Type: text/plain; charset=ISO-2022-JP\r\n";
        out += "Content-Transfer-Encoding: 7bit\r\n";
        out += "\r\n";
        out += iso2022JpBody(lines);
    } else {
        out += "Content-Type: text/plain; charset=UTF-8\r\n";
        out += "Content-Transfer-Encoding: base64\r\n";
        out += "\r\n";
        out += utf8Body(lines);
    }
    return out;
}

Result send(const Server& server, const Message& message, const QByteArray& composed,
            const std::function<void(Stage)>& progress, const std::function<bool()>& handOver,
            const std::function<bool()>& bodyEnd)
{
    Result r;
    QString host;
    int port = 0;
    if (!splitHostPort(server.host, &host, &port)) {
        r.code = -1;
        r.failure = Failure::Refused;
        r.error = QStringLiteral("invalid server name");
        return r;
    }
    if (!isValidAddress(message.from) || !isValidAddress(message.to)) {
        r.code = -1;
        r.failure = Failure::Refused;
        r.error = QStringLiteral("invalid mail address");
        return r;
    }
    bool smtps = false;
    if (server.security == Security::Tls) {
        if (port == 0)
            port = 587;
        smtps = (port == 465);
    } else if (server.security == Security::Smtps) {
        if (port == 0)
            port = 465;
        smtps = true;
    } else if (port == 0) {
        port = 25;
    }
    const bool encrypted = server.security != Security::Plain;
    if (guardSlot() && !guardSlot()(host, port)) {
        r.code = -1;
        r.failure = Failure::Refused;
        r.error = QStringLiteral("connection refused by the guard");
        return r;
    }

    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    CURL* curl = curl_easy_init();
    if (!curl) {
        r.code = CURLE_FAILED_INIT;
        r.error = QStringLiteral("mail client not available");
        return r;
    }
    const QString hostPart = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    const QByteArray url =
        (QString::fromLatin1(smtps ? "smtps://" : "smtp://") + hostPart + QLatin1Char(':') + QString::number(port))
            .toLatin1();
    const QByteArray from = "<" + message.from.toLatin1() + ">";
    const QByteArray to = "<" + message.to.toLatin1() + ">";
    const QByteArray user = server.user.toUtf8();
    QByteArray password = server.password.toUtf8();
    char errbuf[CURL_ERROR_SIZE];
    errbuf[0] = 0;

    curl_slist* rcpt = curl_slist_append(nullptr, to.constData());
    // The watchdog bounds the whole exchange, the goodbye included, by the
    // time-out and half a second, the caller's checks' own time apart; libcurl's
    // limits of the connection and of each reply end it first where they can.
    // libcurl's limit of the whole transfer is not used: it would count the
    // checks' time.
    Watchdog watchdog(server.timeoutMs + 500);
    Upload up{&composed, 0, &handOver, &bodyEnd, &watchdog, server.timeoutMs};
    Trace trace{&progress, &up};

    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
#if LIBCURL_VERSION_NUM >= 0x075500
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
#else
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS, long(CURLPROTO_SMTP | CURLPROTO_SMTPS));
#endif
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(server.timeoutMs));
    // Every single reply, the goodbye's included.
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(qMax(1, (server.timeoutMs + 999) / 1000)));
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, &Watchdog::open);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &watchdog);
    curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, &Watchdog::close);
    curl_easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, &watchdog);
    curl_easy_setopt(curl, CURLOPT_USE_SSL, long(encrypted ? CURLUSESSL_ALL : CURLUSESSL_NONE));
    // The certificate and the host name it carries are always verified.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    const QByteArray caFile = QFile::encodeName(caFileSlot());
    if (!caFile.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
        curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    }
    if (server.auth) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    }
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readChunk);
    curl_easy_setopt(curl, CURLOPT_READDATA, &up);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(composed.size()));
    // The trace callback sees only the verbs of the commands; verbose output
    // never reaches stderr because the callback takes it.
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, watch);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &trace);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);

    const CURLcode rc = curl_easy_perform(curl);
    if (rc == CURLE_OK && progress)
        progress(Stage::Sent);
    curl_easy_cleanup(curl);  // closes the connection (QUIT)
    const bool cut = watchdog.cut();
    watchdog.stop();
    curl_slist_free_all(rcpt);
    password.fill('\0');

    r.code = int(rc);
    r.loggedIn = trace.loggedIn;
    r.ok = (rc == CURLE_OK);
    if (!r.ok && !up.withdrawn)
        r.reply = QString::fromUtf8(trace.refusal);
    if (!r.ok) {
        QString e = QString::fromLatin1(curl_easy_strerror(rc));
        if (errbuf[0])
            e += QStringLiteral(": ") + QString::fromUtf8(errbuf);
        if (!server.password.isEmpty())
            e.replace(server.password, QStringLiteral("****"));
        r.error = e;
        r.handOverLate = up.late;
        if (up.withdrawn)
            r.failure = Failure::Withdrawn;
        else if (up.out() && !trace.replyAfterBody)
            r.failure = Failure::Unknown;  // the server may have the mail: no answer came
        else if (!r.reply.isEmpty() && (rc == CURLE_SEND_ERROR || rc == CURLE_WEIRD_SERVER_REPLY ||
                                        rc == CURLE_UPLOAD_FAILED || rc == CURLE_RECV_ERROR))
            r.failure = Failure::Rejected;  // the sender, a recipient or the message refused
        else if (cut)
            r.failure = Failure::Timeout;
        else switch (rc) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
            r.failure = Failure::Connect;
            break;
        case CURLE_OPERATION_TIMEDOUT:
            r.failure = Failure::Timeout;
            break;
        case CURLE_PEER_FAILED_VERIFICATION:
#if LIBCURL_VERSION_NUM < 0x073E00
        case CURLE_SSL_CACERT:
#endif
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
            r.failure = Failure::Certificate;
            break;
        case CURLE_USE_SSL_FAILED:
        case CURLE_SSL_CONNECT_ERROR:
            r.failure = Failure::NoEncryption;
            break;
        case CURLE_LOGIN_DENIED:
            r.failure = Failure::Login;
            break;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
            r.failure = Failure::Other;
            break;
        default:
            r.failure = rc == CURLE_WEIRD_SERVER_REPLY || rc == CURLE_UPLOAD_FAILED ? Failure::Rejected
                                                                                   : Failure::Other;
            break;
        }
    }
    return r;
}

void setConnectGuard(std::function<bool(const QString& host, int port)> guard)
{
    guardSlot() = std::move(guard);
}

void setTrustedCaFile(const QString& pemFile)
{
    caFileSlot() = pemFile;
}

} // namespace smtp
