#pragma once
// Telling a desk that its save met another desk's change of the same thing.
//
// Every window whose save goes through db::RowWriter tells a collision the same
// way: one box after the roll-back that lists, for each collided field, day or
// date, the value the other desk stored and the value this desk typed, so the
// desk decides knowing both. The window keeps every typed value (the collided
// ones too): a second save then writes them knowingly. Until that save the
// other desk's value stays visible in the window as well (GfncCollidedTip on
// the field, or the window's own mark).

#include <QColor>
#include <QList>
#include <QPalette>
#include <QPointer>
#include <QString>

#include <utility>

class QWidget;

struct CollidedItem {
    QString name;          // what collided, as the window calls it: a field caption, a day, a date
    QString stored;        // the other desk's value, as the window would show it
    QString typed;         // this desk's value, as the window shows it
    bool deleted = false;  // the other desk deleted it (stored is then not shown)
};

// The catalogue message of the box: "%s" takes the list.
constexpr int kMsgCollidedBoth = 4982;

// One line per item ("・name：他の端末「stored」／この端末「typed」"), an empty
// value shown as "（空欄）"; past `shown` items the rest are counted in one
// line ("ほか3件"). Two values longer than kCollidedShownChars are shown from
// a little before the first character where they differ (GfncCollidedExcerpts),
// so that two long texts alike at the start still read apart.
QString GfncCollidedList(const QList<CollidedItem>& items, int shown = 8);

// The box: message kMsgCollidedBoth with the list. Call only after the save's
// transaction has ended. Returns what GfncDlg returns.
int GfncTellCollided(const QString& title, const QList<CollidedItem>& items, int shown = 8);

// How many characters of a value the list shows.
constexpr int kCollidedShownChars = 40;

// Two values as the list shows them: line breaks as "↵"; when either is
// longer than `width`, each cut to `width` characters starting a few
// characters before the first one where they differ, a cut end marked "…".
std::pair<QString, QString> GfncCollidedExcerpts(const QString& stored, const QString& typed,
                                                 int width = kCollidedShownChars);

// The look of a box whose value another desk saved differently: the same in
// every window.
QColor GfncCollidedColor();

// The marks of a window's collided boxes: the look and the tip
// (GfncCollidedTip) until the next save; clear() gives each box its own
// look and tip back.
class CollidedBoxMarks {
public:
    void mark(QWidget* box, const QString& tip);
    void clear();
    bool isMarked(const QWidget* box) const;

private:
    struct Old {
        QPointer<QWidget> box;
        QPalette palette;
        bool ownPalette = false;
        bool autoFill = false;
        QString tip;
    };
    QList<Old> m_old;
};

// The tip for a collided field until the next save: "他の端末で保存された値：「stored」".
QString GfncCollidedTip(const CollidedItem& item);
