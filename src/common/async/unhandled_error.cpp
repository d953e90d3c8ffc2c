#include "common/async/unhandled_error.h"

#include "common/async/owner_gone.h"

#include "common/log/log_sanitizer.h"

#include <QtGlobal>

#include <utility>

namespace kestivo {

namespace {

void defaultHandler(std::exception_ptr error)
{
    try {
        std::rethrow_exception(std::move(error));
    } catch (const std::exception& e) {
        // An error's text can carry an address with its token.
        qWarning("Unhandled error: %s", qUtf8Printable(scrubForLog(QString::fromUtf8(e.what()))));
    } catch (...) {
        qWarning("Unhandled error of unknown type");
    }
}

UnhandledErrorHandler& handlerSlot()
{
    static UnhandledErrorHandler handler = defaultHandler;
    return handler;
}

} // namespace

UnhandledErrorHandler setUnhandledErrorHandler(UnhandledErrorHandler handler)
{
    return std::exchange(handlerSlot(), handler ? std::move(handler) : UnhandledErrorHandler(defaultHandler));
}

void reportUnhandledError(std::exception_ptr error) noexcept
{
    // A flow whose owner went was cancelled, not failed.
    if (isOwnerGone(error))
        return;
    try {
        handlerSlot()(std::move(error));
    } catch (...) {
        // A failing handler has nowhere left to report to.
    }
}

} // namespace kestivo
