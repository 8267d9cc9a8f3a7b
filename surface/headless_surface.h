// A window surface held in memory: for tests and the command line.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "surface/window_surface.h"

namespace karvelo {

class HeadlessSurface : public WindowSurface {
public:
    HeadlessSurface();

    Text ReadControlText(Control control) override;
    void SetControlText(Control control, const Text& text) override;
    void AppendControlText(Control control, const Text& text) override;
    void ClearCanvas(Control canvas) override;
    void WriteCanvas(Control canvas, const Text& text) override;
    void ShowMessage(const Text& text) override;
    bool SetClipboardText(const Text& text) override;
    void ProcessEvents() override;
    bool IsClosing() const override { return closing; }

    // Runs at the next ProcessEvents, as a click or keystroke waiting in the queue would.
    void QueueAction(std::function<void()> action);
    // What a canvas shows now: the text written since its last clearing.
    Text CanvasText(Control canvas) const;

    std::vector<Text> messages;
    std::vector<std::pair<Control, Text>> canvasWrites;  // every WriteCanvas, in order
    Text clipboard;
    bool clipboardAvailable = true;
    bool closing = false;
    int processEventsCalls = 0;
    // Called on every canvas write and message, for a front-end that reports them as they come.
    std::function<void(Control, const Text&)> onCanvasWrite;
    std::function<void(const Text&)> onMessage;

private:
    std::map<Control, Text> texts;
    std::map<Control, Text> canvases;
    std::deque<std::function<void()>> queued;
};

}  // namespace karvelo
