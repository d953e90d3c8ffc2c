/*
 * Recovers a log message from a stored exception by rethrowing it.
 */
#include "common/exception_text.h"

namespace kestivo {

QString exceptionText(const std::exception_ptr& error)
{
    try {
        // The pointer must not be null: rethrowing a null one is undefined.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace kestivo
