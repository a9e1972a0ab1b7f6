/*
 * Words the values of a save collision for the user and marks the boxes concerned. Each item's two
 * values are first cut to comparable excerpts, then set into one line, and the lines go either
 * into a joined text or into the message box. The box marks work apart from that text: the first
 * mark saves a box's look, and clearing restores it and forgets the box.
 */
#include "common/collision.h"

#include "common/mdlCOM.h"
#include "platform/text/characters.h"

#include <QStringList>
#include <QWidget>

#include <tuple>
#include <utility>

namespace {

QString shownValue(const QString& v)
{
    return v.isEmpty() ? QStringLiteral("（空欄）") : QStringLiteral("「%1」").arg(v);
}

QString otherDesk(const CollidedItem& item)
{
    return item.deleted ? QStringLiteral("他の端末で削除") : QStringLiteral("他の端末") + shownValue(item.stored);
}

// The lines of GfncCollidedList.
QStringList collidedLines(const QList<CollidedItem>& items, int shown)
{
    QStringList lines;
    // With shown at 8, eight items give eight lines, while nine give seven and a count of 2. With
    // shown at 1, one item is still listed, so the count makes a second line.
    const int n = int(items.size());
    // A count line replaces one item only when it saves a line.
    const int listed = n > shown ? qMax(1, shown - 1) : n;
    for (int i = 0; i < listed; ++i) {
        CollidedItem it = items.at(i);
        std::tie(it.stored, it.typed) = GfncCollidedExcerpts(it.stored, it.typed);
        // The three values are filled in by one arg call, so a "%1" inside a typed text is not
        // taken for a placeholder.
        lines << QStringLiteral("・%1：%2／この端末%3").arg(it.name, otherDesk(it), shownValue(it.typed));
    }
    if (listed < n)
        lines << QStringLiteral("ほか%1件").arg(n - listed);
    return lines;
}

} // namespace

QString GfncCollidedList(const QList<CollidedItem>& items, int shown)
{
    return collidedLines(items, shown).join(QLatin1Char('\n'));
}

int GfncTellCollided(const QString& title, const QList<CollidedItem>& items, int shown)
{
    // One line an item: a box puts each on one line (GfncDlg).
    return GfncDlg(title, kMsgCollidedBoth, {collidedLines(items, shown)});
}

QString GfncCollidedTip(const CollidedItem& item)
{
    if (item.deleted)
        return QStringLiteral("他の端末で削除されています");
    return QStringLiteral("他の端末で保存された値：%1").arg(shownValue(item.stored));
}

std::pair<QString, QString> GfncCollidedExcerpts(const QString& stored, const QString& typed, int width)
{
    QString a = stored;
    QString b = typed;
    a.replace(QLatin1Char('\n'), QStringLiteral("↵"));
    b.replace(QLatin1Char('\n'), QStringLiteral("↵"));
    // At least 8 keeps the lead below at 2 or more, so a value that ends where the other goes on
    // still shows its last characters.
    width = qMax(width, 8);
    // Counted and cut by characters as a reader sees them (𠮷 is one).
    auto characters = [](const QString& v) {
        QStringList out;
        qsizetype at = 0;
        for (const qsizetype end : text::characterEnds(v)) {
            out << v.mid(at, end - at);
            at = end;
        }
        return out;
    };
    const QStringList ca = characters(a);
    const QStringList cb = characters(b);
    if (ca.size() <= width && cb.size() <= width)
        return {a, b};
    qsizetype same = 0;
    while (same < ca.size() && same < cb.size() && ca.at(same) == cb.at(same))
        ++same;
    // A few characters of what both share lead to the difference.
    const qsizetype lead = qMin<qsizetype>(width / 4, 10);
    // Both values are cut from the same place. With width 40 and the first 50 characters alike,
    // the lead is 10 and both start at character 40, marked "…" in front.
    const qsizetype from = same > lead ? same - lead : 0;
    auto cut = [from, width](const QStringList& v) {
        QString out = v.mid(from, width).join(QString());
        if (from > 0)
            out.prepend(QStringLiteral("…"));
        if (from + width < v.size())
            out += QStringLiteral("…");
        return out;
    };
    return {cut(ca), cut(cb)};
}

QColor GfncCollidedColor()
{
    return QColor(0xFF, 0xD0, 0x98);
}

void CollidedBoxMarks::mark(QWidget* box, const QString& tip)
{
    if (!box)
        return;
    // Saved on the first mark only: a second mark would otherwise store the collision colour as
    // the box's own look.
    if (!isMarked(box))
        m_old << Old{box, box->palette(), box->testAttribute(Qt::WA_SetPalette), box->autoFillBackground(),
                     box->toolTip()};
    QPalette pal = box->palette();
    for (QPalette::ColorRole role : {QPalette::Base, QPalette::Button, QPalette::Window})
        pal.setColor(role, GfncCollidedColor());
    box->setPalette(pal);
    box->setAutoFillBackground(true);
    box->setToolTip(tip);
}

void CollidedBoxMarks::clear()
{
    for (const Old& old : std::as_const(m_old)) {
        // The guarded pointer turns null when the box is destroyed, so a mark may outlive its box.
        if (!old.box)
            continue;
        // A box without a look of its own gets the window's look back.
        old.box->setPalette(old.ownPalette ? old.palette : QPalette());
        // Comes after setPalette, which changes this attribute itself.
        if (!old.ownPalette)
            old.box->setAttribute(Qt::WA_SetPalette, false);
        old.box->setAutoFillBackground(old.autoFill);
        old.box->setToolTip(old.tip);
    }
    m_old.clear();
}

bool CollidedBoxMarks::isMarked(const QWidget* box) const
{
    for (const Old& old : m_old)
        if (old.box == box)
            return true;
    return false;
}
