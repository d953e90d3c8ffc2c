#pragma once

// The subscription downloader with short timeouts and no running core to
// route through; the core's port hook goes back to the program's own after.

#include "subscription/subscription_fixture.h"

#include <QStringList>

#include <functional>
#include <optional>

namespace kestivo::test {

class DownloaderFixture : public SubscriptionTest {
protected:
    void SetUp() override;
    void TearDown() override;

    /// The file names in the profiles folder.
    static QStringList storedProfiles();
    /// The hook as the program starts with it, before any test replaced it.
    static const std::function<std::optional<int>()>& installedCorePortHook();
};

} // namespace kestivo::test
