/*
 * Each test runs with short downloader timeouts and an empty core port hook, both kept in static
 * state of the downloader. TearDown resets the timeouts and puts back the hook that was copied
 * before the first replacement.
 */
#include "subscription/downloader_fixture.h"

#include "common/storage/app_path.h"
#include "subscription/subscription_downloader.h"

#include <QDir>

namespace kestivo::test {

using subscription::SubscriptionDownloader;

void DownloaderFixture::SetUp()
{
    SubscriptionTest::SetUp();
    SubscriptionDownloader::timings() = { std::chrono::milliseconds(2000), std::chrono::milliseconds(4000),
                                          std::chrono::milliseconds(3000), std::chrono::milliseconds(50) };
    // Called for its side effect: the first call copies the hook, so it must come before the next
    // line clears it.
    installedCorePortHook();
    SubscriptionDownloader::runningCoreProxyPort = {};
}

void DownloaderFixture::TearDown()
{
    SubscriptionDownloader::timings() = {};
    SubscriptionDownloader::runningCoreProxyPort = installedCorePortHook();
    SubscriptionTest::TearDown();
}

QStringList DownloaderFixture::storedProfiles()
{
    return QDir(appPath().profilesPath()).entryList(QDir::Files);
}

const std::function<std::optional<int>()>& DownloaderFixture::installedCorePortHook()
{
    static const auto hook = SubscriptionDownloader::runningCoreProxyPort;
    return hook;
}

} // namespace kestivo::test
