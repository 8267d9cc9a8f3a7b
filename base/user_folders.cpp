// The program's own folder, the user's folders as the desktop names them, and whether a folder takes new files.
#include "base/user_folders.h"

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace karvelo {

namespace {

// Follows the /proc/self/exe link. The result is empty when the link cannot be read, or when it
// fills the whole buffer: readlink adds no NUL, and a full buffer may mean the path was cut short.
Text ReadRunDirectory()
{
    std::string buffer(PATH_MAX, '\0');
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) {
        return {};
    }
    buffer.resize(static_cast<std::size_t>(length));
    // The folder is everything before the last '/': "/opt/k/karvelo" gives "/opt/k", and an
    // executable right in "/" gives the empty text.
    const std::size_t slash = buffer.rfind('/');
    return slash == std::string::npos ? Text{} : buffer.substr(0, slash);
}

Text Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? Text(value) : Text();
}

bool IsFolder(const Text& path)
{
    struct stat info {};
    // stat follows symbolic links, so a link to a folder counts as a folder.
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

Text WithoutTrailingSlashes(Text path)
{
    // A lone "/" is kept so the root stays named; "/home/u//" becomes "/home/u".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// One value of the user-dirs file: "$HOME/rest" or "/absolute", in double quotes, with backslash
// escapes as xdg-user-dirs-update writes them. Anything else is not a folder the file may name.
Text FolderFromValue(const std::string& value, const Text& home)
{
    if (value.size() < 2 || value.front() != '"')
        return {};
    std::string path;
    std::size_t i = 1;
    // A backslash takes the next byte as it is, so \" does not end the value. The loop stops at
    // the first unescaped quote, and anything after that quote is ignored.
    for (; i < value.size() && value[i] != '"'; ++i) {
        if (value[i] == '\\' && i + 1 < value.size())
            ++i;
        path.push_back(value[i]);
    }
    // With no closing quote the value is refused.
    if (i >= value.size())
        return {};
    if (path == "$HOME" || path.rfind("$HOME/", 0) == 0)
        return home.empty() ? Text() : WithoutTrailingSlashes(home + path.substr(5));
    if (!path.empty() && path.front() == '/')
        return WithoutTrailingSlashes(path);
    return {};
}

// The last XDG_DOCUMENTS_DIR line wins, as when a shell reads the file.
Text DocumentsFromUserDirs(const Text& file, const Text& home)
{
    std::ifstream in(file);
    std::string line;
    Text found;
    const std::string key = "XDG_DOCUMENTS_DIR";
    while (std::getline(in, line)) {
        std::size_t at = line.find_first_not_of(" \t");
        // Leading blanks and '#' comment lines are skipped. After the key only blanks may come
        // before '=', so XDG_DOCUMENTS_DIRX does not match.
        if (at == std::string::npos || line[at] == '#' || line.compare(at, key.size(), key) != 0)
            continue;
        at = line.find_first_not_of(" \t", at + key.size());
        if (at == std::string::npos || line[at] != '=')
            continue;
        at = line.find_first_not_of(" \t", at + 1);
        if (at == std::string::npos)
            continue;
        // Each matching line overwrites the earlier result, even when its value is refused and
        // gives the empty text.
        found = FolderFromValue(line.substr(at), home);
    }
    return found;
}

}  // namespace

Text RunDirectory()
{
    // Read once, on the first call; later calls return copies of that first result.
    static const Text directory = ReadRunDirectory();
    return directory;
}

Text HomeFolder()
{
    Text home = Environment("HOME");
    if (home.empty()) {
        std::string buffer(16384, '\0');
        struct passwd entry {};
        struct passwd* result = nullptr;
        // The entry must fit the 16384-byte buffer. Otherwise getpwuid_r fails and home stays
        // empty.
        if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir)
            home = result->pw_dir;
    }
    return home.empty() ? Text() : WithoutTrailingSlashes(home);
}

Text DocumentsFolder()
{
    // The string work here may throw; any std::exception gives the empty text.
    try {
        const Text home = HomeFolder();
        Text config = Environment("XDG_CONFIG_HOME");
        // A relative XDG_CONFIG_HOME is to be ignored.
        if (config.empty() || config.front() != '/')
            config = home.empty() ? Text() : home + "/.config";
        if (!config.empty()) {
            const Text documents = DocumentsFromUserDirs(config + "/user-dirs.dirs", home);
            // The named folder is used only when it exists. Otherwise the home folder is returned,
            // which may itself be empty.
            if (IsFolder(documents))
                return documents;
        }
        return home;
    } catch (const std::exception&) {
        return {};
    }
}

bool FolderTakesNewFiles(const Text& folder)
{
    if (folder.empty())
        return false;
    try {
        // For "/" the prefix is dropped so the name does not start with "//". mkostemp replaces
        // the XXXXXX and creates the file, failing rather than opening one that is already there.
        std::string probe = (folder == "/" ? Text() : folder) + "/.karvelo-probe.XXXXXX";
        const int fd = mkostemp(probe.data(), O_CLOEXEC);
        if (fd < 0)
            return false;
        close(fd);
        // The probe is removed at once, so a successful check leaves nothing in the folder.
        unlink(probe.c_str());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool IsSystemFolder(const Text& folder)
{
    for (const Text root : {"/usr", "/bin", "/sbin"}) {
        // The compared prefix ends in '/', so "/usr/share" matches and "/usrlocal" does not. The
        // text is compared as given, with no links or relative parts resolved.
        if (folder == root || folder.rfind(root + "/", 0) == 0)
            return true;
    }
    return false;
}

}  // namespace karvelo
