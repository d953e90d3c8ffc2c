/*
 * Builds the session notifier over the test's own storage and puts recorders in the place of the
 * services it calls, each adding a line to calls, so a test can check what was called and in which
 * order. SetUp prepares only the storage and the holders; a test calls makeNotifier itself, once
 * the panel and any cached records are in place. TearDown takes the parts down in the reverse
 * order of their use.
 */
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
    // Wraps the same store the tests read directly, so what the notifier saves can be checked
    // through store->getString.
    prefs = std::make_shared<SharedPrefsStorage>(store);
    storageService = std::make_shared<BoardStorageService>(prefs);
    holders = std::make_unique<HolderContainer>();
}

void SessionNotifierFixture::TearDown()
{
    // The hooks are registered in the notifier's services and the notifier is built on the
    // holders, so each goes before what it depends on.
    hooks.clear();
    notifier.reset();
    holders.reset();
    PanelSessionFixture::TearDown();
}

void SessionNotifierFixture::makeNotifier(bool initialToken)
{
    // Has to be set before the notifier is built, which is signed in right from its construction
    // when a token was found.
    holders->get(initialTokenProvider).setState(initialToken);
    // The configuration-source mode as it runs without a routing backend.
    auto modes = std::make_shared<OssModeManager>(storageService, nullptr,
                                                  [this] { return notifier->services().clearSubscribeUrlPool(); });
    // The mode manager's callback looks up the notifier when it is called, not when it is made;
    // the member is only assigned here.
    notifier = std::make_unique<BoardUserAuthNotifier>(*holders, storageService, prefs, modes);
    fillRecordingServices(notifier->services());
    // Short steps, so that retries and polling do not hold up the tests.
    notifier->recordRetryStep = std::chrono::milliseconds(50);
    notifier->tokenCheckPoll = std::chrono::milliseconds(20);
}

void SessionNotifierFixture::fillRecordingServices(SessionServices& s)
{
    const auto note = [this](const QString& call) { calls << call; };
    // Counts holds still open: 0 means that each one taken has been released, which tests wait for
    // after a sign-in.
    hooks.push_back(s.holdBootstrapCore.set([this](bool on) { holds += on ? 1 : -1; }));
    hooks.push_back(s.ensureBootstrapCore.set([note]() -> QCoro::Task<> {
        note(QStringLiteral("ensureBootstrapCore"));
        co_return;
    }));
    // Clears the flag that isConnected and vpnStarted both report, so the notifier sees the
    // connection down afterwards.
    hooks.push_back(s.disconnect.set([this, note]() -> QCoro::Task<> {
        note(QStringLiteral("disconnect"));
        connected = false;
        co_return;
    }));
    hooks.push_back(s.savePreferences.set([note]() -> QCoro::Task<> {
        note(QStringLiteral("savePreferences"));
        co_return;
    }));
    hooks.push_back(s.isConnected.set([this] { return connected; }));
    hooks.push_back(s.vpnStarted.set([this] { return connected; }));
    hooks.push_back(s.profiles.set([this] { return profiles; }));
    // Notes the call before it may throw, so failed deletions are recorded too. The profiles list
    // itself stays as the test set it.
    hooks.push_back(s.deleteProfile.set([this, note](QString id) -> QCoro::Task<> {
        note(QStringLiteral("deleteProfile ") + id);
        if (failingDeletes.contains(id))
            throw std::runtime_error("disk says no");
        co_return;
    }));
    hooks.push_back(s.resetLocalProfile.set([note](QString id) -> QCoro::Task<> {
        note(QStringLiteral("resetLocalProfile ") + id);
        co_return;
    }));
    hooks.push_back(s.clearGroupsAndDelays.set([note] { note(QStringLiteral("clearGroupsAndDelays")); }));
    // A forced import is noted as "import force <url>", a plain one as "import <url>", so looking
    // up one form does not match the other.
    hooks.push_back(s.importSubscription.set([note](QString url, bool force) -> QCoro::Task<> {
        note(QStringLiteral("import ") + (force ? QStringLiteral("force ") : QString()) + url);
        co_return;
    }));
    hooks.push_back(s.cancelImport.set([note] { note(QStringLiteral("cancelImport")); }));
    hooks.push_back(s.resetNodeChangeWatcher.set([note] { note(QStringLiteral("resetNodeChangeWatcher")); }));
    hooks.push_back(s.resetSubscriptionGuard.set([note] { note(QStringLiteral("resetSubscriptionGuard")); }));
    hooks.push_back(s.startSubscriptionGuard.set([note] { note(QStringLiteral("startSubscriptionGuard")); }));
    hooks.push_back(s.clearSubscribeUrlPool.set([note]() -> QCoro::Task<> {
        note(QStringLiteral("clearSubscribeUrlPool"));
        co_return;
    }));
    hooks.push_back(s.clearLatencyCache.set([note] { note(QStringLiteral("clearLatencyCache")); }));
    hooks.push_back(s.clearNoticeUserState.set([note]() -> QCoro::Task<> {
        note(QStringLiteral("clearNoticeUserState"));
        co_return;
    }));
    hooks.push_back(s.clearChainSelection.set([note]() -> QCoro::Task<> {
        note(QStringLiteral("clearChainSelection"));
        co_return;
    }));
    hooks.push_back(s.homeDir.set([this] { return home.path(); }));
}

QString SessionNotifierFixture::storedToken() const
{
    return secure->values.value(boardsdk::TokenManager::kStorageKey);
}

// Holds the values of the secure store, not their keys. The line breaks keep the end of one entry
// and the start of the next from forming a match together.
QByteArray SessionNotifierFixture::everythingStored() const
{
    QByteArray all;
    for (const auto& value : secure->values)
        all += value.toUtf8() + '\n';
    // Without the Hidden flag, files whose names begin with a dot would be left out.
    QDirIterator it(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        all += readFile(it.next()) + '\n';
    return all;
}

} // namespace kestivo::test
