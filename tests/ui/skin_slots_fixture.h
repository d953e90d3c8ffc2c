#pragma once

// A skin's sign-in page and home body filled with stand-in views the way the
// sign-in and home pages fill their slots, over the state layer, with the
// live connect control and status block made as the home page makes them.

#include "ui/home_slots.h"
#include "ui/live_connect_binding.h"
#include "ui/login_slots.h"
#include "ui/router.h"
#include "ui/skin_page_fixture.h"

#include "desktop/detection_state.h"

#include <memory>

namespace kestivo::test {

/// The toggle logic with flags the test sets.
class SlotsToggle : public ConnectToggle {
public:
    ConnectToggleFlags flags() const override { return state; }
    void handleSwitchStart() override { ++taps; }
    void set(ConnectToggleFlags next)
    {
        state = next;
        changed();
    }
    ConnectToggleFlags state;
    int taps = 0;
};

class SkinSlotsFixture : public SkinPageFixture {
protected:
    void TearDown() override;

    /// The sign-in page `element` of QML module `module`; `withBanner` adds
    /// an error banner.
    void loadLogin(const char* module, const char* element, bool withBanner = false);
    /// The QML loadLogin builds, for a test that changes its texts first.
    static QByteArray loginQml(const char* module, const char* element, bool withBanner = false);
    /// The home body `element` of `module`.
    void loadHome(const char* module, const char* element);
    /// The bottom bar `element` of `module` with the shell's tabs (Logs
    /// among them when `logs`), in a window as wide as a phone.
    void loadNav(const char* module, const char* element, bool logs = false);
    /// The same in a window of this size.
    void resizeTo(int width, int height);
    /// Light and dark grabs as <name>-light / <name>-dark; `darkOnly` grabs
    /// only the dark one.
    void grabBoth(const QString& name, bool darkOnly = false);
    QString textOf(const char* name) const;
    LoginAction* loginAction() const;

    SlotsToggle* toggle = nullptr;
    LiveConnectBinding* connect = nullptr;
    LiveHomeStatus* status = nullptr;
    ExitCountryModel* exitCountry = nullptr;
    std::unique_ptr<DetectionState> detection;
    std::unique_ptr<NavItemsModel> navItems;
    QQuickItem* nav = nullptr;
};

} // namespace kestivo::test
