// The configured hotkeys reach the controller: the mode key steps through
// the modes, the proxy key flips the system proxy, and a changed setting
// registers the new keys in place of the old.

#include "controller_fixture.h"

#include "app/boot/hot_key_wiring.h"
#include "desktop/hot_key_service.h"
#include "state/holders/app_config_notifier.h"

namespace kestivo::test {

namespace {

// Gives HotKeyWiring a service that only records, so a key press becomes a call of the recorded
// callback. A change of the configured keys is expected to make the wiring clear the old
// registrations and add the new ones without being told. The record is shared because the wiring
// owns the service, while the tests still have to read what it registered.
struct Registrations {
    QList<std::pair<HotKey, std::function<void()>>> keys;
};

class RecordingService : public HotKeyService {
public:
    explicit RecordingService(std::shared_ptr<Registrations> seen)
        : m_seen(std::move(seen))
    { }
    // Emptying the list keeps it to what is registered now, not to all that ever was, so the tests
    // can count its entries.
    void unregisterAll() override { m_seen->keys.clear(); }
    bool registerHotKey(const HotKey& hotKey, std::function<void()> keyDown) override
    {
        m_seen->keys.append({ hotKey, std::move(keyDown) });
        return true;
    }

private:
    std::shared_ptr<Registrations> m_seen;
};

HotKeyAction key(HotAction action, int usage)
{
    HotKeyAction entry;
    entry.action = action;
    entry.key = usage;
    entry.modifiers = { KeyboardModifier::control, KeyboardModifier::alt };
    return entry;
}

class HotKeyWiringTest : public ControllerFixture {
protected:
    void SetUp() override
    {
        makeController();
        wiring = std::make_unique<HotKeyWiring>(*controller, *holders, std::make_unique<RecordingService>(seen));
    }
    void setKeys(const QList<HotKeyAction>& keys)
    {
        holders->get(appConfigProvider).updateConfig([&](const Config& config) {
            return config.copyWith([&](Config& c) { c.hotKeyActions = keys; });
        });
    }
    // Matches the key alone and ignores the modifiers, so the keys of one test need different
    // usage codes.
    void press(int usage)
    {
        for (const auto& [hotKey, keyDown] : seen->keys)
            if (hotKey.physicalKey == usage)
                keyDown();
    }
    Mode mode() const { return holders->get(patchClashConfigProvider).state().mode; }

    std::shared_ptr<Registrations> seen = std::make_shared<Registrations>();
    std::unique_ptr<HotKeyWiring> wiring;
};

} // namespace

TEST_F(HotKeyWiringTest, ModeAndProxyKeysActOnTheSettings)
{
    setKeys({ key(HotAction::mode, 0x10), key(HotAction::proxy, 0x13) });
    ASSERT_EQ(seen->keys.size(), 2);

    const Mode start = mode();
    QList<Mode> seenModes;
    for (int i = 0; i < 3; ++i) {
        press(0x10);
        seenModes << mode();
    }
    // Ending at the start after three presses, with three different modes seen, means that each
    // mode came up exactly once.
    EXPECT_EQ(seenModes.last(), start);
    EXPECT_EQ(QSet<Mode>(seenModes.begin(), seenModes.end()).size(), 3);

    const bool proxy = holders->get(networkSettingProvider).state().systemProxy;
    press(0x13);
    EXPECT_EQ(holders->get(networkSettingProvider).state().systemProxy, !proxy);

    setKeys({ key(HotAction::tun, 0x17) });
    ASSERT_EQ(seen->keys.size(), 1);
    press(0x10);
    EXPECT_EQ(mode(), start) << "a key no longer set does nothing";
}

} // namespace kestivo::test
