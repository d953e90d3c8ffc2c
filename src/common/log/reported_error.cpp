/*
 * Reduces an exception to a readable type name, its text and an optional network error code. The
 * exception_ptr overload rethrows to learn the type, then hands standard exceptions to the other
 * overload.
 */
#include "common/log/reported_error.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace kestivo {

namespace {

QString demangle(const char* name)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return QString::fromLatin1(status == 0 && readable ? readable.get() : name);
}

} // namespace

ReportedError ReportedError::from(const std::exception& error)
{
    // typeid on a reference to a polymorphic class gives the dynamic type, so a derived exception
    // caught as std::exception still reports its own name.
    ReportedError out { demangle(typeid(error).name()), QString::fromUtf8(error.what()), std::nullopt };
    if (const auto* reply = dynamic_cast<const NetworkReplyError*>(&error))
        out.networkError = reply->code();
    return out;
}

ReportedError ReportedError::from(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return from(e);
    } catch (...) {
        // Something thrown that is not a std::exception, such as an int, has no what(), so only
        // its type name is kept.
        if (const auto* type = abi::__cxa_current_exception_type())
            return { demangle(type->name()), QString(), std::nullopt };
    }
    return { QStringLiteral("unknown"), QString(), std::nullopt };
}

} // namespace kestivo
