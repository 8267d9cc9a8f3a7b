// Qt's translation for the user's locale.
#include "app/common/translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace karvelo {

// The translator is parented to the application, so it lives as long as the application. If no
// qtbase file for the locale loads, it is deleted at once and nothing is installed.
QTranslator* LoadQtTranslation(QCoreApplication& application, const QLocale& locale)
{
    auto* translator = new QTranslator(&application);
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return nullptr;
    }
    QCoreApplication::installTranslator(translator);
    return translator;
}

}  // namespace karvelo
