// The week book under a seeded random run: the desk books, drags, copies,
// cuts, pastes, deletes and checks in from its picture of the week, while
// another desk (a second connection) and the outside system change bookings,
// statuses and frame lengths between the picture and the action. After every
// step the database must hold no place and time twice (by minutes, across
// spellings), no booking in fragments or of a changed length, nothing acted on
// that is not what the desk was shown (a cancellation never revived), and a
// refusal must have changed nothing. A run that tests less than it says is a
// failing run too: a book that did not start in time, a change of the other
// desk that failed, an action the desk took that did nothing without a word.
// The summary counts each, and the actions that found nothing to act on.
//
// A short run by default (one seed, 200 steps); a long one by hand:
//   KORVO_WEEKBOOK_SEEDS=1,2,3,4,5,6 KORVO_WEEKBOOK_STEPS=1000 ./tst_weekbook
// A failing run prints its seed and step; KORVO_WEEKBOOK_SEEDS=<seed> replays it.

#include "common/clock.h"
#include "common/keptfiles.h"
#include "common/mdlDB.h"
#include "common/mdlFrame.h"
#include "common/msgbox.h"
#include "common/pictures.h"
#include "platform/widgets/grid.h"
#include "platform/widgets/textbox.h"
#include "reservation/booking.h"
#include "reservation/frmRsvRcpt.h"
#include "reservation/frmRsvSave.h"
#include "main/dayStatus.h"
#include "tests/support/clinic.h"
#include "tests/support/testdb.h"
#include "windows/childwindows.h"

#include <QApplication>
#include <QComboBox>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

using testsupport::Clinic;

namespace {

const QDate kMonday(2024, 5, 13);
constexpr int kDays = 6;  // Monday to Saturday of the shown week
const QStringList kPatients{QStringLiteral("00000001"), QStringLiteral("00000002"), QStringLiteral("00000003"),
                            QStringLiteral("00000004"), QStringLiteral("00000005")};

QString nameOf(const QString& ptid)
{
    return QStringLiteral("患者") + ptid.right(1);
}

// One booked row of doctor 1, read as every path reads it.
struct Row {
    QString tymd, stime, etime;  // as stored
    QDate day;
    int start = -1, end = -1, ttno = 0;
    QString ptid;
    qint64 rsvid = 0;
    int status = 0;
    int nexttmin = 0;
    // The frame by the times it means.
    QString frame() const
    {
        return QStringLiteral("%1 %2-%3 #%4").arg(day.toString(QStringLiteral("MM/dd"))).arg(start).arg(end).arg(ttno);
    }
    QString text() const
    {
        return frame() + QStringLiteral(" %1 n%2 s%3 m%4").arg(ptid).arg(rsvid).arg(status).arg(nexttmin);
    }
};

QList<Row> rowsOf(db::Connection& cn, bool booked)
{
    QList<Row> rows;
    QSqlQuery q = cn.query(QStringLiteral("SELECT tymd, stime, etime, ttno, ptid, rsvid, status, nexttmin FROM RESERV "
                                          "WHERE drid = 1 AND ")
                           + (booked ? QStringLiteral("ptid IS NOT NULL AND ptid <> ''")
                                     : QStringLiteral("(ptid IS NULL OR ptid = '')"))
                           + QStringLiteral(" ORDER BY tymd, stime, etime, ttno"));
    while (q.next()) {
        Row r;
        r.tymd = q.value(0).toString();
        r.stime = q.value(1).toString();
        r.etime = q.value(2).toString();
        r.day = GfncStoredDate(q.value(0));
        r.start = GfncStoredMinutes(r.stime);
        r.end = GfncStoredMinutes(r.etime);
        r.ttno = q.value(3).toInt();
        r.ptid = q.value(4).toString();
        r.rsvid = q.value(5).isNull() ? 0 : q.value(5).toLongLong();
        r.status = q.value(6).isNull() ? 0 : q.value(6).toInt();
        r.nexttmin = q.value(7).isNull() ? 0 : q.value(7).toInt();
        rows.append(r);
    }
    return rows;
}

QStringList texts(const QList<Row>& rows)
{
    QStringList t;
    for (const Row& r : rows)
        t << r.text();
    t.sort();
    return t;
}

// The minutes a booked row holds: from its start to its end; an end not
// after the start, its start's minute; a start that is no time, the day.
std::pair<int, int> heldSpan(const Row& r)
{
    if (r.start < 0)
        return {0, 24 * 60};
    return {r.start, qMax(r.end, r.start + 1)};
}

// Whether [start, end) at place ttno on day meets a booked row.
bool overlapsBooked(const QList<Row>& booked, const QDate& day, int ttno, int start, int end)
{
    for (const Row& r : booked)
        if (r.day == day && r.ttno == ttno && heldSpan(r).first < end && heldSpan(r).second > start)
            return true;
    return false;
}

// The minutes a picture's frames hold, each its own stored length.
int minutesOf(const QList<RsvCellRec>& frames)
{
    int m = 0;
    for (const RsvCellRec& f : frames) {
        const int s = f.stime.msecsSinceStartOfDay() / 60000;
        const int e = GfncStoredMinutes(f.etime);
        m += e > s ? e - s : f.SlotMinutes;
    }
    return m;
}

class Run {
public:
    Run(quint32 seed, int steps) : m_seed(seed), m_steps(steps), m_rng(seed) {}

    // The faults by kind, and the first one told in full.
    QMap<QString, int> faults;
    QString firstFault;
    int refusals = 0, done = 0;
    // Changes of the other desk and the outside system that failed, actions
    // that did nothing without a word (both faults too), and actions that
    // found nothing to act on in the picture.
    int otherFailed = 0, silent = 0, idle = 0;
    // Frames of fresh pictures compared with the claim, and cells compared
    // with the all-doctors week and the day view.
    int compared = 0, views = 0;

    void go()
    {
        db::DataSource source = gadoCn->source();
        source.busyTimeoutMs = 2000;
        m_other.open(source);
        m_book = std::make_unique<frmRsvRcpt>(nullptr);
        m_book->Form_Load();
        m_book->show();
        if (!QTest::qWaitFor([&] { return !m_book->PVblnFirstActivate; }, 30000)) {
            fault(QStringLiteral("the book did not start"), QStringLiteral("its first activation never came"));
            m_book.reset();
            m_other.close();
            return;
        }
        msgbox::Script script;
        // Every question is answered yes; every other box with its button.
        script.onShown([&script](const msgbox::Shown& s) {
            const QList<int> buttons = msgbox::buttonsOf(s.style);
            script.queue(buttons.contains(6) ? 6 : msgbox::defaultButton(s.style));
        });
        for (m_step = 1; m_step <= m_steps; ++m_step) {
            if (chance(30))
                m_book->fncRedrawRsvStat(true);
            const int changes = int(m_rng.bounded(3));
            for (int k = 0; k < changes; ++k)
                changeElsewhere();
            checkDatabase(QStringLiteral("elsewhere"));
            if (m_step % 10 == 1)
                comparePicture();
            script.clear();
            act(script);
        }
        m_book->close();
        m_book.reset();
        m_other.close();
    }

private:
    bool chance(int percent) { return int(m_rng.bounded(100)) < percent; }
    int pick(int n) { return n > 0 ? int(m_rng.bounded(n)) : 0; }

    void fault(const QString& kind, const QString& detail)
    {
        ++faults[kind];
        if (firstFault.isEmpty())
            firstFault = QStringLiteral("seed %1 step %2: %3: %4").arg(m_seed).arg(m_step).arg(kind, detail);
    }

    // A fault of the database's state, counted once however many steps it
    // lasts.
    void lasting(const QString& kind, const QString& when, const QString& what)
    {
        if (m_lasting.contains(kind + what))
            return;
        m_lasting.insert(kind + what);
        fault(kind, when + QStringLiteral(": ") + what);
    }
    QSet<QString> m_lasting;

    // ---- the other desk and the outside system ----

    QDate someDay() { return kMonday.addDays(pick(kDays)); }
    int someStart()
    {
        // 09:00-11:50 and 14:00-17:50 on a 10-minute step: on the grid or off it.
        const int morning = chance(50);
        return (morning ? 9 * 60 : 14 * 60) + 10 * pick(morning ? 18 : 24);
    }

    void run(const std::function<void()>& work)
    {
        try {
            m_other.begin();
            work();
            testsupport::commit(m_other);
        } catch (const db::Error& e) {
            if (m_other.inTransaction())
                m_other.rollback();
            ++otherFailed;
            fault(QStringLiteral("a change of the other desk failed"), e.text());
        }
    }

    // Whether a row of that key (its texts as stored) exists, booked or free:
    // a row written twice would fail on the frame's unique key.
    bool keyTaken(const QString& tymd, const QString& stime, const QString& etime, int ttno)
    {
        return m_other.scalar(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE drid = 1 AND tymd = ? AND stime = ? "
                                             "AND etime = ? AND ttno = ?"),
                              {tymd, stime, etime, ttno})
                   .toInt()
               > 0;
    }

    void changeElsewhere()
    {
        switch (pick(7)) {
        case 0: run([&] { otherBooks(); }); break;
        case 1:
        case 2: run([&] { outsideBooks(); }); break;
        case 3:
        case 4: run([&] { statusChanges(); }); break;
        case 5: run([&] { otherDeletes(); }); break;
        case 6: run([&] { framesReshaped(); }); break;
        }
    }

    // The other desk books one to three consecutive free frames of a place.
    void otherBooks()
    {
        const QList<Row> booked = rowsOf(m_other, true);
        const QList<Row> free = rowsOf(m_other, false);
        const QDate day = someDay();
        const int ttno = 1 + pick(2);
        int at = 30 * (someStart() / 30);
        const int n = 1 + pick(3);
        QList<Row> chain;
        for (int k = 0; k < n; ++k) {
            const Row* found = nullptr;
            for (const Row& r : free)
                if (r.day == day && r.ttno == ttno && r.start == at && r.end > at)
                    found = &r;
            if (!found || overlapsBooked(booked, day, ttno, found->start, found->end))
                return;
            chain << *found;
            at = found->end;
        }
        const int minutes = at - chain.first().start;
        const qint64 number = 100000 + (++m_otherNumber);
        const QString ptid = kPatients.at(pick(int(kPatients.size())));
        for (int k = 0; k < chain.size(); ++k)
            m_other.execute(QStringLiteral("UPDATE RESERV SET ptid = ?, rsvid = ?, startf = ?, firstf = 1, status = 0, "
                                           "nexttmin = ?, gid = 'G' WHERE drid = 1 AND tymd = ? AND stime = ? AND "
                                           "etime = ? AND ttno = ?"),
                            {ptid, number, k == 0 ? 0 : 1, minutes, chain.at(k).tymd, chain.at(k).stime,
                             chain.at(k).etime, ttno});
    }

    // The outside system writes a booking as one row of its own, in its own
    // spellings, on the grid or off it.
    void outsideBooks()
    {
        const QList<Row> booked = rowsOf(m_other, true);
        const QDate day = someDay();
        const int ttno = 1 + pick(2);
        const int start = someStart();
        const int length = chance(50) ? 30 : 60;
        if (overlapsBooked(booked, day, ttno, start, start + length))
            return;
        // Spellings that fit the columns on either engine: "2024/5/15" with
        // a blank after it or before it, "9:40" with a blank before it or
        // after it (a space, a tab, a carriage return, a full-width space).
        const QStringList blanks{QStringLiteral(" "), QStringLiteral("\t"), QStringLiteral("\r"),
                                 QStringLiteral("\u3000")};
        const auto spelt = [](int m) { return QStringLiteral("%1:%2").arg(m / 60).arg(m % 60, 2, 10, QLatin1Char('0')); };
        const auto spaced = [&](const QString& t) -> QString {
            if (t.size() > 4 || chance(50))
                return t;
            const QString blank = blanks.at(pick(int(blanks.size())));
            return chance(50) ? blank + t : t + blank;
        };
        const QString bare = QStringLiteral("%1/%2/%3").arg(day.year()).arg(day.month()).arg(day.day());
        const int dayBlank = pick(3);
        const QString tymd = dayBlank == 1   ? bare + QStringLiteral(" ")
                             : dayBlank == 2 ? QStringLiteral(" ") + bare
                                             : bare;
        QString stime = spaced(spelt(start));
        // Its end as the outside system may write it: after the start, equal
        // to it, before it, empty, blanks alone, or digits alone.
        QString etime = spaced(spelt(start + length));
        switch (pick(8)) {
        case 0: etime = spelt(start); break;
        case 1: etime = spelt(start - 30); break;
        case 2: etime = QStringLiteral(""); break;
        case 3: etime = blanks.at(pick(int(blanks.size()))); break;
        case 4: etime = QString::number((start + length) / 60 * 100 + (start + length) % 60); break;
        default: break;
        }
        // Now and then a start no reader reads: on SQLite with a NUL inside
        // (its LENGTH() stops there), else a letter for a digit.
        if (chance(3))
            stime = testsupport::engine() == db::Engine::SQLite ? spelt(start).left(4) + QChar(0)
                                                                : QStringLiteral("9:4O");
        // Its holder: a patient, a caller not registered, or one of the
        // outside system's own marks; any status.
        static const QStringList marks{QStringLiteral("ATCALL"), QStringLiteral("CNFRM"), QStringLiteral("GIDNCE"),
                                       QStringLiteral("RECALL"), QStringLiteral("CANCELL"),
                                       QStringLiteral("XXXXXXXX")};
        const QString ptid = chance(30) ? marks.at(pick(int(marks.size())))
                                        : kPatients.at(pick(int(kPatients.size())));
        Row drawn;
        drawn.day = day;
        drawn.start = GfncStoredMinutes(stime);
        drawn.end = GfncStoredMinutes(etime);
        const auto [from, to] = heldSpan(drawn);
        if (overlapsBooked(booked, day, ttno, from, to))
            return;
        if (keyTaken(tymd, stime, etime, ttno))
            return;  // the same row freed earlier: taken as it is
        m_other.execute(QStringLiteral("INSERT INTO RESERV (drid, tymd, stime, etime, ttno, firstf, ptid, startf, status, "
                                       "nexttmin, gid, ludate) VALUES (1, ?, ?, ?, ?, 1, ?, NULL, ?, ?, 'C', "
                                       "'2024/05/01 00:00:00')"),
                        {tymd, stime, etime, ttno, ptid, pick(3), length});
    }

    // Rows of one booking: a numbered one's rows, or an outside row.
    QList<Row> someBooking(const QList<Row>& booked)
    {
        if (booked.isEmpty())
            return {};
        const Row& r = booked.at(pick(int(booked.size())));
        if (r.rsvid == 0)
            return {r};
        QList<Row> rows;
        for (const Row& o : booked)
            if (o.rsvid == r.rsvid)
                rows << o;
        return rows;
    }

    void setStatus(const QList<Row>& rows, int status)
    {
        for (const Row& r : rows)
            m_other.execute(QStringLiteral("UPDATE RESERV SET status = ? WHERE drid = 1 AND tymd = ? AND stime = ? "
                                           "AND etime = ? AND ttno = ?"),
                            {status, r.tymd, r.stime, r.etime, r.ttno});
    }

    // Another desk cancels, checks in or books again a booking.
    void statusChanges()
    {
        const QList<Row> rows = someBooking(rowsOf(m_other, true));
        if (!rows.isEmpty())
            setStatus(rows, (rows.first().status + 1 + pick(2)) % 3);
    }

    void otherDeletes()
    {
        for (const Row& r : someBooking(rowsOf(m_other, true))) {
            if (r.rsvid == 0)
                m_other.execute(QStringLiteral("DELETE FROM RESERV WHERE drid = 1 AND tymd = ? AND stime = ? AND "
                                               "etime = ? AND ttno = ?"),
                                {r.tymd, r.stime, r.etime, r.ttno});
            else
                m_other.execute(QStringLiteral("UPDATE RESERV SET ptid = NULL, rsvid = NULL, startf = 0, firstf = 0, "
                                               "status = 0, nexttmin = NULL WHERE drid = 1 AND tymd = ? AND stime = ? "
                                               "AND etime = ? AND ttno = ?"),
                                {r.tymd, r.stime, r.etime, r.ttno});
        }
    }

    // A settings save elsewhere: two free 30-minute frames of a place become
    // one of 60 minutes, or one of 60 two of 30.
    void framesReshaped()
    {
        const QList<Row> free = rowsOf(m_other, false);
        if (free.isEmpty())
            return;
        const Row& a = free.at(pick(int(free.size())));
        const auto insert = [&](int s, int e) {
            m_other.execute(QStringLiteral("INSERT INTO RESERV (drid, tymd, stime, etime, ttno, firstf, startf, status, "
                                           "gid, ludate) VALUES (1, ?, ?, ?, ?, 0, 0, 0, 'G', '2024/05/01 00:00:00')"),
                            {a.tymd, GfncMinutesToTime(s), GfncMinutesToTime(e), a.ttno});
        };
        const auto remove = [&](const Row& r) {
            m_other.execute(QStringLiteral("DELETE FROM RESERV WHERE drid = 1 AND tymd = ? AND stime = ? AND etime = ? "
                                           "AND ttno = ? AND ptid IS NULL"),
                            {r.tymd, r.stime, r.etime, r.ttno});
        };
        const auto taken = [&](int s, int e) {
            return keyTaken(a.tymd, GfncMinutesToTime(s), GfncMinutesToTime(e), a.ttno);
        };
        if (a.end - a.start == 60) {
            if (taken(a.start, a.start + 30) || taken(a.start + 30, a.end))
                return;
            remove(a);
            insert(a.start, a.start + 30);
            insert(a.start + 30, a.end);
            return;
        }
        for (const Row& b : free) {
            if (b.tymd == a.tymd && b.ttno == a.ttno && b.start == a.end && b.end - b.start == 30
                && a.end - a.start == 30 && !taken(a.start, b.end)) {
                remove(a);
                remove(b);
                insert(a.start, b.end);
                return;
            }
        }
    }

    // ---- the desk ----

    // Table cells of the picture that match.
    QList<QPoint> cells(const std::function<bool(const RsvCellRec&)>& wanted) const
    {
        QList<QPoint> found;
        const RsvWeekTable& t = m_book->PVudtRsvWeek;
        for (int col = 1; col <= kDays; ++col)
            for (int row = 1; row < t.maxRow(); ++row)
                if (wanted(t.cell(col, row)))
                    found << QPoint(col, row);
        return found;
    }
    QPoint somewhere(const QList<QPoint>& list) { return list.isEmpty() ? QPoint(-1, -1) : list.at(pick(int(list.size()))); }

    void activate(const QPoint& p) { m_book->grdRsvWeek->setActiveCell(p.x() + 1, p.y() + 1); }

    enum class Kind { Book, Drag, Copy, Cut, Paste, Delete, CheckIn };

    void act(msgbox::Script& script)
    {
        RsvWeekTable& t = m_book->PVudtRsvWeek;
        if (t.isEmpty())
            return;
        const Kind kind = Kind(pick(7));
        const QList<QPoint> firsts = cells([](const RsvCellRec& c) { return c.Kind == kCellFirst; });
        const QList<QPoint> free = cells([](const RsvCellRec& c) { return c.bookable(); });
        QList<RsvCellRec> source;  // the frames the desk was shown of the booking acted on
        QString ptid;              // whom a new booking is for
        int minutes = 0;           // its length
        int newStatus = -1;        // a check-in's status
        bool dropOnBooking = false; // a drop the grid refuses without a word
        const QList<Row> before = rowsOf(*gadoCn, true);
        switch (kind) {
        case Kind::Book: {
            const QPoint p = somewhere(free);
            if (p.x() < 0) {
                ++idle;
                return;
            }
            ptid = kPatients.at(pick(int(kPatients.size())));
            minutes = 30 * (1 + pick(3));
            m_book->txtPtid->setText(ptid);
            m_book->txtKnjname->setText(nameOf(ptid));
            activate(p);
            const QString chosen = QString::number(minutes);
            QTimer::singleShot(0, [chosen] {
                auto* dlg = qobject_cast<frmRsvSave*>(QApplication::activeModalWidget());
                if (!dlg)
                    return;
                dlg->cboNexttmin->setCurrentIndex(dlg->cboNexttmin->findText(chosen));
                dlg->chkRsvPrn->setChecked(false);
                dlg->findChild<QPushButton*>(QStringLiteral("cmdYes"))->click();
            });
            m_book->smn_save_Click();
            break;
        }
        case Kind::Drag: {
            const QPoint p = somewhere(firsts);
            if (p.x() < 0) {
                ++idle;
                return;
            }
            source = t.bookingCells(p.x(), p.y());
            bool allow = false;
            m_book->grdRsvWeek_DragStart(p.x() + 1, p.y() + 1, allow);
            if (!allow) {
                ++idle;  // a checked-in booking is not dragged
                return;
            }
            ptid = source.first().ptid;
            minutes = minutesOf(source);
            const QPoint to = somewhere(chance(80) ? free : firsts);
            if (to.x() < 0) {
                ++idle;
                return;
            }
            dropOnBooking = !t.cell(to.x(), to.y()).bookable();
            m_book->grdRsvWeek_DragDrop(to.x() + 1, to.y() + 1);
            break;
        }
        case Kind::Copy: {
            const QPoint p = somewhere(firsts);
            if (p.x() < 0) {
                ++idle;
                return;
            }
            activate(p);
            m_book->smn_Copy_Click();
            break;
        }
        case Kind::Cut:
        case Kind::Delete: {
            const QPoint p = somewhere(firsts);
            if (p.x() < 0 || t.cell(p.x(), p.y()).Status == 1) {
                ++idle;  // the menu offers neither on a checked-in booking
                return;
            }
            source = t.bookingCells(p.x(), p.y());
            activate(p);
            if (kind == Kind::Cut)
                m_book->smn_Cut_Click();
            else
                m_book->smn_del_Click();
            break;
        }
        case Kind::Paste: {
            const QPoint p = somewhere(free);
            if (p.x() < 0 || m_book->PVudtRsvClip.isEmpty() || m_book->PVudtRsvClip.first().ptid.isEmpty()) {
                ++idle;
                return;
            }
            ptid = m_book->PVudtRsvClip.first().ptid;
            minutes = minutesOf(m_book->PVudtRsvClip);
            activate(p);
            m_book->smn_Paste_Click();
            break;
        }
        case Kind::CheckIn: {
            // Today's column only, as the menu offers it.
            const QList<QPoint> today = cells([](const RsvCellRec& c) {
                return c.Kind == kCellFirst && c.tymd == kMonday && c.Status != 2;
            });
            const QPoint p = somewhere(today);
            if (p.x() < 0) {
                ++idle;
                return;
            }
            source = t.bookingCells(p.x(), p.y());
            newStatus = source.first().Status == 0 ? 1 : 0;
            activate(p);
            m_book->smn_uketuke_Click();
            break;
        }
        }
        bool refused = false;
        // A box that is no question refuses, but for the week's report of
        // booked frames it has no cell for (the outside system's off the grid).
        for (const msgbox::Shown& s : script.shown())
            if (!msgbox::buttonsOf(s.style).contains(6) && !s.text.contains(QStringLiteral("(3378)")))
                refused = true;
        refusals += refused ? 1 : 0;
        const QList<Row> after = rowsOf(*gadoCn, true);
        const QString what = QStringLiteral("action %1").arg(int(kind));
        checkDatabase(what);
        if (refused) {
            if (texts(before) != texts(after)) {
                QStringList boxes;
                for (const msgbox::Shown& s : script.shown())
                    boxes << s.text;
                fault(QStringLiteral("a refusal changed something"),
                      what + QStringLiteral(" [") + boxes.join(QStringLiteral(" | ")) + QStringLiteral("] before: ")
                          + texts(before).join(QStringLiteral(", ")) + QStringLiteral(" after: ")
                          + texts(after).join(QStringLiteral(", ")));
            }
            return;
        }
        // Taken and neither done nor refused: what a loaded machine would
        // make of a step it skipped. A copy changes the buffer alone, and a
        // drop on a booking is refused by the grid itself.
        if (texts(before) == texts(after) && kind != Kind::Copy && !dropOnBooking) {
            ++silent;
            fault(QStringLiteral("an action did nothing without a word"), what);
        }
        checkAction(kind, before, after, source, ptid, minutes, newStatus);
    }

    // What changed is what the action means, on what the desk was shown.
    void checkAction(Kind kind, const QList<Row>& before, const QList<Row>& after, const QList<RsvCellRec>& source,
                     const QString& ptid, int minutes, int newStatus)
    {
        const QStringList b = texts(before), a = texts(after);
        if (a == b)
            return;
        ++done;
        QList<Row> removed, added;
        for (const Row& r : before)
            if (!a.contains(r.text()))
                removed << r;
        for (const Row& r : after)
            if (!b.contains(r.text()))
                added << r;
        const QString what = QStringLiteral("action %1: -[%2] +[%3]")
                                 .arg(int(kind))
                                 .arg(texts(removed).join(QStringLiteral(", ")), texts(added).join(QStringLiteral(", ")));
        // Every row taken away is a frame of the booking shown, as shown.
        for (const Row& r : removed) {
            bool shown = false;
            for (const RsvCellRec& f : source) {
                const int place = f.frameTtno > 0 ? f.frameTtno : f.ttno;
                if (f.tymd == r.day && f.stime.msecsSinceStartOfDay() / 60000 == r.start && place == r.ttno) {
                    shown = true;
                    if (f.ptid != r.ptid || f.Status != r.status)
                        fault(r.status == 2 && f.Status != 2 ? QStringLiteral("a cancelled booking acted on")
                                                             : QStringLiteral("acted on a booking not as shown"),
                              what);
                }
            }
            if (!shown)
                fault(QStringLiteral("acted on a booking not shown"), what);
        }
        if (!removed.isEmpty() && removed.size() != source.size())
            fault(QStringLiteral("a booking taken in part"), what);
        switch (kind) {
        case Kind::Copy:
            fault(QStringLiteral("a copy changed the book"), what);
            return;
        case Kind::Cut:
        case Kind::Delete:
            if (!added.isEmpty() || removed.isEmpty())
                fault(QStringLiteral("a deletion did something else"), what);
            return;
        case Kind::CheckIn:
            if (added.size() != removed.size())
                fault(QStringLiteral("a check-in did something else"), what);
            for (const Row& r : added)
                if (r.status != newStatus)
                    fault(QStringLiteral("a check-in wrote another status"), what);
            return;
        case Kind::Book:
        case Kind::Paste:
        case Kind::Drag:
            break;
        }
        if (kind == Kind::Drag && removed.isEmpty())
            fault(QStringLiteral("a move left its booking"), what);
        int held = 0;
        for (const Row& r : added) {
            held += r.end - r.start;
            if (r.ptid != ptid)
                fault(QStringLiteral("booked for someone not shown"), what);
            if (r.status != 0 || r.nexttmin != minutes)
                fault(QStringLiteral("booked with another status or length"), what);
        }
        if (held != minutes)
            fault(QStringLiteral("booked another length"), what + QStringLiteral(" (%1 of %2)").arg(held).arg(minutes));
    }

    // A fresh picture of the week compared cell by cell with the claim: each
    // frame of the picture whose row is free and of the slot's length is
    // claimed on the other desk in a transaction rolled back; the claim takes
    // it exactly when the week offers it.
    void comparePicture()
    {
        RsvWeekTable t;
        SysOpeRec sysOpe;
        if (t.build(kMonday, 1, sysOpe) != -1) {
            fault(QStringLiteral("a fresh picture failed"), QString::number(t.lastFailedStep()));
            return;
        }
        const QList<Row> free = rowsOf(*gadoCn, false);
        const QString set = QStringLiteral("ptid = ?, rsvid = ?, startf = 0, firstf = 1, status = 0, nexttmin = 30");
        for (int col = 1; col <= kDays; ++col) {
            for (int row = 1; row < t.maxRow(); ++row) {
                const RsvCellRec& c = t.cell(col, row);
                const int start = c.stime.msecsSinceStartOfDay() / 60000;
                const Row* frame = nullptr;
                for (const Row& r : free)
                    if (r.day == c.tymd && r.ttno == c.ttno && r.start == start && r.end == start + c.SlotMinutes)
                        frame = &r;
                if (!frame)
                    continue;
                bool claimed = false;
                try {
                    m_other.begin();
                    RsvFrameClaim claim(m_other, set, 1, c.tymd);
                    claimed = claim.claim({kPatients.first(), 999999}, frame->tymd, frame->stime, frame->etime,
                                          frame->ttno, frame->start, frame->end);
                    m_other.rollback();
                } catch (const db::Error& e) {
                    if (m_other.inTransaction())
                        m_other.rollback();
                    fault(QStringLiteral("a claim of the comparison failed"), e.text());
                    return;
                }
                ++compared;
                if (claimed != c.bookable())
                    fault(QStringLiteral("the week and the claim disagree"),
                          frame->text() + (claimed ? QStringLiteral(" claimed, shown held") : QStringLiteral(" refused, shown free")));
            }
        }
        compareViews(t, sysOpe);
    }

    // What a cell of a week shows: a booking (patient, number, first or
    // following frame), a free frame or nothing to book.
    static QString shownIn(const RsvCellRec& c)
    {
        if (c.booked())
            return QStringLiteral("%1 #%2 %3").arg(c.ptid).arg(c.RsvId).arg(c.Kind == kCellFirst ? "first" : "next");
        return c.bookable() || c.Kind == kCellPast ? QStringLiteral("free") : QStringLiteral("closed");
    }

    // The all-doctors week and the main window's day view (of the doctor and
    // of all doctors) of the same moment compared cell by cell with the
    // doctor's week t: the all view shows each slot's bookings and as many
    // free cells as the week (the doctor is the only one), the day view a
    // row of the booking or a free row where the week shows one, and no row
    // where the week offers nothing.
    void compareViews(const RsvWeekTable& t, const SysOpeRec& sysOpe)
    {
        RsvWeekTable all;
        SysOpeRec allOpe;
        if (all.build(kMonday, kRsvAllDrId, allOpe) != -1 || all.maxRow() != t.maxRow()
            || all.rsvMax() != t.rsvMax()) {
            fault(QStringLiteral("the all-doctors week differs in shape"), QString::number(all.maxRow()));
            return;
        }
        const int places = t.rsvMax();
        for (int col = 1; col <= kDays; ++col) {
            for (int first = 1; first < t.maxRow(); first += places) {
                QStringList one, together;
                for (int r = first; r < first + places; ++r) {
                    one << shownIn(t.cell(col, r));
                    together << shownIn(all.cell(col, r));
                }
                one.sort();
                together.sort();
                ++views;
                if (one != together)
                    fault(QStringLiteral("the all-doctors week and the week disagree"),
                          QStringLiteral("%1 %2: %3 / %4")
                              .arg(t.cell(col, first).tymd.toString(QStringLiteral("MM/dd")),
                                   t.cell(col, first).stimeText(), together.join(QLatin1Char(',')),
                                   one.join(QLatin1Char(','))));
            }
            for (const int drid : {1, kAllDrId}) {
                DayStatus status;
                DayView view;
                const QDate day = t.cell(col, 0).tymd;
                if (status.build(day, drid, sysOpe, QDate(), view) != -1) {
                    fault(QStringLiteral("a day view failed"), day.toString());
                    return;
                }
                QHash<QString, QString> rows;  // "HH:mm/place" -> what the row shows
                for (int i = 0; i < view.rows.size(); ++i) {
                    const DayRow& r = view.rows.at(i);
                    const BookedFrame* b = view.bookingOf(i);
                    rows.insert(r.stime + QLatin1Char('/') + QString::number(r.ttno),
                                b ? QStringLiteral("%1 #%2 %3").arg(b->ptid).arg(b->rsvid).arg(b->first ? "first" : "next")
                                  : QStringLiteral("free"));
                }
                for (int r = 1; r < t.maxRow(); ++r) {
                    const RsvCellRec& c = t.cell(col, r);
                    const QString key = c.stimeText() + QLatin1Char('/') + QString::number(c.ttno);
                    const QString want = shownIn(c);
                    const QString got = rows.take(key);
                    ++views;
                    if (got != (want == QLatin1String("closed") ? QString() : want))
                        fault(QStringLiteral("the day view and the week disagree"),
                              QStringLiteral("%1 %2 (%3): %4 / %5")
                                  .arg(day.toString(QStringLiteral("MM/dd")), key)
                                  .arg(drid)
                                  .arg(got.isEmpty() ? QStringLiteral("no row") : got, want));
                }
                if (!rows.isEmpty())
                    fault(QStringLiteral("the day view shows rows the week has not"),
                          day.toString(QStringLiteral("MM/dd ")) + rows.keys().join(QLatin1Char(' ')));
            }
        }
    }

    // No place and time holds two bookings, no booking is in fragments.
    void checkDatabase(const QString& when)
    {
        const QList<Row> booked = rowsOf(*gadoCn, true);
        for (int i = 0; i < booked.size(); ++i)
            for (int j = i + 1; j < booked.size(); ++j) {
                const Row& x = booked.at(i);
                const Row& y = booked.at(j);
                if (x.day == y.day && x.ttno == y.ttno && heldSpan(x).first < heldSpan(y).second
                    && heldSpan(y).first < heldSpan(x).second)
                    lasting(QStringLiteral("one place and time booked twice"), when,
                            x.text() + QStringLiteral(" / ") + y.text());
            }
        QMap<qint64, QList<Row>> numbered;
        for (const Row& r : booked)
            if (r.rsvid > 0)
                numbered[r.rsvid] << r;
        for (auto it = numbered.begin(); it != numbered.end(); ++it) {
            QList<Row> rows = it.value();
            std::sort(rows.begin(), rows.end(), [](const Row& x, const Row& y) { return x.start < y.start; });
            int held = 0;
            bool whole = true;
            for (int k = 0; k < rows.size(); ++k) {
                held += rows.at(k).end - rows.at(k).start;
                if (k > 0 && (rows.at(k).start != rows.at(k - 1).end || rows.at(k).day != rows.at(0).day))
                    whole = false;
                if (rows.at(k).nexttmin != rows.at(0).nexttmin || rows.at(k).ptid != rows.at(0).ptid)
                    whole = false;
            }
            if (!whole || held != rows.at(0).nexttmin)
                lasting(QStringLiteral("a booking in fragments or of another length"), when,
                        texts(rows).join(QStringLiteral(", ")));
        }
    }

    quint32 m_seed;
    int m_steps;
    QRandomGenerator m_rng;
    int m_step = 0;
    int m_otherNumber = 0;
    db::Connection m_other;
    std::unique_ptr<frmRsvRcpt> m_book;
};

QList<quint32> seeds()
{
    QList<quint32> list;
    for (const QString& s : qEnvironmentVariable("KORVO_WEEKBOOK_SEEDS").split(QLatin1Char(','), Qt::SkipEmptyParts))
        list << s.trimmed().toUInt();
    if (list.isEmpty())
        list << 1;
    return list;
}

int steps()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("KORVO_WEEKBOOK_STEPS", &ok);
    return ok && n > 0 ? n : 200;
}

} // namespace

class TestWeekBook : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void randomRun();
};

void TestWeekBook::initTestCase()
{
    GsubSetPictureFolder(QStringLiteral(KORVO_IMAGE_DIR));
    static QTemporaryDir kept;
    GsubSetKeptFolder(kept.path());
}

void TestWeekBook::cleanup()
{
    if (gadoCn && gadoCn->isOpen())
        GfncDbDisconnect();
    gadoCn.reset();
    Clock::set(QDateTime());
}

void TestWeekBook::randomRun()
{
    QStringList failed;
    for (const quint32 seed : seeds()) {
        KORVO_FRESH_DB(tdb);
        // Before the clinic opens on Monday: no frame of the week has passed.
        Clock::set(QDateTime(kMonday, QTime(7, 0)));
        childWindows() = defaultChildWindows();
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        Clinic clinic;
        clinic.horizon(14).lastDay(kMonday.addDays(-1)).doctor(1, 2, QStringLiteral("山田")).set(QStringLiteral("recaref"), 1);
        for (const QString& ptid : kPatients)
            clinic.patient(ptid, nameOf(ptid));
        clinic.build();
        gadoCn->execute(QStringLiteral("INSERT INTO CARE_TYPE (careid, carename, caretime) VALUES (1, '検診', 30)"));
        QCOMPARE(Clinic::generateFrames(kMonday), -1);

        Run run(seed, steps());
        run.go();
        int total = 0;
        QStringList kinds;
        for (auto it = run.faults.cbegin(); it != run.faults.cend(); ++it) {
            total += it.value();
            kinds << QStringLiteral("%1: %2").arg(it.key()).arg(it.value());
        }
        qInfo().noquote() << QStringLiteral("week book seed %1, %2 steps (%3): %4 done, %5 refused, %6 with nothing "
                                            "to act on; %7 failed changes of the other desk, %8 actions that did "
                                            "nothing; %9 faults %10; %11 frames compared with the claim, %12 "
                                            "cells with the all-doctors week and the day view")
                                 .arg(seed)
                                 .arg(steps())
                                 .arg(testsupport::engine() == db::Engine::SQLite ? QStringLiteral("SQLite")
                                                                                  : QStringLiteral("PostgreSQL"))
                                 .arg(run.done)
                                 .arg(run.refusals)
                                 .arg(run.idle)
                                 .arg(run.otherFailed)
                                 .arg(run.silent)
                                 .arg(total)
                                 .arg(kinds.join(QStringLiteral("; ")))
                                 .arg(run.compared)
                                 .arg(run.views);
        if (run.compared == 0)
            failed << QStringLiteral("seed %1: no frame compared with the claim").arg(seed);
        if (run.views == 0)
            failed << QStringLiteral("seed %1: no cell compared with the other views").arg(seed);
        if (total != 0)
            failed << run.firstFault + QStringLiteral("\nreplay: KORVO_WEEKBOOK_SEEDS=%1").arg(seed);
        GfncDbDisconnect();
        gadoCn.reset();
    }
    QVERIFY2(failed.isEmpty(), qPrintable(failed.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestWeekBook)
#include "tst_weekbook.moc"
