// The window-surface contract, run against the Qt surface on a real main window offscreen.
#include <memory>

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QTimer>

#include "app/classic/canvas_widget.h"
#include "app/classic/main_window.h"
#include "app/classic/qt_surface.h"
#include "tests/surface/surface_contract.h"

namespace karvelo {
namespace {

// A main window with its surface; the contract holds the surface, so the window goes with it.
class WindowUnderTest : public WindowSurface {
public:
    // Shows the window as soon as it is built, so every contract case works on a window that is on
    // screen.
    WindowUnderTest() { window.show(); }

    // Each surface call goes straight to the window's own surface; this class only adds the record
    // of messages and the closing flag.
    Text ReadControlText(Control control) override { return window.Surface().ReadControlText(control); }
    void SetControlText(Control control, const Text& text) override { window.Surface().SetControlText(control, text); }
    void AppendControlText(Control control, const Text& text) override
    {
        window.Surface().AppendControlText(control, text);
    }
    void ClearCanvas(Control canvas) override { window.Surface().ClearCanvas(canvas); }
    void WriteCanvas(Control canvas, const Text& text) override { window.Surface().WriteCanvas(canvas, text); }
    void ShowMessage(const Text& text) override
    {
        // Plays the person who reads the box and presses OK.
        QTimer::singleShot(0, [this] {
            // The zero timer is queued before the call, because a modal box only returns once it
            // is closed; if no message box is the active modal widget when the timer fires,
            // nothing is recorded or pressed.
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                // The text is stored in GBK, the same encoding the contract's texts use, so the
                // contract compares it with what it asked to show.
                messages.push_back(EncodeGbk(box->text()));
                box->button(QMessageBox::Ok)->click();
            }
        });
        window.Surface().ShowMessage(text);
    }
    bool SetClipboardText(const Text& text) override { return window.Surface().SetClipboardText(text); }
    void ProcessEvents() override { window.Surface().ProcessEvents(); }
    bool IsClosing() const override { return window.IsClosing(); }

    // The window is a member, so it lives and dies with the surface object that the contract owns.
    MainWindow window;
    // The texts of the boxes shown so far, in order; shownMessages hands back a copy.
    std::vector<Text> messages;
};

// The static_cast is valid only because every surface the contract receives comes from make below.
WindowUnderTest& Under(WindowSurface& surface) { return static_cast<WindowUnderTest&>(surface); }

SurfaceContractCase QtCase()
{
    SurfaceContractCase contract;
    contract.name = "Qt";
    contract.make = [] { return std::make_unique<WindowUnderTest>(); };
    contract.queueInput = [](WindowSurface& surface, std::function<void()> action) {
        // Queued on the window, the action runs later from the event loop, as input from a person
        // would, rather than inside the caller.
        QMetaObject::invokeMethod(&Under(surface).window, std::move(action), Qt::QueuedConnection);
    };
    contract.canvasText = [](WindowSurface& surface, Control canvas) {
        return EncodeGbk(static_cast<CanvasWidget*>(Under(surface).window.ControlWidget(canvas))->Shown());
    };
    contract.shownMessages = [](WindowSurface& surface) { return Under(surface).messages; };
    contract.clipboardText = [](WindowSurface&) { return EncodeGbk(QGuiApplication::clipboard()->text()); };
    contract.closeWindow = [](WindowSurface& surface) { Under(surface).window.close(); };
    contract.moveCaretToStart = [](WindowSurface& surface, Control control) {
        auto* box = qobject_cast<QPlainTextEdit*>(Under(surface).window.ControlWidget(control));
        QTextCursor caret = box->textCursor();
        // The anchor stays at 1 and the caret moves to 0: for "abc", the caret sits before "a"
        // with "a" selected.
        caret.setPosition(1);
        caret.setPosition(0, QTextCursor::KeepAnchor);
        box->setTextCursor(caret);
    };
    return contract;
}

// One instance, named "Qt" through SurfaceContractName.
INSTANTIATE_TEST_SUITE_P(Surface, SurfaceContract, testing::Values(QtCase()), SurfaceContractName);

}  // namespace
}  // namespace karvelo

int main(int argc, char** argv)
{
    // The platform is chosen when QApplication is built, so offscreen must be set before that,
    // unless the caller has already picked a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // QApplication has already removed the Qt options it knows from argc and argv, so gtest parses
    // only what is left.
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
