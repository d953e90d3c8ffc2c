#pragma once

// A whole state layer over a real preferences file in a private directory:
// global state, bootstrap, holder container and a recording controller.

#include "state/app_bootstrap.h"
#include "state/app_controller_port.h"
#include "state/global_state.h"
#include "state/holders/holder_container.h"
#include "state/preferences.h"

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace kestivo::test {

/// Records what the state layer asks of the controller; saving writes the
/// global configuration through the real preferences, debounced by the real
/// debouncer.
class RecordingController : public AppControllerPort {
public:
    RecordingController(GlobalState& global, Preferences& preferences)
        : m_global(global)
        , m_preferences(preferences)
    { }

    void savePreferences() override;
    void savePreferencesDebounce() override;
    void updateBrightness(std::optional<Brightness> brightness) override;
    void setupClashConfigDebounce() override { calls.append(QStringLiteral("setupClashConfigDebounce")); }
    void updateClashConfigDebounce() override { calls.append(QStringLiteral("updateClashConfigDebounce")); }
    void handleChangeProfile() override { calls.append(QStringLiteral("handleChangeProfile")); }
    void setDelay(const Delay& delay) override { calls.append(QStringLiteral("setDelay ") + delay.name); }
    void updateGroupsDebounce() override { calls.append(QStringLiteral("updateGroupsDebounce")); }
    void showNotifier(const QString& text, ToastKind kind, bool passive) override;

    int count(const QString& call) const { return calls.count(call); }

    QStringList calls;
    struct Toast {
        QString text;
        ToastKind kind;
        bool passive;
    };
    QList<Toast> toasts;
    int saves = 0;
    std::function<void(std::optional<Brightness>)> onBrightness;

private:
    GlobalState& m_global;
    Preferences& m_preferences;
};

class StateFixture : public ::testing::Test {
protected:
    StateFixture();
    ~StateFixture() override;

    /// Opens the store file again, as the next start would.
    std::shared_ptr<KeyValueStore> reopenStore() const;

    QTemporaryDir dir;
    QString storePath;
    std::shared_ptr<KeyValueStore> store;
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<AppBootstrap> bootstrap;
    std::unique_ptr<GlobalState> global;
    std::unique_ptr<RecordingController> controller;
    std::unique_ptr<HolderContainer> holders;
};

} // namespace kestivo::test
