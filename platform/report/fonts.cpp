#include "platform/report/fonts.h"

#include <QFont>
#include <QStringList>
#include <mutex>

namespace report {

void installFontSubstitutions()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The first installed font of each list is used; the others stand in where the
        // IPA fonts are missing, and draw the characters the IPA fonts lack (𠮷): the
        // Noto CJK JP faces have every character a name can hold.
        const QStringList gothic{"IPAGothic", "IPAexGothic", "Noto Sans Mono CJK JP", "Noto Sans CJK JP"};
        const QStringList pgothic{"IPAPGothic", "IPAexGothic", "Noto Sans CJK JP"};
        const QStringList mincho{"IPAMincho", "IPAexMincho", "Noto Serif CJK JP"};
        const QStringList pmincho{"IPAPMincho", "IPAexMincho", "Noto Serif CJK JP"};
        const struct {
            const char* windowsName;
            const QStringList& installed;
        } map[] = {
            {"ＭＳ ゴシック", gothic},      {"MS ゴシック", gothic},   {"MS Gothic", gothic},
            {"ＭＳ Ｐゴシック", pgothic},    {"MS Pゴシック", pgothic}, {"MS PGothic", pgothic},
            {"ＭＳ ＵＩ Ｇｏｔｈｉｃ", pgothic}, {"MS UI Gothic", pgothic},
            {"HG丸ｺﾞｼｯｸM-PRO", pgothic},    {"HGMaruGothicMPRO", pgothic},
            {"ＭＳ 明朝", mincho},          {"MS 明朝", mincho},       {"MS Mincho", mincho},
            {"ＭＳ Ｐ明朝", pmincho},        {"MS P明朝", pmincho},     {"MS PMincho", pmincho},
            {"MS Serif", pmincho},
        };
        for (const auto& entry : map)
            QFont::insertSubstitutions(QString::fromUtf8(entry.windowsName), entry.installed);
    });
}

} // namespace report
