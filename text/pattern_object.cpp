// One regular expression run over one text, and the blank-line cleanup of the word list.
#include "text/pattern_object.h"

namespace karvelo {

bool PatternObject::Search(const Text& pattern, const Text& subject, bool caseSensitive, bool multiline, bool global)
{
    // Copy first: the caller may pass texts that this object hands out.
    Text newSubject = subject;
    RegexEngine fresh;
    fresh.ignoreCase = !caseSensitive;
    fresh.multiline = multiline;
    fresh.global = global;
    fresh.pattern = pattern;
    engine = std::move(fresh);
    matches = engine->Execute(newSubject);
    this->subject = std::move(newSubject);
    return matches.has_value();
}

Text PatternObject::PatternText() const
{
    return engine ? engine->pattern : Text{};
}

Text PatternObject::ReplaceMatches(const Text& replacement)
{
    if (!engine) {
        return {};
    }
    return engine->Replace(subject, replacement).value_or(Text{});
}

int PatternObject::MatchCount() const
{
    return matches ? matches->Count() : 0;
}

Text PatternObject::MatchText(int index, int* position) const
{
    const RegexMatch* match = matches ? matches->Item(index - 1) : nullptr;
    if (position) {
        *position = match ? static_cast<int>(match->byteOffset) : -1;
    }
    return match ? match->value : Text{};
}

Text PatternObject::SubmatchText(int matchIndex, int groupIndex, int* position) const
{
    const RegexMatch* match = matches ? matches->Item(matchIndex - 1) : nullptr;
    const bool inRange = match && groupIndex >= 1 && static_cast<std::size_t>(groupIndex) <= match->subMatches.size();
    if (!inRange) {
        if (position) {
            *position = -1;
        }
        return {};
    }
    const auto group = static_cast<std::size_t>(groupIndex - 1);
    if (position) {
        const std::optional<std::size_t>& offset = match->subMatchOffsets[group];
        *position = offset ? static_cast<int>(*offset) : -1;
    }
    return match->subMatches[group];
}

int PatternObject::SubmatchCount() const
{
    const RegexMatch* first = matches ? matches->Item(0) : nullptr;
    return first ? static_cast<int>(first->subMatches.size()) : 0;
}

namespace {

// Whether some line feed reaches a carriage return over whitespace alone, that is, whether the
// blank-line pattern would match at all.
bool HasBlankLine(const Text& text)
{
    std::size_t p = text.find('\n');
    while (p != Text::npos) {
        std::size_t runEnd = p + 1;
        while (runEnd < text.size() && IsAsciiBlank(text[runEnd])) {
            if (text[runEnd] == '\r') {
                return true;
            }
            ++runEnd;
        }
        p = text.find('\n', runEnd);
    }
    return false;
}

}  // namespace

Text detail::RemoveBlankLinesByScan(const Text& text)
{
    // Each match runs from a line feed through the last carriage return of the blank run after it.
    Text kept;
    kept.reserve(text.size());
    std::size_t p = 0;
    while (p < text.size()) {
        if (text[p] != '\n') {
            kept.push_back(text[p++]);
            continue;
        }
        std::size_t runEnd = p + 1;
        std::size_t lastReturn = Text::npos;
        while (runEnd < text.size() && IsAsciiBlank(text[runEnd])) {
            if (text[runEnd] == '\r') {
                lastReturn = runEnd;
            }
            ++runEnd;
        }
        if (lastReturn != Text::npos) {
            p = lastReturn + 1;
        } else {
            // No line feed in this run can reach a carriage return either.
            kept.append(text, p, runEnd - p);
            p = runEnd;
        }
    }
    return kept;
}

Text RemoveBlankLines(Text& text)
{
    PatternObject pattern;
    if (TextLeft(text, 2) == "\r\n") {
        text = TextRight(text, TextLength(text) - 2);
    }
    if (TextRight(text, 2) == "\r\n") {
        text = TextLeft(text, TextLength(text) - 2);
    }
    // The word list is rewritten after every item and seldom holds a blank line; one pass that
    // finds none spares a regex run over the whole list.
    if (!HasBlankLine(text)) {
        return text;
    }
    // From a line feed through the last carriage return reachable over whitespace alone:
    // every empty or all-blank line goes, together with one of its line breaks.
    const bool searched = pattern.Search("\\n\\s*\\r", text);
    std::size_t matchedBytes = 0;
    for (int i = 1; i <= pattern.MatchCount(); ++i) {
        matchedBytes += pattern.MatchText(i).size();
    }
    Text cleaned = pattern.ReplaceMatches({});
    // Long runs of blank lines can exceed the engine's limits; an empty result would then
    // wipe the word list, so the same removal is done by hand.
    if (!searched || cleaned.size() != text.size() - matchedBytes) {
        return detail::RemoveBlankLinesByScan(text);
    }
    return cleaned;
}

}  // namespace karvelo
