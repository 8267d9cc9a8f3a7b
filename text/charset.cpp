// Charsets of pages and files, the control-character rule and the percent-encoder.
#include "text/charset.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/file_read.h"
#include "text/gbk.h"

namespace karvelo {

namespace {


bool IsAsciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The value of a charset parameter or attribute in text that is already lower-cased.
std::string CharsetIn(std::string_view lower)
{
    const std::size_t at = lower.find("charset");
    if (at == std::string_view::npos) return {};
    std::size_t p = at + 7;
    while (p < lower.size() && IsAsciiBlank(lower[p])) ++p;
    if (p >= lower.size() || lower[p] != '=') return {};
    ++p;
    while (p < lower.size() && (IsAsciiBlank(lower[p]) || lower[p] == '"' || lower[p] == '\'')) ++p;
    std::size_t end = p;
    while (end < lower.size() && (IsAsciiAlnum(lower[end]) || lower[end] == '-' || lower[end] == '_')) ++end;
    return std::string(lower.substr(p, end - p));
}

// The length of the well-formed UTF-8 sequence at bytes[at], or 0 when none starts there.
std::size_t Utf8Length(std::string_view bytes, std::size_t at)
{
    const Utf8Char c = DecodeUtf8Char(bytes, at);
    return c.valid ? c.length : 0;
}

const char ReplacementCharacter[] = "\xEF\xBF\xBD";

// C0 controls that turn up in real text files (tab, line breaks, form feed, vertical tab) are no
// sign of binary data; the others are.
bool IsStrayControl(unsigned char byte)
{
    return (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r' && byte != '\f' && byte != '\v') ||
           byte == 0x7F;
}

// Text that has more than one bad character in twenty is taken for binary data: a stray byte in a
// real list passes, random bytes (a quarter of them bad) do not.
bool MostlyBad(std::size_t bad, std::size_t characters) { return bad > 0 && bad * 20 > characters; }

const char NotText[] = "is no text in UTF-8, GBK or UTF-16";

DecodedText Refused(std::string problem, TextFileFault fault = TextFileFault::NotText)
{
    DecodedText result;
    result.problem = std::move(problem);
    result.fault = fault;
    return result;
}

// What kept a file from being read, told by what is at the path now.
TextFileFault ReadFault(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return errno == ENOENT || errno == ENOTDIR ? TextFileFault::Missing : TextFileFault::Unreadable;
    if (!S_ISREG(info.st_mode)) return TextFileFault::NotAFile;
    if (static_cast<std::uint64_t>(info.st_size) > MaxWholeFileBytes) return TextFileFault::TooLarge;
    return TextFileFault::Unreadable;
}

DecodedText Decoded(std::string utf8, const char* encoding)
{
    DecodedText result;
    result.ok = true;
    result.utf8 = std::move(utf8);
    result.encoding = encoding;
    return result;
}

DecodedText DecodeUtf16(std::string_view bytes, bool bigEndian)
{
    std::string utf8;
    utf8.reserve(bytes.size() * 3 / 2);
    std::size_t characters = 0, bad = 0;
    const auto unitAt = [&](std::size_t i) -> std::uint32_t {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? (first << 8 | second) : (second << 8 | first);
    };
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        ++characters;
        if (i + 1 >= bytes.size()) {  // half a code unit at the end
            ++bad;
            utf8 += ReplacementCharacter;
            break;
        }
        std::uint32_t code = unitAt(i);
        if (code >= 0xD800 && code <= 0xDBFF && i + 3 < bytes.size() && unitAt(i + 2) >= 0xDC00 &&
            unitAt(i + 2) <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (unitAt(i + 2) - 0xDC00);
            i += 2;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            ++bad;
            utf8 += ReplacementCharacter;
            continue;
        }
        if (code == 0) return Refused("holds NUL characters, so it " + std::string(NotText));
        if (code < 0x80 && IsStrayControl(static_cast<unsigned char>(code))) ++bad;
        AppendUtf8(utf8, code);
    }
    if (MostlyBad(bad, characters)) return Refused(NotText);
    return Decoded(std::move(utf8), bigEndian ? "utf-16be" : "utf-16le");
}

// UTF-8 that may hold a few ill-formed bytes (each becomes U+FFFD); refused when most are.
DecodedText DecodeUtf8(std::string_view bytes)
{
    std::string utf8;
    utf8.reserve(bytes.size());
    std::size_t characters = 0, bad = 0;
    for (std::size_t i = 0; i < bytes.size(); ++characters) {
        const std::size_t length = Utf8Length(bytes, i);
        if (length == 0) {
            ++bad;
            utf8 += ReplacementCharacter;
            ++i;
            continue;
        }
        if (length == 1 && IsStrayControl(static_cast<unsigned char>(bytes[i]))) ++bad;
        utf8.append(bytes.substr(i, length));
        i += length;
    }
    if (MostlyBad(bad, characters)) return Refused(NotText);
    return Decoded(std::move(utf8), "utf-8");
}

// GBK with GB18030's four-byte sequences; a byte that starts no character counts as bad and is left
// for the converter to replace.
DecodedText DecodeGbk(std::string_view bytes)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    std::size_t characters = 0, bad = 0;
    bool fourByte = false;
    for (std::size_t i = 0; i < bytes.size(); ++characters) {
        const unsigned char lead = byte(i);
        if (lead < 0x80) {
            if (IsStrayControl(lead)) ++bad;
            ++i;
            continue;
        }
        const std::size_t left = bytes.size() - i;
        if (lead >= 0x81 && lead <= 0xFE && left >= 2) {
            const unsigned char trail = byte(i + 1);
            if ((trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFE)) {
                i += 2;
                continue;
            }
            if (trail >= 0x30 && trail <= 0x39 && left >= 4 && byte(i + 2) >= 0x81 && byte(i + 2) <= 0xFE &&
                byte(i + 3) >= 0x30 && byte(i + 3) <= 0x39) {
                fourByte = true;
                i += 4;
                continue;
            }
        }
        ++bad;
        ++i;
    }
    if (MostlyBad(bad, characters)) return Refused(NotText);
    return Decoded(GbkToUtf8(GbkText{std::string(bytes)}), fourByte ? "gb18030" : "gbk");
}

// The GB18030 bytes of the C1 and bidirectional controls: GBK holds none of them, so a page in
// either charset can carry them only in this form.
const std::vector<std::string>& GbkControlSequences()
{
    static const std::vector<std::string> sequences = [] {
        std::vector<std::string> found;
        std::string utf8;
        for (std::uint32_t code = 0x80; code <= 0x9F; ++code) AppendUtf8(utf8, code);
        for (std::uint32_t code = 0x202A; code <= 0x202E; ++code) AppendUtf8(utf8, code);
        for (std::uint32_t code = 0x2066; code <= 0x2069; ++code) AppendUtf8(utf8, code);
        for (std::size_t i = 0; i < utf8.size();) {
            const std::size_t length = Utf8Length(utf8, i);
            found.push_back(Utf8ToGbk(utf8.substr(i, length)).bytes);
            i += length;
        }
        return found;
    }();
    return sequences;
}

bool IsGbkControlSequence(std::string_view sequence)
{
    for (const std::string& control : GbkControlSequences())
        if (sequence == control) return true;
    return false;
}

}  // namespace

std::string CharsetFromContentType(std::string_view contentType)
{
    return CharsetIn(AsciiLower(std::string(contentType)));
}

std::string CharsetFromMeta(std::string_view page)
{
    const std::string lower = AsciiLower(std::string(page.substr(0, 64 * 1024)));
    for (std::size_t meta = lower.find("<meta"); meta != std::string::npos; meta = lower.find("<meta", meta + 5)) {
        const std::size_t end = lower.find('>', meta);
        if (end == std::string::npos) break;
        std::string charset = CharsetIn(std::string_view(lower).substr(meta, end - meta));
        if (!charset.empty()) return charset;
    }
    return {};
}

DecodedText DecodeTextFile(std::string_view bytes)
{
    if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE") return DecodeUtf16(bytes.substr(2), false);
    if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF") return DecodeUtf16(bytes.substr(2), true);
    if (bytes.find('\0') != std::string_view::npos)
        return Refused("holds NUL bytes, so it " + std::string(NotText) +
                       " (a UTF-16 file needs its byte-order mark)");
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") return DecodeUtf8(bytes.substr(3));
    // Chinese GBK text almost never reads as UTF-8 throughout, so UTF-8 is tried first.
    if (IsValidUtf8(bytes)) return DecodeUtf8(bytes);
    return DecodeGbk(bytes);
}

DecodedText ReadTextFile(const std::string& path)
{
    std::string bytes;
    std::string problem;
    if (!ReadWholeFile(path, bytes, problem)) return Refused(problem, ReadFault(path));
    DecodedText decoded = DecodeTextFile(bytes);
    if (!decoded.ok) decoded.problem = (path.empty() ? std::string("the empty path") : path) + " " + decoded.problem;
    return decoded;
}

std::string DropControlCharactersUtf8(std::string_view utf8)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = byte(i);
        if (c < 0x80) {
            // Line breaks stay: an answer captured across lines keeps its lines.
            if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F) continue;
        } else if (c == 0xC2 && i + 1 < utf8.size() && byte(i + 1) >= 0x80 && byte(i + 1) <= 0x9F) {
            ++i;
            continue;
        } else if (c == 0xE2 && i + 2 < utf8.size() &&
                   ((byte(i + 1) == 0x80 && byte(i + 2) >= 0xAA && byte(i + 2) <= 0xAE) ||
                    (byte(i + 1) == 0x81 && byte(i + 2) >= 0xA6 && byte(i + 2) <= 0xA9))) {
            i += 2;
            continue;
        }
        out += utf8[i];
    }
    return out;
}

Text DropControlCharacters(const Text& text)
{
    Text out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // 0x80 (the euro as GBK writes it) and 0xFF start no double-byte character, so they take no
        // byte with them: pairing would misread every sequence that follows.
        if (byte >= 0x81 && byte <= 0xFE) {
            const auto at = [&](std::size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0; };
            const auto isLead = [](unsigned char c) { return c >= 0x81 && c <= 0xFE; };
            const auto isDigit = [](unsigned char c) { return c >= 0x30 && c <= 0x39; };
            // A four-byte sequence is kept or dropped whole: its second half may look like the start
            // of a control's sequence together with the next character.
            if (isDigit(at(i + 1)) && isLead(at(i + 2)) && isDigit(at(i + 3))) {
                const std::string_view sequence(text.data() + i, 4);
                if (!IsGbkControlSequence(sequence)) out.append(sequence);
                i += 3;
                continue;
            }
            out += text[i];
            // A byte that is no trail byte (a control among them) stands on its own after a stray
            // lead byte, and is judged like any other.
            const unsigned char next = at(i + 1);
            if (next >= 0x40 && next <= 0xFE && next != 0x7F) out += text[++i];
            continue;
        }
        // Line breaks stay: an answer captured across lines keeps its lines, as the lists show it.
        if ((byte < 0x20 && byte != '\t' && byte != '\r' && byte != '\n') || byte == 0x7F) continue;
        out += text[i];
    }
    return out;
}

std::string PercentEncodeAll(std::string_view bytes)
{
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        encoded += '%';
        encoded += hexDigits[byte >> 4];
        encoded += hexDigits[byte & 0x0F];
    }
    return encoded;
}

}  // namespace karvelo
