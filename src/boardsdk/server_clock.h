#pragma once

// Local time corrected by the panel's "date" header, for deciding whether a
// subscription has expired on a machine whose clock is off.

#include <QDateTime>
#include <QString>

#include <optional>

namespace kestivo::boardsdk {

class ServerClock {
public:
    static void recordDateHeader(const std::optional<QString>& text);
    static QDateTime now();
    static qint64 skewMs();
    static void resetForTesting();
};

} // namespace kestivo::boardsdk
