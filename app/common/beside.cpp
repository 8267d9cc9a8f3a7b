/*
 * Runs `work` on a new thread while the calling thread keeps dispatching its own events until a
 * shared atomic flag says the work is done. User input is held back unless `inputTaken` returns
 * true at that moment. The empty queued call wakes the event wait after the flag is set, and the
 * join then returns.
 */
#include "app/common/beside.h"

#include <atomic>
#include <thread>

#include <QCoreApplication>
#include <QEventLoop>

namespace karvelo {

void WaitBeside(const std::function<void()>& work, const std::function<bool()>& inputTaken)
{
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done.store(true);
        // Wakes the wait below if it sleeps for want of events.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
    });
    while (!done.load())
        QCoreApplication::processEvents(inputTaken && inputTaken()
                                            ? QEventLoop::WaitForMoreEvents
                                            : QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    worker.join();
}

}  // namespace karvelo
