// Dispatch of the window-surface operations to the installed implementation.
#include "surface/window_surface.h"

namespace karvelo {

namespace {
// Not owned: installing only stores the pointer, so the caller keeps the surface alive until
// another surface or nullptr replaces it.
WindowSurface* installed = nullptr;
}

void InstallWindowSurface(WindowSurface* surface) { installed = surface; }
WindowSurface* InstalledWindowSurface() { return installed; }

// Each forwarder checks for a surface first, so calls made before installation or after
// uninstalling read empty text and change nothing.
Text ReadControlText(Control control) { return installed ? installed->ReadControlText(control) : Text(); }
void SetControlText(Control control, const Text& text) { if (installed) installed->SetControlText(control, text); }
void AppendControlText(Control control, const Text& text) { if (installed) installed->AppendControlText(control, text); }
void ClearCanvas(Control canvas) { if (installed) installed->ClearCanvas(canvas); }
void WriteCanvas(Control canvas, const Text& text) { if (installed) installed->WriteCanvas(canvas, text); }
void ShowMessage(const Text& text) { if (installed) installed->ShowMessage(text); }
// With no surface, both report false: nothing reaches a clipboard and no window is closing.
bool SetClipboardText(const Text& text) { return installed && installed->SetClipboardText(text); }
void ProcessEvents() { if (installed) installed->ProcessEvents(); }
bool SurfaceClosing() { return installed && installed->IsClosing(); }

}  // namespace karvelo
