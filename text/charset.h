// What a byte string is written in, and the one way each text that enters from outside is read:
// the UTF-8 check, the charset a page or header names, text files in UTF-8, UTF-16 or GBK, the
// control characters no site may slip into our lists, and the percent-encoding of request words.
#pragma once

#include <string>
#include <string_view>

#include "base/types.h"
#include "base/utf8.h"

namespace karvelo {

// The charset a Content-Type header names ("text/html; charset=UTF-8" gives "utf-8"), lower case;
// empty when it names none.
std::string CharsetFromContentType(std::string_view contentType);
// The charset the first <meta> tag in the page's first 64 KiB names, lower case; empty when none.
std::string CharsetFromMeta(std::string_view page);

// A text file read as UTF-8. encoding is "utf-8", "utf-16le", "utf-16be", "gbk" or "gb18030";
// when ok is false, problem says in a few words why the bytes are no text we can read.
// Why a text file was refused, for a front end to say in its own words.
enum class TextFileFault {
    None,
    Missing,     // nothing at the path
    NotAFile,    // a folder, a device, a FIFO
    TooLarge,    // over the read cap, or more than memory holds
    Unreadable,  // no permission, or the read failed
    NotText,     // binary data, or no encoding that fits
};

struct DecodedText {
    bool ok = false;
    std::string utf8;
    std::string encoding;
    std::string problem;
    TextFileFault fault = TextFileFault::None;
};

// UTF-8 with or without its byte-order mark, UTF-16 LE or BE with its mark, else GBK and GB18030.
// Bytes that are none of these (NUL bytes, or mostly sequences that no encoding forms) are refused.
DecodedText DecodeTextFile(std::string_view bytes);
// The same for a file. A directory, FIFO, device or unreadable path is refused without waiting on
// it; problem then starts with the path.
DecodedText ReadTextFile(const std::string& path);

// Without the characters that could steer a terminal or turn a line around: C0 controls other
// than tab, CR and LF; DEL; C1 controls (U+0080 to U+009F); the bidirectional embeddings,
// overrides and isolates (U+202A to U+202E, U+2066 to U+2069). Every text a site sends passes here.
std::string DropControlCharactersUtf8(std::string_view utf8);
// The same rule for GBK text, where the C1 and bidirectional controls are GB18030 four-byte
// sequences; double-byte characters are kept whole.
Text DropControlCharacters(const Text& text);

// Every byte as %XX with upper-case digits; nothing is left as it is.
std::string PercentEncodeAll(std::string_view bytes);

}  // namespace karvelo
