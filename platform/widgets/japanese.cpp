#include "platform/widgets/japanese.h"

#include "platform/report/fonts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace widgets {

void installJapaneseInterface()
{
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    // Without the translation package the dialogs stay in English.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
    report::installFontSubstitutions();
}

} // namespace widgets
