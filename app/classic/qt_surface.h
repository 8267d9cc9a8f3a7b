// The window surface over the Qt main window: GBK texts in and out, the real clipboard and event queue.
#pragma once

#include <QPointer>
#include <QString>

#include "app/common/qt_text.h"
#include "surface/window_surface.h"

class QPlainTextEdit;

namespace karvelo {

class MainWindow;

// What a multi-line box holds, with each line break as it was put in ("\r\n", "\n" or a lone "\r").
Text ReadPlainTextEdit(const QPlainTextEdit& box);
// Adds the text at the very end of the box, keeping each line break's bytes for reading back.
void AppendPlainTextEdit(QPlainTextEdit& box, const Text& text);

class QtSurface : public WindowSurface {
public:
    explicit QtSurface(MainWindow& window);

    Text ReadControlText(Control control) override;
    void SetControlText(Control control, const Text& text) override;
    void AppendControlText(Control control, const Text& text) override;
    void ClearCanvas(Control canvas) override;
    void WriteCanvas(Control canvas, const Text& text) override;
    void ShowMessage(const Text& text) override;
    bool SetClipboardText(const Text& text) override;
    void ProcessEvents() override;
    bool IsClosing() const override;

private:
    // Empty once the window is gone, so a late call touches no destroyed control.
    QPointer<MainWindow> window;
};

}  // namespace karvelo
