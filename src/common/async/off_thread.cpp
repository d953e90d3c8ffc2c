/*
 * Runs a function on the global thread pool and hands its outcome to the waiting coroutine through
 * a shared completer.
 */
#include "common/async/off_thread.h"

#include "common/async/completer.h"

#include <QCoreApplication>
#include <QThreadPool>

namespace kestivo {

QCoro::Task<> runOffThread(std::function<void()> fn)
{
    auto done = Completer<bool>::create();
    QThreadPool::globalInstance()->start([fn = std::move(fn), done] {
        std::exception_ptr error;
        try {
            fn();
        } catch (...) {
            error = std::current_exception();
        }
        // Queued to the application object's thread, so that the completer is not completed on the
        // pool thread, where the waiter could otherwise continue.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [done, error] {
                if (error)
                    done->completeError(error);
                else
                    done->complete(true);
            },
            Qt::QueuedConnection);
    });
    co_await done->future();
}

} // namespace kestivo
