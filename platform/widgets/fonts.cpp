#include "platform/widgets/fonts.h"

#include <QFont>
#include <QStringList>

namespace widgets {

void installFontSubstitutions()
{
    struct Map {
        const char16_t* from;
        QStringList to;
    };
    const QStringList gothic{QStringLiteral("IPAGothic"), QStringLiteral("IPAexGothic"),
                             QStringLiteral("Noto Sans CJK JP")};
    const QStringList pgothic{QStringLiteral("IPAPGothic"), QStringLiteral("IPAexGothic"),
                              QStringLiteral("Noto Sans CJK JP")};
    const QStringList mincho{QStringLiteral("IPAMincho"), QStringLiteral("IPAexMincho"),
                             QStringLiteral("Noto Serif CJK JP")};
    const QStringList pmincho{QStringLiteral("IPAPMincho"), QStringLiteral("IPAexMincho"),
                              QStringLiteral("Noto Serif CJK JP")};
    // Each face stands under its Japanese and its English name, because a font request may carry
    // either spelling and the table is searched by name.
    const Map maps[] = {
        {u"ＭＳ ゴシック", gothic},      {u"MS Gothic", gothic},
        {u"ＭＳ Ｐゴシック", pgothic},   {u"MS PGothic", pgothic},
        {u"ＭＳ ＵＩ ゴシック", pgothic}, {u"MS UI Gothic", pgothic},
        {u"ＭＳ 明朝", mincho},          {u"MS Mincho", mincho},
        {u"ＭＳ Ｐ明朝", pmincho},       {u"MS PMincho", pmincho},
    };
    for (const Map& m : maps)
        QFont::insertSubstitutions(QString::fromUtf16(m.from), m.to);
}

} // namespace widgets
