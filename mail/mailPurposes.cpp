// One mail per patient and purpose (a recall of a kind, a confirmation of a
// booking): the entries of one purpose across the lists of the days around
// today, and what became of their mails.

#include "mail/recall.h"

#include "common/blanks.h"
#include "common/bookingFrames.h"
#include "common/clock.h"
#include "common/historyKeys.h"
#include "common/mdlDB.h"
#include "common/mdlFrame.h"

#include <QSet>

using namespace recall;

namespace recall {

// Whether the history row of an attempted entry (RC_LOG by its key) says its
// mail went or may have gone: sent (ope 3), or handed over whole and its
// answer never came (the connection cut after the data's end, or the desk
// stopped after it). A mail that certainly never reached the server (no
// connection, TLS, login, sender or recipient refused, an error reply to the
// data, not handed over at all) leaves the patient free; that is noted apart
// from the history (MAIL_FAILED), so that it holds whatever is deleted from
// the history. An entry without either (the outside system's, recorded
// before the history named its entries, or whose row was deleted) may have
// been sent.
LeftOut::Why attemptOutcome(const QStringList& entries, bool* free)
{
    *free = false;
    if (gadoCn->scalar(QStringLiteral("SELECT COUNT(*) FROM MAIL_FAILED WHERE entkey IN (?, ?)"),
                       {entries.value(0), entries.value(entries.size() - 1)})
            .toInt() > 0) {
        *free = true;
        return LeftOut::Sent;
    }
    QSqlQuery q = gadoCn->query(QStringLiteral("SELECT ope, rcnote FROM RC_LOG WHERE entkey IN (?, ?)"),
                                {entries.value(0), entries.value(entries.size() - 1)});
    if (!q.next())
        return LeftOut::MaybeSent;
    const int ope = q.value(0).toInt();
    const QString note = q.value(1).toString();
    q.finish();
    if (ope == 3)
        return LeftOut::Sent;
    smtp::Result unknown;
    unknown.failure = smtp::Failure::Unknown;
    if (note == kCutOffNote || note == GfncSmtpFailureText(unknown))
        return LeftOut::MaybeSent;
    *free = true;
    return LeftOut::Sent;
}

// Whether the patient has, on the day, a booking (as the book tells bookings
// apart, common/bookingFrames.h) that starts at stime ("hh:mm") and is not
// cancelled: the one the list's row named.
bool bookingStands(const QString& ptid, const QString& tymd, const QString& stime)
{
    const QDate day = QDate::fromString(GfncNormalDate(tymd), QStringLiteral("yyyy/MM/dd"));
    if (!day.isValid())
        return false;
    QVariantList params{ptid};
    const QString onDay = GfncStoredDaySql(QStringLiteral("tymd"), day, params);
    QSqlQuery q = gadoCn->query(QStringLiteral("SELECT drid, tymd, stime, etime, ttno, rsvid, startf, status, nexttmin "
                                               "FROM RESERV WHERE ptid = ? AND ") +
                                    onDay,
                                params);
    bookingframes::Reader reader;
    QList<QPair<QString, bool>> starts;  // each frame's start and whether it is cancelled
    while (q.next()) {
        bookingframes::Frame f;
        f.day = GfncStoredDate(q.value(1));
        if (f.day != day)
            continue;  // sorts with the day's text, but is another day
        f.ptid = ptid;
        f.drid = int(q.value(0).toLongLong());
        f.stime = GfncStoredTime(q.value(2).toString());
        f.etime = GfncStoredTime(q.value(3).toString());
        f.ttno = int(q.value(4).toLongLong());
        f.rsvid = q.value(5);
        f.startf = q.value(6);
        f.status = int(q.value(7).toLongLong());
        f.nexttmin = int(q.value(8).toLongLong());
        starts.append({f.stime, f.status == 2});
        reader.add(std::move(f));
    }
    q.finish();
    for (int i = 0; i < starts.size(); ++i)
        if (reader.isFirstAt(i) && !starts.at(i).second && starts.at(i).first == stime)
            return true;
    return false;
}

// The days whose lists may have mails going today: yesterday, today and
// (from a desk whose clock runs ahead) tomorrow by this desk's clock and by
// the mail's (GfncMailNow).
QList<QDate> listDays(const QDate& deskDay, const QDate& mailDay)
{
    QList<QDate> days;
    for (const QDate& d : {deskDay, deskDay.addDays(-1), deskDay.addDays(1), mailDay, mailDay.addDays(-1),
                           mailDay.addDays(1)})
        if (!days.contains(d))
            days << d;
    return days;
}

QSqlQuery purposeQuery(const QList<QDate>& days, QVariantList* dayParams)
{
    // Each day however its list's day is stored ("2024/7/1", "2024/07/01 "),
    // read as the book reads a stored day.
    const QString onDays = GfncStoredDaysSql(QStringLiteral("l.oymd"), days, *dayParams);
    return gadoCn->prepare(
        QStringLiteral("SELECT l.Status, l.Msgid, l.tymd, l.Stime, CASE WHEN EXISTS (SELECT 1 FROM OT_SET s "
                       "WHERE s.type = l.type AND s.rcid = l.rcid) THEN 1 ELSE 0 END, l.oymd, l.lastdail, "
                       "l.recid, l.rcid, l.type, l.ptid FROM OT_LIST l WHERE l.ptid = ? AND l.type = ? AND ") +
        onDays);
}

QList<PurposeEntry> samePurpose(QSqlQuery& q, const QVariant& ptid, int type, int msgid, const QString& tymd,
                                const QString& stime, const QVariantList& dayParams)
{
    QList<PurposeEntry> same;
    gadoCn->run(q, QVariantList{ptid, type} + dayParams);
    while (q.next()) {
        const bool match = type == 3 ? q.value(1).toInt() == msgid
                                     : GfncNormalDateOrText(q.value(2).toString()) == tymd &&
                                           GfncNormalTimeOrText(q.value(3).toString()) == stime;
        if (!match)
            continue;
        PurposeEntry e;
        e.status = q.value(0).toInt();
        e.batch = q.value(4).toInt() == 1;
        e.oymd = GfncNormalDate(q.value(5).toString());
        const QString went = GfncNormalDate(GfncWithoutBlanks(q.value(6).toString()).section(QLatin1Char(' '), 0, 0));
        e.went = went.isEmpty() ? e.oymd : went;
        e.key = OtListKey{q.value(7), q.value(8), q.value(9), q.value(10), q.value(5), q.value(2), q.value(3),
                          q.value(1), QString()};
        e.entry = GfncClaimKey(e.key);
        e.taken = q.value(3).toString().isEmpty()
                      ? GfncEntryKey({q.value(7), q.value(8), q.value(9), q.value(10), q.value(5), q.value(2),
                                      QVariant(), q.value(1)})
                      : e.entry;
        same << e;
    }
    q.finish();
    return same;
}

// Of an attempted entry: whether its mail went or may have gone on the day
// (any day for an empty one; attemptOutcome), and which.
std::optional<LeftOut::Why> wentOn(const PurposeEntry& e, const QString& day)
{
    if (e.status != 3 || (!day.isEmpty() && e.went != day))
        return std::nullopt;
    bool free = false;
    const LeftOut::Why why = attemptOutcome({e.entry, e.taken}, &free);
    if (free)
        return std::nullopt;
    return why;
}

// A patient's purpose, as an entry or a list's row names it: a recall of a
// kind, a confirmation of a booking (its day and start read as what they
// mean).
QString purposeOf(const QString& ptid, int type, int msgid, const QString& tymd, const QString& stime)
{
    if (type == 3)
        return ptid + QStringLiteral("|3|") + QString::number(msgid);
    return ptid + QStringLiteral("|1|") + GfncNormalDateOrText(tymd) + QLatin1Char('|') + GfncNormalTimeOrText(stime);
}

namespace {

// The history's notes of an entry that gave way to another of its purpose:
// that one mail went today, may have gone, goes from another desk, or goes
// from a later list.
const QString kSentNote = QStringLiteral("本日すでに同じメールを送信しているため送信しませんでした");
const QString kMaybeSentNote =
    QStringLiteral("本日同じメールを送信した可能性がある（届いたかどうか確認できない）ため送信しませんでした");
const QString kHeldNote = QStringLiteral("他の端末が同じメールを送信中のため送信しませんでした");
const QString kLaterNote = QStringLiteral("後から作った配信対象で同じメールを送信するため送信しませんでした");

// The entries desks hold now by a claim that may carry a mail: one younger
// than kClaimHoldSecs, or one marked as sending (its mail may have gone). A
// stale unmarked claim was left by a desk that stopped before its mail; the
// entry is taken over by the next press.
QSet<QString> heldEntries()
{
    QSet<QString> held;
    QSqlQuery q = gadoCn->query(QStringLiteral("SELECT entkey FROM MAIL_CLAIM WHERE entkey NOT LIKE 'loop|%' AND "
                                               "(COALESCE(clsend, 0) = 1 OR NOT (") +
                                staleClaim() + QStringLiteral("))"));
    while (q.next())
        held.insert(q.value(0).toString());
    q.finish();
    return held;
}

} // namespace

std::optional<LeftOut::Why> purposeGivenWay(const QString& note)
{
    if (note == kSentNote)
        return LeftOut::Sent;
    if (note == kMaybeSentNote)
        return LeftOut::MaybeSent;
    if (note == kHeldNote || note == kLaterNote)
        return LeftOut::Sending;
    return std::nullopt;
}

// Whether another entry for the same purpose takes this one's place: one
// whose mail went or may have gone today, one of an earlier day's list that a
// desk holds (its mail may be going), one of the same day's list that another
// desk holds (its mail goes, or has gone to the server), or one of a later
// list still pending (a list of yesterday sending after midnight gives way to
// today's). The reason in words, or empty: this entry's mail may go.
// Of two desks each holding one of a patient's entries, the first to check
// (the checks hold her row in turn) gives way and records its entry, which
// leaves the second free: never both, never neither. The claims are read
// before the entries, so that an entry recorded between the two reads is
// found recorded, never as neither held nor attempted. At the end of the
// mail's data (atBodyEnd) the entry has passed the check before its
// connection, where every entry held then gave way to it or it to them: an
// entry taken since gives way to it, so its mail is not kept back for one.
QString purposeTakenElsewhere(const PendingEntry& pe, LeftOut::Why* why, bool atBodyEnd)
{
    const QSet<QString> held = heldEntries();
    const QDate mailDay = GfncMailNow().date();
    QVariantList dayParams;
    QSqlQuery q = purposeQuery(listDays(Clock::today(), mailDay), &dayParams);
    const QString own = GfncNormalDate(pe.rec.oymd);
    const QString ownKey = GfncClaimKey(pe.key);
    QSet<QString> listed;  // the entries the list's batch took for her
    for (const OtListKey& key : pe.shown.entries)
        listed.insert(GfncClaimKey(key));
    const QList<PurposeEntry> same = samePurpose(q, pe.key.ptid, pe.rec.type, pe.rec.msgid,
                                                 GfncNormalDateOrText(pe.rec.tymd), GfncNormalTimeOrText(pe.rec.Stime),
                                                 dayParams);
    LeftOut::Why unused;
    LeftOut::Why& way = why ? *why : unused;
    const auto told = [&way](LeftOut::Why went, const QString& note) {
        way = went;
        return note;
    };
    const auto wentNote = [](LeftOut::Why went) { return went == LeftOut::Sent ? kSentNote : kMaybeSentNote; };
    for (const PurposeEntry& e : same) {
        if (e.entry == ownKey || e.taken == ownKey)
            continue;  // itself, also as written back after its attempt
        const bool pending = e.status == 0 || e.status == 1;
        if (e.oymd > own) {
            // A later list's entry goes first, whatever this desk's clock says.
            if (pending && e.batch)
                return told(LeftOut::Sending, kLaterNote);
            if (const auto went = wentOn(e, QString()))
                return told(*went, wentNote(*went));
            continue;
        }
        if (const auto went = wentOn(e, mailDay.toString(QStringLiteral("yyyy/MM/dd")))) {
            // One the list's batch found pending went meanwhile: another
            // desk mailed her (or this loop, which counts her as its own).
            const QString note = told(*went, wentNote(*went));
            if (*went == LeftOut::Sent && (listed.contains(e.entry) || listed.contains(e.taken)))
                way = LeftOut::SentElsewhere;
            return note;
        }
        if (pending && held.contains(e.entry) && (e.oymd < own || !atBodyEnd))
            return told(LeftOut::Sending, kHeldNote);
    }
    return {};
}

} // namespace recall
