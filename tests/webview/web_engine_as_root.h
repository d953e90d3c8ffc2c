#pragma once

// Tests run as root, where the web engine's sandbox cannot start: call before
// the first web view of the test program.

#include <QtGlobal>

namespace kestivo::test {

inline void allowWebEngineAsRoot()
{
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
}

} // namespace kestivo::test
