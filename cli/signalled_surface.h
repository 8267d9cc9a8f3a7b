// The in-memory surface of karvelo-cli, which reports closing once SIGINT or SIGTERM has come.
#pragma once

#include <csignal>

#include "surface/headless_surface.h"

namespace karvelo {

// The signal that asked the run to end, or 0; set by the handler, read by the run.
inline volatile std::sig_atomic_t endSignal = 0;

extern "C" inline void OnEndSignal(int signal) { endSignal = signal; }

inline int EndSignal() { return endSignal; }

// The harvest stops at its next step when the surface says it is closing, as it does for a closed
// window, so the word list and the cookie file are saved whole and no temporary file stays behind.
class SignalledSurface : public HeadlessSurface {
public:
    bool IsClosing() const override { return endSignal != 0 || HeadlessSurface::IsClosing(); }
};

}  // namespace karvelo
