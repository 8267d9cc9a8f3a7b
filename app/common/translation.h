// Qt's own texts in the user's language.
#pragma once

#include <QLocale>

class QCoreApplication;
class QTranslator;

namespace karvelo {

// Installs Qt's translation for the locale (the file dialog's and message boxes' buttons), from
// Qt's translations folder. Nothing when there is none for the locale: the texts stay English.
QTranslator* LoadQtTranslation(QCoreApplication& application, const QLocale& locale = QLocale());

}  // namespace karvelo
