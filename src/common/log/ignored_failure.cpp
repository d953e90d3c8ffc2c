/*
 * Fetches the exception being handled, throws it on if it marks an owner's end, and otherwise logs
 * its text under the caller's tag.
 */
#include "common/log/ignored_failure.h"

#include "common/async/owner_gone.h"
#include "common/exception_text.h"
#include "common/log/common_print.h"

#include <QString>

#include <exception>

namespace kestivo {

void logIgnoredFailure(QStringView tag)
{
    const std::exception_ptr error = std::current_exception();
    if (!error)
        return;
    if (isOwnerGone(error))
        std::rethrow_exception(error);
    commonPrint().log(QStringLiteral("[%1] ignored failure: %2").arg(tag, exceptionText(error)));
}

} // namespace kestivo
