// Start-up and shutdown of the window program.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <QApplication>
#include <QStringList>

#include "app/main_window.h"
#include "app/window_surface.h"
#include "harvest/harvest_run.h"

namespace {

const char* const noDisplayLine =
    "karvelo: no display to open the window on (DISPLAY is not set or cannot be reached); "
    "karvelo-cli harvests without one.\n";

bool Set(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

// Qt aborts when its window system cannot start, so the common case is told apart beforehand.
bool DisplayNamed()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const bool windowSystem = !platform || !*platform || std::strncmp(platform, "xcb", 3) == 0 ||
                              std::strncmp(platform, "wayland", 7) == 0;
    return !windowSystem || Set("DISPLAY") || Set("WAYLAND_DISPLAY");
}

QStringList heldBack;

// A display that is named but cannot be reached ends in Qt's fatal error; say so plainly instead.
// Qt's own warnings are held back until the window system has started, and dropped if it fails.
void StartupMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtFatalMsg) {
        std::fputs(noDisplayLine, stderr);
        std::_Exit(1);
    }
    if (type != QtDebugMsg)
        heldBack.append(message);
}

void EnterProgramFolder()
{
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error)
        std::filesystem::current_path(program.parent_path(), error);
}

}  // namespace

int main(int argc, char** argv)
{
    if (!DisplayNamed()) {
        std::fputs(noDisplayLine, stderr);
        return 1;
    }
    EnterProgramFolder();
    karvelo::InitHarvestState();
    int status = 0;
    {
        QtMessageHandler previous = qInstallMessageHandler(StartupMessages);
        QApplication application(argc, argv);
        qInstallMessageHandler(previous);
        for (const QString& message : heldBack)
            std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        karvelo::MainWindow window;
        karvelo::InstallWindowSurface(&window.Surface());
        window.show();
        window.activateWindow();
        status = application.exec();
        karvelo::InstallWindowSurface(nullptr);
    }
    karvelo::ReleaseHarvestState();
    return status;
}
