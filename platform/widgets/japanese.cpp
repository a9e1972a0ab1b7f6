#include "platform/widgets/japanese.h"

#include "platform/report/fonts.h"
#include "platform/widgets/layout.h"

#include <QApplication>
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
    // One face for every window: the Gothic of the designed forms at their
    // default size, so that Latin and Japanese text on one line share it.
    // Controls that name their own size keep it.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::setFont(gothic(kDefaultPoints));
}

} // namespace widgets
