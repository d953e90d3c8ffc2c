/*
 * Checks the way from a list of hot key entries to registrations, and from a key press to an
 * action of the shell. Two recording fakes take the place of the key service and the shell, so a
 * press is played by calling the stored callback. The key and modifier tables are checked on their
 * own. The real X11 service needs a display, so one test starts a virtual X server and runs this
 * same program again inside it, where the disabled session test does the work.
 */
#include "desktop/hot_key_manager.h"
#include "desktop/hot_key_service.h"
#include "desktop/x11_hot_key_service.h"

#include "desktop/command_runner.h"
#include "support/async_test.h"
#include "support/log_capture.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::test;
using namespace std::chrono_literals;

namespace {

struct RecordedActions : HotKeyShell {
    QStringList calls;
    void updateStart() override { calls.append("start"); }
    void updateVisible() override { calls.append("view"); }
    void updateMode() override { calls.append("mode"); }
    void updateSystemProxy() override { calls.append("proxy"); }
    void updateTun() override { calls.append("tun"); }
    void hideWindow() override { calls.append("hide"); }
};

// Keeps each callback beside its key so that a test can play the press later. Clearing the list in
// unregisterAll means that registered holds just the keys bound at the moment, while unregistered
// counts how often the set was replaced.
struct RecordingService : HotKeyService {
    QList<std::pair<HotKey, std::function<void()>>> registered;
    int unregistered = 0;
    /// A key some other program holds.
    std::optional<int> taken;
    void unregisterAll() override
    {
        ++unregistered;
        registered.clear();
    }
    bool registerHotKey(const HotKey& hotKey, std::function<void()> keyDown) override
    {
        // With taken empty no key number matches it, so every key is accepted.
        if (hotKey.physicalKey == taken)
            return false;
        registered.append({ hotKey, keyDown });
        return true;
    }
};

HotKeyAction entry(HotAction action, std::optional<int> key, OrderedSet<KeyboardModifier> modifiers)
{
    HotKeyAction a;
    a.action = action;
    a.key = key;
    a.modifiers = modifiers;
    return a;
}

TEST(HotKeyManager, RegistersOnlyKeysWithModifiersAndReplacesAllOnChange)
{
    RecordingService service;
    RecordedActions actions;
    HotKeyManager manager(service, actions);
    // Two of the four can be bound: start has a key but no modifiers, and tun has modifiers but no
    // key. The order of the list is kept, so mode comes out at index 0 and view at index 1.
    QList<HotKeyAction> list { entry(HotAction::mode, 0x0E, { KeyboardModifier::control, KeyboardModifier::alt }),
                               entry(HotAction::start, 0x04, {}),
                               entry(HotAction::tun, std::nullopt, { KeyboardModifier::shift }),
                               entry(HotAction::view, 0x3A, { KeyboardModifier::meta }) };
    manager.deliver(list);
    ASSERT_EQ(service.registered.size(), 2);
    EXPECT_EQ(service.registered[0].first.physicalKey, 0x0E);
    EXPECT_EQ(service.registered[0].first.modifiers,
              (QList<KeyboardModifier> { KeyboardModifier::control, KeyboardModifier::alt }));
    const QString firstId = service.registered[0].first.identifier;

    // The count checked next is 1 and not 0 because the first delivery also clears the service
    // before it registers.
    manager.deliver(list);
    EXPECT_EQ(service.unregistered, 1) << "the same list changes nothing";

    // Only the view entry changes, yet mode must come back with a new identifier: a change
    // replaces the whole set, not the one entry.
    list[3].key = 0x3B;
    manager.deliver(list);
    EXPECT_EQ(service.unregistered, 2);
    ASSERT_EQ(service.registered.size(), 2);
    EXPECT_NE(service.registered[0].first.identifier, firstId) << "every entry registered anew";

    for (int i = 0; i < 3; ++i)
        service.registered[0].second();
    service.registered[1].second();
    EXPECT_EQ(actions.calls, (QStringList { "mode", "mode", "mode", "view" }));
    // Calls the manager directly, as start and tun got no registration and proxy was not in the
    // list. Four calls are already recorded from the presses above, hence mid(4).
    for (const HotAction a : { HotAction::start, HotAction::proxy, HotAction::tun })
        manager.handleHotKeyAction(a);
    EXPECT_EQ(actions.calls.mid(4), (QStringList { "start", "proxy", "tun" }));
}

TEST(HotKeyManager, ASecondActionOnABoundKeyOrATakenKeyIsReported)
{
    RecordingService service;
    service.taken = 0x05;
    RecordedActions actions;
    HotKeyManager manager(service, actions);
    LogCapture logs;
    const OrderedSet<KeyboardModifier> ctrlAlt { KeyboardModifier::control, KeyboardModifier::alt };
    // One entry for each outcome. Mode takes 0x0E with control and alt; tun wants the same
    // combination and is stopped by the manager; proxy uses the same key with control alone, which
    // is a different combination and passes; start reaches the service, which refuses 0x05.
    manager.deliver({ entry(HotAction::mode, 0x0E, ctrlAlt), entry(HotAction::tun, 0x0E, ctrlAlt),
                      entry(HotAction::proxy, 0x0E, { KeyboardModifier::control }),
                      entry(HotAction::start, 0x05, ctrlAlt) });
    ASSERT_EQ(service.registered.size(), 2);
    service.registered[0].second();
    EXPECT_EQ(actions.calls, QStringList { "mode" }) << "the first action keeps its key";
    EXPECT_EQ(service.registered[1].first.modifiers, QList<KeyboardModifier> { KeyboardModifier::control });
    EXPECT_EQ(logs.count("[hotkey] tun: the key is already bound to mode; not registered"), 1);
    EXPECT_EQ(logs.count("[hotkey] start: the key is taken or cannot be grabbed; not registered"), 1);
    // Two lines in total, so the entries that were bound log nothing under this tag.
    EXPECT_EQ(logs.count("[hotkey]"), 2);
}

TEST(HotKeyService, HidUsagesAndModifierMasks)
{
    EXPECT_EQ(keySymForHidUsage(0x04), quint32('a'));
    // The same usage with the HID keyboard page, 7, in the upper 16 bits. Both forms must give the
    // same key symbol.
    EXPECT_EQ(keySymForHidUsage(0x00070004), quint32('a'));
    // On the HID page the digit 0 comes after 9, not before 1, so it cannot be reached by counting
    // up from '0'.
    EXPECT_EQ(keySymForHidUsage(0x27), quint32('0'));
    EXPECT_EQ(keySymForHidUsage(0x45), 0xFFC9u); // F12
    EXPECT_EQ(keySymForHidUsage(0x52), 0xFF52u); // Up
    EXPECT_EQ(keySymForHidUsage(0x32), std::nullopt);
    EXPECT_EQ(X11HotKeyService::modifierMask({}), std::nullopt);
    // A set in which no modifier has an X11 bit gives no mask at all, rather than a mask of 0,
    // which would mean a grab of the bare key.
    EXPECT_EQ(X11HotKeyService::modifierMask({ KeyboardModifier::fn }), std::nullopt);
    EXPECT_EQ(X11HotKeyService::modifierMask({ KeyboardModifier::capsLock }), std::nullopt);
    // X11 uses 1 for shift and 4 for control, so the pair gives 5.
    EXPECT_EQ(X11HotKeyService::modifierMask({ KeyboardModifier::control, KeyboardModifier::shift }), quint16(4 | 1));
}

TEST(HotKeyService, OffscreenRegistersNothing)
{
    auto service = createHotKeyService();
    // A service object is returned even where no key can be grabbed; it refuses the registration,
    // and callers need no null check.
    EXPECT_FALSE(service->registerHotKey({ "id", 0x04, { KeyboardModifier::control } }, [] {}));
}

TEST(HotKeyService, XdotoolPressUnderXvfbRunsTheAction)
{
    QProcess server;
    // With -displayfd 1 the server picks a free display itself and writes its number to standard
    // output once it is ready. The line read below therefore gives both the number and the signal
    // to go on; "5" becomes ":5".
    server.start("Xvfb", { "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "640x480x24" });
    ASSERT_TRUE(server.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return server.canReadLine(); }, 30s));
    const QString display = ":" + QString::fromLatin1(server.readLine()).trimmed();

    QProcess peer;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Qt chooses its platform when the application object is built, so a running program cannot
    // move to the new display. The variables have to be set before a second process starts.
    environment.insert("DISPLAY", display);
    environment.insert("QT_QPA_PLATFORM", "xcb");
    peer.setProcessEnvironment(environment);
    peer.setProcessChannelMode(QProcess::ForwardedChannels);
    peer.start(QCoreApplication::applicationFilePath(),
               { "--gtest_also_run_disabled_tests", "--gtest_filter=HotKeyService.DISABLED_X11Session" });
    ASSERT_TRUE(waitUntil([&] { return peer.state() == QProcess::NotRunning; }, 60s));
    EXPECT_EQ(peer.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(peer.exitCode(), 0);
    server.terminate();
    server.waitForFinished();
}

// Run by the test above inside an X11 session.
TEST(HotKeyService, DISABLED_X11Session)
{
    // Stops at once if the child was started on another platform, where the grabs below would mean
    // nothing.
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    auto service = createHotKeyService();
    RecordedActions actions;
    HotKeyManager manager(*service, actions);
    LogCapture logs;
    // fn is not seen by X11: the tun entry asks for the very grab of mode.
    manager.deliver(
        { entry(HotAction::mode, 0x0E, { KeyboardModifier::control, KeyboardModifier::alt }),
          entry(HotAction::start, 0x04, {}),
          entry(HotAction::tun, 0x0E, { KeyboardModifier::control, KeyboardModifier::alt, KeyboardModifier::fn }) });
    // The manager sees two different modifier sets here and passes both on. The second is refused
    // by the X11 service, which is why the message says "taken" and not "already bound".
    EXPECT_EQ(logs.count("[hotkey] tun: the key is taken or cannot be grabbed; not registered"), 1);
    const auto press = [](const QString& keys) {
        return await(CommandRunner::run("xdotool", { "key", keys })).succeeded();
    };
    // HID usage 0x04 is the letter a, so 0x0E, ten further on, is k.
    ASSERT_TRUE(press("ctrl+alt+k"));
    ASSERT_TRUE(waitUntil([&] { return actions.calls.size() == 1; }, 20s));
    // This is the key of the start entry, which has no modifiers. The ctrl+alt+k that follows
    // shows that later presses still arrive, and the short spin leaves time for a stray "start" to
    // turn up.
    ASSERT_TRUE(press("a"));
    ASSERT_TRUE(press("ctrl+alt+k"));
    ASSERT_TRUE(waitUntil([&] { return actions.calls.size() == 2; }, 20s));
    spin(200ms);
    EXPECT_EQ(actions.calls, (QStringList { "mode", "mode" })) << "a key without modifiers is never grabbed";

    // An empty list differs from the last one, so it releases the old grabs and adds none.
    manager.deliver({});
    ASSERT_TRUE(press("ctrl+alt+k"));
    spin(300ms);
    EXPECT_EQ(actions.calls.size(), 2) << "unregistered";
}

} // namespace
