#include "support/raised_exceptions.h"

#include <atomic>
#include <dlfcn.h>

namespace {

std::atomic<long> g_raised { 0 };

} // namespace

// The program's own definition comes first in the symbol look-up, so the
// libraries' throws and rethrows come here before the unwinder's.
extern "C" {

struct _Unwind_Exception;

int _Unwind_RaiseException(_Unwind_Exception* exception)
{
    using Raise = int (*)(_Unwind_Exception*);
    static const auto next = reinterpret_cast<Raise>(::dlsym(RTLD_NEXT, "_Unwind_RaiseException"));
    g_raised.fetch_add(1);
    return next(exception);
}

} // extern "C"

namespace kestivo::test {

RaisedExceptions::RaisedExceptions()
    : m_start(g_raised.load())
{ }

long RaisedExceptions::count() const
{
    return g_raised.load() - m_start;
}

} // namespace kestivo::test
