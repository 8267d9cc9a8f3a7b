// Work too slow for the window's own thread that the window must still wait for.
#pragma once

#include <functional>

namespace karvelo {

// Runs `work` on a thread of its own and returns when it is done. Meanwhile the window keeps
// painting and its timers keep running; what the person types or clicks waits until after, so no
// action starts halfway through this one, except while `inputTaken` says a modal dialog (a
// progress bar's 取消) takes it. Call it on the window's thread.
void WaitBeside(const std::function<void()>& work, const std::function<bool()>& inputTaken = {});

}  // namespace karvelo
