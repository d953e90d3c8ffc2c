/*
 * Keeps one process-wide set of reader functions, empty until install replaces the whole set;
 * current hands out a reference to it.
 */
#include "common/http_environment.h"

namespace kestivo {

namespace {
HttpEnvironment& installed()
{
    static HttpEnvironment environment;
    return environment;
}
} // namespace

const HttpEnvironment& HttpEnvironment::current()
{
    return installed();
}

void HttpEnvironment::install(HttpEnvironment environment)
{
    installed() = std::move(environment);
}

} // namespace kestivo
