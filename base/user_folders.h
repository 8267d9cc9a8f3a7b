// The program's own folder, the user's folders as the desktop names them, and whether a folder takes new files.
#pragma once

#include "base/types.h"

namespace karvelo {

// The folder of the running executable, without a trailing '/'.
Text RunDirectory();

// $HOME, or the password database's entry when HOME is unset or empty; empty when neither names one.
Text HomeFolder();

// XDG_DOCUMENTS_DIR from $XDG_CONFIG_HOME/user-dirs.dirs (~/.config/user-dirs.dirs when that is unset),
// when it names a folder that exists; the home folder otherwise. No trailing '/'; empty without a home.
Text DocumentsFolder();

// Whether a new file can be created in the folder, found out by creating one and removing it again:
// the permission bits do not tell for root, read-only mounts or access lists.
bool FolderTakesNewFiles(const Text& folder);

// Folders a package manager owns (/usr, /bin, /sbin and below): nothing is written there at run
// time, not even by root, who could.
bool IsSystemFolder(const Text& folder);

}  // namespace karvelo
