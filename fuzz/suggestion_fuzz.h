// One suggestion source's answers, arbitrary bytes: read or refused with a reason, never a crash,
// and a refusal holds no keywords and quotes no raw control bytes.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "mine/sources.h"

namespace karvelo::fuzz {

inline int ReadSuggestionAnswer(const std::string& source, const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    static const char* const contentTypes[] = {"", "text/javascript; charset=gbk", "application/json; charset=utf-8",
                                               "text/html"};
    const std::string contentType = contentTypes[input.ConsumeIntegralInRange<int>(0, 3)];
    const std::string body = input.ConsumeRemainingBytesAsString();
    const SourceAnswer answer = ReadSuggestions(source, Bytes(body.begin(), body.end()), contentType);
    if (answer.readable != answer.problem.empty()) std::abort();
    if (!answer.readable && !answer.items.empty()) std::abort();
    for (char c : answer.problem)
        if (static_cast<unsigned char>(c) < 0x20) std::abort();
    return 0;
}

}  // namespace karvelo::fuzz
