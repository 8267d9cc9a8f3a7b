// Helpers shared by the fuzz targets: texts without NUL, a private data folder.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include "text/text.h"

namespace karvelo::fuzz {

// A text holds no NUL byte, so the fuzzer's NULs are dropped.
inline Text TakeText(FuzzedDataProvider& input, std::size_t maxLength = 4096)
{
    Text text = input.ConsumeRandomLengthString(maxLength);
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    return text;
}

inline Text RestAsText(FuzzedDataProvider& input)
{
    Text text = input.ConsumeRemainingBytesAsString();
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    return text;
}

// Points XDG_DATA_HOME at a fresh folder, removed at exit, so no target touches the user's cookie file.
inline const std::string& PrivateDataFolder()
{
    static const std::string folder = [] {
        char pattern[] = "/tmp/karvelo-fuzz-XXXXXX";
        const char* made = mkdtemp(pattern);
        std::string path = made ? made : "";
        if (!path.empty()) {
            setenv("XDG_DATA_HOME", path.c_str(), 1);
            static std::string removeAtExit;
            removeAtExit = path;
            std::atexit([] {
                std::error_code ignored;
                std::filesystem::remove_all(removeAtExit, ignored);
            });
        }
        return path;
    }();
    return folder;
}

}  // namespace karvelo::fuzz
