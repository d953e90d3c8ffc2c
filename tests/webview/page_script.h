#pragma once

// A script run in a test's web page, its value awaited.

#include "support/async_test.h"

#include <QVariant>
#include <QWebEnginePage>

#include <chrono>
#include <memory>
#include <optional>

namespace kestivo::test {

/// The value of `code` run in the page, or an empty value when it gives none
/// within ten seconds.
inline QVariant runScript(QWebEnginePage& page, const QString& code)
{
    // Shared with the callback, which may still come after the wait gave up.
    auto result = std::make_shared<std::optional<QVariant>>();
    page.runJavaScript(code, [result](const QVariant& value) { *result = value; });
    waitUntil([&] { return result->has_value(); }, std::chrono::seconds(10));
    return result->value_or(QVariant());
}

} // namespace kestivo::test
