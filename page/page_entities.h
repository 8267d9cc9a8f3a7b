// HTML character references in GBK page text.
#pragma once

#include "base/types.h"

namespace karvelo {

// The text with its numeric references and the common named ones ("&amp;", "&nbsp;", "&hellip;" ...)
// replaced by their characters in GBK (GB18030 for what GBK lacks); a reference to a control
// character or a line break is dropped, an unknown one stays as written.
Text DecodeEntities(const Text& text);

}  // namespace karvelo
