// Text between the core and Qt: Chinese literals in the source, and GBK bytes to and from Qt text.
#pragma once

#include <QString>

#include "text/text.h"

namespace karvelo {

// A UTF-16 literal (u"…") as Qt text, so Chinese strings in the source need no conversion at run time.
inline QString U(const char16_t* text) { return QString::fromUtf16(text); }

// GBK bytes (and GB18030 sequences) to Qt text; a byte sequence neither defines becomes U+FFFD.
QString DecodeGbk(const Text& text);
// Qt text to GBK bytes; a character GBK cannot hold takes its GB18030 bytes, U+FFFD becomes '?'.
Text EncodeGbk(const QString& text);

}  // namespace karvelo
