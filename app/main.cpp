// Start-up and shutdown of the window program.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QStringList>

#include "app/classic/main_window.h"
#include "app/classic/qt_surface.h"
#include "app/common/translation.h"
#include "base/version.h"
#include "surface/window_surface.h"
#include "classic/harvest_run.h"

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

int signalPipe[2] = {-1, -1};

void OnEndSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT close the window as the user would, so the program ends through its usual path.
void CloseOnEndSignals(QWidget& window, QObject& owner)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &owner);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
        char byte;
        [[maybe_unused]] const ssize_t got = ::read(signalPipe[0], &byte, 1);
        window.close();
        // A help window or message box may still be open; leave their loops too.
        QCoreApplication::exit(0);
    });
    struct sigaction action = {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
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
    // Answered before anything needs a display, so it works in a terminal without one.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("karvelo %s\n", karvelo::KarveloVersion);
            return 0;
        }
    }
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
        karvelo::LoadQtTranslation(application);
        karvelo::MainWindow window;
        karvelo::InstallWindowSurface(&window.Surface());
        CloseOnEndSignals(window, application);
        window.show();
        window.activateWindow();
        status = application.exec();
        karvelo::InstallWindowSurface(nullptr);
    }
    karvelo::ReleaseHarvestState();
    return status;
}
