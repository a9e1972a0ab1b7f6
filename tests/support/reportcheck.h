#pragma once
// Whether a text of a paginated report prints whole: the page item holds the
// text itself, and laid out at the item's font in the item's rectangle (as the
// report is painted) it takes one line that fits the width, or, for an item
// that wraps, lines that all fit the rectangle.

#include "platform/report/document.h"
#include "platform/report/text.h"

#include <QGlyphRun>
#include <QList>
#include <QRawFont>
#include <QString>
#include <QTextLayout>

#include <algorithm>

namespace testsupport {

// A clinic name of 30 characters, the longest the clinics use.
inline QString thirtyCharacterClinicName()
{
    return QStringLiteral("医療法人社団さくら会みなとみらいさくら歯科クリニック駅前分院");
}

// Empty when the item prints text whole; else what is wrong.
inline QString pageItemPrintsWhole(const report::PageItem& item, const QString& text)
{
    if (item.text != text)
        return QStringLiteral("the item holds \"%1\"").arg(item.text);
    QTextLayout layout;
    const qreal width = item.wordWrap ? item.rect.width() : 1e7;
    const qreal height = report::layoutText(layout, item, item.text, width);
    if (layout.lineCount() < 1 || (!item.wordWrap && layout.lineCount() != 1))
        return QStringLiteral("%1 lines").arg(layout.lineCount());
    if (height > item.rect.height())
        return QStringLiteral("the lines need %1 twips in height at %2 pt, the item has %3")
            .arg(height)
            .arg(item.font.pointSizeF())
            .arg(item.rect.height());
    for (int i = 0; i < layout.lineCount(); ++i)
        if (layout.lineAt(i).naturalTextWidth() > item.rect.width())
            return QStringLiteral("line %1 needs %2 twips at %3 pt, the item is %4 wide")
                .arg(i + 1)
                .arg(layout.lineAt(i).naturalTextWidth())
                .arg(item.font.pointSizeF())
                .arg(item.rect.width());
    return {};
}

// Empty when every character of the item's text is drawn, as the report
// paints it, with a glyph of a font that has it, never with the box a font
// draws for a character it lacks; else what is missing.
inline QString pageItemMissingGlyphs(const report::PageItem& item)
{
    QTextLayout layout;
    report::layoutText(layout, item, item.text, item.wordWrap ? item.rect.width() : 1e7);
    int boxes = 0;
    QList<QRawFont> fonts;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        for (const quint32 glyph : run.glyphIndexes())
            boxes += glyph == 0 ? 1 : 0;
        fonts.append(run.rawFont());
    }
    QString lacking;
    for (const char32_t c : item.text.toUcs4()) {
        if (QChar::isSpace(c))
            continue;
        if (std::none_of(fonts.cbegin(), fonts.cend(), [c](const QRawFont& f) { return f.supportsCharacter(c); }))
            lacking += QString::fromUcs4(&c, 1);
    }
    if (boxes == 0 && lacking.isEmpty())
        return {};
    return QStringLiteral("\"%1\": %2 glyphs missing, no font drawn has \"%3\"").arg(item.text).arg(boxes).arg(lacking);
}

} // namespace testsupport
