// In-memory boxes and canvases; queued actions stand in for input that arrives during a run.
#include "surface/headless_surface.h"

#include <utility>

namespace karvelo {

HeadlessSurface::HeadlessSurface()
{
    texts[Control::编辑框4] = "5";  // the page-count box starts at 5, as in the window
}

Text HeadlessSurface::ReadControlText(Control control) { return texts[control]; }

void HeadlessSurface::SetControlText(Control control, const Text& text) { texts[control] = text; }

void HeadlessSurface::AppendControlText(Control control, const Text& text) { texts[control] += text; }

void HeadlessSurface::ClearCanvas(Control canvas) { canvases[canvas].clear(); }

void HeadlessSurface::WriteCanvas(Control canvas, const Text& text)
{
    canvases[canvas] += text;
    canvasWrites.emplace_back(canvas, text);
    if (onCanvasWrite)
        onCanvasWrite(canvas, text);
}

void HeadlessSurface::ShowMessage(const Text& text)
{
    messages.push_back(text);
    if (onMessage)
        onMessage(text);
}

bool HeadlessSurface::SetClipboardText(const Text& text)
{
    if (!clipboardAvailable)
        return false;
    clipboard = text;
    return true;
}

void HeadlessSurface::ProcessEvents()
{
    ++processEventsCalls;
    // Only what was waiting when the call began runs now; actions queued by these wait for the next call.
    std::deque<std::function<void()>> waiting;
    waiting.swap(queued);
    for (auto& action : waiting)
        action();
}

void HeadlessSurface::QueueAction(std::function<void()> action) { queued.push_back(std::move(action)); }

Text HeadlessSurface::CanvasText(Control canvas) const
{
    auto it = canvases.find(canvas);
    return it == canvases.end() ? Text() : it->second;
}

}  // namespace karvelo
