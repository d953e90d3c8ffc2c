#pragma once

// Process-wide memory of hosts whose direct path is dead, so that later
// requests go to the fallback proxy at once instead of waiting for the direct
// path to fail again. Shared by the SDK, the subscription downloader and the
// image loader; the account layer persists its snapshot.

#include "common/json.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>

namespace kestivo::boardsdk {

class DirectReachability {
public:
    using Clock = std::function<QDateTime()>;

    static std::function<void(const Json& snapshot)> onChanged;
    /// The clock; local time unless replaced (tests).
    static Clock now;

    /// Host, or host:port when the address names a port.
    static QString keyOf(const QUrl& address);
    /// Marks the key; returns how long the mark lasts.
    static std::chrono::seconds markDirectDead(const QString& key);
    static bool preferFallback(const QString& key, bool canProbe = true);
    static bool clear(const QString& key);
    static bool isMarked(const QString& key);
    static void reset();
    static Json snapshot();
    static void restore(const Json& value);
};

} // namespace kestivo::boardsdk
