// The operations through which the harvest reaches the window, whatever draws it.
#pragma once

#include "text/text.h"

namespace karvelo {

// Controls by their layout names. MainWindow takes SetControlText as its title.
enum class Control {
    MainWindow,
    编辑框1,  // word list
    编辑框2,  // answer list
    编辑框3,  // seed keyword
    编辑框4,  // page count
    画板1,    // progress line
    画板2,    // cookie status line
};

// One implementation is installed at a time: the Qt window, or the in-memory one.
class WindowSurface {
public:
    virtual ~WindowSurface() = default;
    // The box's whole current content as GBK.
    virtual Text ReadControlText(Control control) = 0;
    // Replaces a box's content, or the main window's title.
    virtual void SetControlText(Control control, const Text& text) = 0;
    // Inserts the text at the very end of a box, whatever the caret, and scrolls to it.
    virtual void AppendControlText(Control control, const Text& text) = 0;
    // Blanks a canvas and puts its write position at the top-left.
    virtual void ClearCanvas(Control canvas) = 0;
    // Draws one line at the canvas's write position.
    virtual void WriteCanvas(Control canvas, const Text& text) = 0;
    // A modal message with the caption "信息：" and one OK button.
    virtual void ShowMessage(const Text& text) = 0;
    // Puts plain text on the clipboard; true when it is there afterwards.
    virtual bool SetClipboardText(const Text& text) = 0;
    // Dispatches whatever input is already waiting, then returns.
    virtual void ProcessEvents() = 0;
    // True once the user has closed the window: a running harvest stops at its next step.
    virtual bool IsClosing() const { return false; }
};

// Installs the surface the free functions below dispatch to; nullptr uninstalls.
void InstallWindowSurface(WindowSurface* surface);
WindowSurface* InstalledWindowSurface();

// With no surface installed these do nothing and read empty text.
Text ReadControlText(Control control);
void SetControlText(Control control, const Text& text);
void AppendControlText(Control control, const Text& text);
void ClearCanvas(Control canvas);
void WriteCanvas(Control canvas, const Text& text);
void ShowMessage(const Text& text);
bool SetClipboardText(const Text& text);
void ProcessEvents();
bool SurfaceClosing();

}  // namespace karvelo
