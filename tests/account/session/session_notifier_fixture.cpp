#include "session_notifier_fixture.h"

#include "boardsdk/token_manager.h"
#include "support/async_test.h"

#include <QDirIterator>
#include <QFile>

namespace kestivo::test {

using namespace account;

void SessionNotifierFixture::SetUp()
{
    PanelSessionFixture::SetUp();
    prefs = std::make_shared<SharedPrefsStorage>(store);
    storageService = std::make_shared<BoardStorageService>(prefs);
    holders = std::make_unique<HolderContainer>();
}

void SessionNotifierFixture::TearDown()
{
    notifier.reset();
    holders.reset();
    PanelSessionFixture::TearDown();
}

void SessionNotifierFixture::makeNotifier(bool initialToken)
{
    holders->get(initialTokenProvider).setState(initialToken);
    // The configuration-source mode as it runs without a routing backend.
    auto modes = std::make_shared<OssModeManager>(storageService, nullptr);
    notifier = std::make_unique<BoardUserAuthNotifier>(*holders, storageService, prefs, modes, recordingServices());
    notifier->recordRetryStep = std::chrono::milliseconds(50);
    notifier->tokenCheckPoll = std::chrono::milliseconds(20);
}

SessionServices SessionNotifierFixture::recordingServices()
{
    SessionServices s;
    const auto note = [this](const QString& call) { calls << call; };
    s.holdBootstrapCore = [this](bool on) { holds += on ? 1 : -1; };
    s.ensureBootstrapCore = [note]() -> QCoro::Task<> {
        note(QStringLiteral("ensureBootstrapCore"));
        co_return;
    };
    s.disconnect = [this, note]() -> QCoro::Task<> {
        note(QStringLiteral("disconnect"));
        connected = false;
        co_return;
    };
    s.savePreferences = [note]() -> QCoro::Task<> {
        note(QStringLiteral("savePreferences"));
        co_return;
    };
    s.isConnected = [this] { return connected; };
    s.vpnStarted = [this] { return connected; };
    s.profiles = [this] { return profiles; };
    s.deleteProfile = [this, note](QString id) -> QCoro::Task<> {
        note(QStringLiteral("deleteProfile ") + id);
        if (failingDeletes.contains(id))
            throw std::runtime_error("disk says no");
        co_return;
    };
    s.resetLocalProfile = [note](QString id) -> QCoro::Task<> {
        note(QStringLiteral("resetLocalProfile ") + id);
        co_return;
    };
    s.clearGroupsAndDelays = [note] { note(QStringLiteral("clearGroupsAndDelays")); };
    s.importSubscription = [note](QString url, bool force) -> QCoro::Task<> {
        note(QStringLiteral("import ") + (force ? QStringLiteral("force ") : QString()) + url);
        co_return;
    };
    s.cancelImport = [note] { note(QStringLiteral("cancelImport")); };
    s.resetNodeChangeWatcher = [note] { note(QStringLiteral("resetNodeChangeWatcher")); };
    s.resetSubscriptionGuard = [note] { note(QStringLiteral("resetSubscriptionGuard")); };
    s.startSubscriptionGuard = [note] { note(QStringLiteral("startSubscriptionGuard")); };
    s.clearSubscribeUrlPool = [note]() -> QCoro::Task<> {
        note(QStringLiteral("clearSubscribeUrlPool"));
        co_return;
    };
    s.clearLatencyCache = [note] { note(QStringLiteral("clearLatencyCache")); };
    s.clearNoticeUserState = [note]() -> QCoro::Task<> {
        note(QStringLiteral("clearNoticeUserState"));
        co_return;
    };
    s.clearChainSelection = [note]() -> QCoro::Task<> {
        note(QStringLiteral("clearChainSelection"));
        co_return;
    };
    s.homeDir = [this] { return home.path(); };
    return s;
}

QString SessionNotifierFixture::storedToken() const
{
    return secure->values.value(boardsdk::TokenManager::kStorageKey);
}

QByteArray SessionNotifierFixture::everythingStored() const
{
    QByteArray all;
    for (const auto& value : secure->values)
        all += value.toUtf8() + '\n';
    QDirIterator it(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        all += readFile(it.next()) + '\n';
    return all;
}

} // namespace kestivo::test
