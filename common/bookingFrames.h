#pragma once
// How a booking's frames are told apart: the one reading that the week book
// (its grid, move, copy, cut, delete, check-in), the main window's day grid
// and check-in, the reservation search, the cancellation lists and the daily
// closing with its guards all use.
//
// A booking fills consecutive frames. The program writes startf 0 on its
// first frame and 1 on the following ones, one number (rsvid) on all of them,
// and at each start takes the lowest free place, so its frames may stand on
// different places. The outside telephone system writes startf Null.
//
// - startf 0 is a first frame; any other number a following frame.
// - A numbered frame whose startf is Null belongs to the booking of its
//   number: frames with one number, patient (for "XXXXXXXX" one caller: name
//   and telephone), doctor or item and day are one booking whatever their
//   places. Its first frame is the one marked startf 0, else the earliest
//   (by start, then place).
// - A frame without a number whose startf is Null continues the booking of
//   the frame of the same booking (same doctor or item, day, place, patient,
//   caller for "XXXXXXXX", and status) that ends where it starts, as long as
//   it starts before that booking's first frame's start plus the first
//   frame's nexttmin (where nexttmin is set); else it begins a booking of its
//   own. So two callers side by side, two bookings of one patient side by
//   side and a checked-in visit right after a cancelled booking stay apart.
//
// Days and times compare as the normaliser reads them ("2024/5/13" is
// 2024/05/13, "9:00" is 09:00) in the C++ reading; the SQL condition compares
// the stored texts, which is the same for rows spelt as the program writes
// them (callers that meet other spellings read those rows through C++).

#include "common/bookingRow.h"

#include <QDate>
#include <QHash>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>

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
    int nexttmin = 0;   // the booking's length as stored on the frame; 0 or less: not set
    QString fname;      // the caller's name and telephone, for "XXXXXXXX"
    QString ftelno;
};

// The patient number of a caller not yet registered.
inline constexpr const char* kCallerPtid = kRsvCallerPtid;

// Whether the stored startf alone says "first frame" (0), "following" (any
// other number), or leaves it to the neighbours (Null, or not a number).
enum class Mark { First, Following, Open };
Mark markOf(const QVariant& startf);

// One frame as numbers, for a caller that holds its frames' values read
// already (the week book): what the reader keeps of every frame.
struct Entry {
    qint64 day = 0;     // Julian day
    qint64 number = 0;  // rsvid; 0 none
    int who = -1;       // Reader::who of its patient and caller
    int drid = 0;
    int start = -1;     // minutes since midnight; -1 unreadable
    int end = -1;
    int ttno = 0;
    int status = 0;
    int nexttmin = 0;
    Mark mark = Mark::Open;
};

// The frames of one or more days, read together, answering which of them
// begin a booking and which frames make up the booking a first frame begins.
class Reader {
public:
    Reader() = default;
    explicit Reader(const QList<Frame>& frames);

    void add(const Frame& f);
    void add(Frame&& f);
    // A frame given as numbers. Frames added so are reached by index only
    // (isFirstAt, followingAt); isFirst and following take frames added as
    // Frame.
    void add(const Entry& e);
    // The number this reader gives a patient (for "XXXXXXXX" one caller: name
    // and telephone), for an Entry's who.
    int who(const QString& ptid, const QString& fname = {}, const QString& ftelno = {});
    // Room for n frames (a caller that knows how many it adds).
    void reserve(int n);

    // Whether f (one of the frames added) is the first frame of its booking.
    bool isFirst(const Frame& f) const;

    // The frames that continue first, in time order (first itself not
    // included): with a number, the other frames of its number (startf 0
    // aside); without one, the chain of frames that continue it, bounded by
    // its nexttmin.
    QList<Frame> following(const Frame& first) const;

    // The same for the frame added index-th (counted from 0): the indexes of
    // the frames that continue it, so that a caller holding its rows in the
    // order it added them finds each row at once.
    QList<int> followingAt(int index) const;

    // Whether the frame added index-th is the first frame of its booking.
    bool isFirstAt(int index) const;

private:
    // The booking a frame may belong to, at a time of day (minutes): doctor
    // or item, day, patient and caller, number; without a number also place
    // and status.
    struct Key {
        int who = 0;  // see Reader::who
        int drid = 0;
        qint64 day = 0;
        int ttno = 0;
        int status = 0;
        qint64 number = 0;
        int time = -1;
        bool operator==(const Key& o) const
        {
            return who == o.who && drid == o.drid && day == o.day && ttno == o.ttno && status == o.status
                   && number == o.number && time == o.time;
        }
        friend size_t qHash(const Key& k, size_t seed = 0)
        {
            return qHashMulti(seed, k.who, k.drid, k.day, k.ttno, k.status, k.number, k.time);
        }
    };
    // The key of the frame added i-th, at a time of day.
    Key keyAt(int i, int time) const;
    Entry entryOf(const Frame& f);
    QHash<QString, int> m_who;         // patient and caller -> its number + 1
    // Which booking each frame belongs to, worked out once all are added.
    void resolve() const;
    int indexOf(const Frame& f) const;
    // Frames by key, each key's frames chained through next (-1 ends),
    // so that adding a frame allocates nothing per key.
    struct Chain {
        QHash<Key, int> head;
        QList<int> next;
        void add(const Key& k, int i);
        int first(const Key& k) const { return head.value(k, -1); }
    };
    // Frames by their key at their start, built for the first m_byStartBuilt
    // frames when indexOf asks.
    mutable Chain m_byStart;
    mutable int m_byStartBuilt = 0;
    QList<Entry> m_entries;            // every frame added
    QList<Frame> m_frames;             // the frames added as Frame, as given
    mutable bool m_resolved = false;
    mutable QList<int> m_firstOf;      // index of the booking's first frame; -1 in no booking
    mutable QList<int> m_memberAt;     // members of first frame i: m_members[m_memberAt[i] .. m_memberAt[i + 1])
    mutable QList<int> m_members;      // in time order
};

// SQL condition that the RESERV row of alias r is a first frame, the same
// reading in SQL. scope, when given, builds a condition on a RESERV alias that
// holds every frame of the days in question (the frames of other days are
// then not read to decide); its values go to params, in the order the
// condition's placeholders stand. Times are compared as stored "hh:mm".
using Scope = std::function<QString(const QString& alias, QVariantList& params)>;
QString firstFrameSql(const QString& r, QVariantList& params, const Scope& scope = {});

}  // namespace bookingframes
