// The main window's menu bar: export of the lists, the mining workbench, help and the About box.
#pragma once

class QMenuBar;
class QWidget;

namespace karvelo {

class MainWindow;

// Puts a menu bar above the classic client area. The controls move into a client widget of the
// classic size at the top-left below the menu, so every position stays what it was; the window
// grows by the menu's height only.
QMenuBar* InstallMainMenu(MainWindow& window);

// The widget the classic controls sit in: the window's client area below its menu bar.
QWidget* ClientArea(MainWindow& window);

}  // namespace karvelo
