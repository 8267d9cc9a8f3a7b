// GBK bytes to and from Qt text.
#include "app/common/qt_text.h"

#include <string>

#include <QByteArray>

#include "text/gbk.h"

namespace karvelo {

QString DecodeGbk(const Text& text)
{
    const std::string utf8 = GbkToUtf8(GbkText{text});
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

Text EncodeGbk(const QString& text)
{
    QString clean = text;
    // Text never holds NUL, and a no-break space reads as the blank it looks like.
    clean.remove(QChar(0));
    clean.replace(QChar(QChar::Nbsp), QLatin1Char(' '));
    const QByteArray utf8 = clean.toUtf8();
    return Utf8ToGbk(std::string_view(utf8.constData(), std::size_t(utf8.size()))).bytes;
}

}  // namespace karvelo
