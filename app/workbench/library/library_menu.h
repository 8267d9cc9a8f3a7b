// The workbench's menus: 文件 (a new library, another library, one opened before) and 帮助.
#pragma once

class QMenuBar;

namespace karvelo {

class WorkbenchWindow;

// The menu bar, owned by the window; a library that cannot be opened is named in a message and the
// one open before stays open.
QMenuBar* BuildLibraryMenu(WorkbenchWindow& window);

}  // namespace karvelo
