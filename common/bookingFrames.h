#pragma once
// How a booking's frames are told apart: the one reading that the week book
// (its grid, move, copy, cut, delete, check-in), the reservation search, the
// cancellation lists and the daily closing with its guards all use.
//
// A booking fills consecutive frames. The program writes startf 0 on its
// first frame and 1 on the following ones. The outside telephone system
// writes startf Null: such a frame continues a booking when a frame of the
// same booking ends where it starts, and is a first frame otherwise. Two
// frames belong to the same booking when they have the same doctor or item,
// day, place (ttno), patient, status and number (or neither has a number).
// So a checked-in visit is never folded into a cancelled booking before it,
// and two bookings of one patient on other places stay two.
//
// Days and times compare as the normaliser reads them ("2024/5/13" is
// 2024/05/13, "9:00" is 09:00) in the C++ reading; the SQL condition compares
// the stored texts, which is the same for rows spelt as the program writes
// them (callers that meet other spellings read those rows through C++).

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

namespace bookingframes {

// One booked frame as stored.
struct Frame {
    QString ptid;
    int drid = 0;
    QDate day;          // normalised day
    QString stime;      // "hh:mm" (normalised)
    QString etime;      // "hh:mm" (normalised); empty when unreadable
    int ttno = 0;
    QVariant rsvid;     // Null: no number (0 counts as none too)
    QVariant startf;    // 0 first, 1 following, Null: the outside system's
    int status = 0;     // 0 booked, 1 checked in, 2 cancelled
};

// Whether a and b are frames of the same booking, their times aside.
bool sameBooking(const Frame& a, const Frame& b);

// Whether f continues prev: the same booking and prev ends where f starts.
bool continues(const Frame& prev, const Frame& f);

// Whether the stored startf alone says "first frame" (0), "following" (any
// other number), or leaves it to the neighbours (Null, or not a number).
enum class Mark { First, Following, Open };
Mark markOf(const QVariant& startf);

// The frames of one or more days, read together, answering which of them
// begin a booking and which frames make up the booking a first frame begins.
class Reader {
public:
    Reader() = default;
    explicit Reader(const QList<Frame>& frames);

    void add(const Frame& f);

    // Whether f (one of the frames added) is the first frame of its booking.
    bool isFirst(const Frame& f) const;

    // The frames that continue first, in time order (first itself not
    // included): with a number (and startf 0) the frames of that number and
    // patient on its day and doctor whose startf is 1, or Null and not a
    // first frame (a frame of another patient under the same number, as an
    // outside system numbering its own bookings may write, is never one of
    // them); else the chain of frames that continue it.
    QList<Frame> following(const Frame& first) const;

    // The same for the frame added index-th (counted from 0): the indexes of
    // the frames that continue it, so that a caller holding its rows in the
    // order it added them finds each row at once.
    QList<int> followingAt(int index) const;

    // Whether the frame added index-th is the first frame of its booking.
    bool isFirstAt(int index) const { return isFirst(m_frames[index]); }

private:
    QList<int> followingOf(const Frame& first) const;
    static QString keyAt(const Frame& f, const QString& time);
    static QString numberKey(const Frame& f);
    QHash<QString, QList<int>> m_byNumber; // doctor, day, patient, number -> frames with a number
    QHash<QString, QList<int>> m_byStart;  // same-booking key at a start -> frames
    QHash<QString, QList<int>> m_byEnd;    // same-booking key at an end -> frames
    QList<Frame> m_frames;
};

// SQL condition that the RESERV row of alias r is a first frame:
// "r.startf = 0 OR (r.startf IS NULL AND NOT EXISTS (... p continues ...))".
// p is the alias the sub-query uses. No values are bound.
QString firstFrameSql(const QString& r, const QString& p = QStringLiteral("p"));

}  // namespace bookingframes
