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
#include <span>

namespace kestivo::test {

/// A skin the program ships besides iOS, and the names of its pages' parts.
struct ShippedSkin {
    const char* skin;
    const char* module;
    const char* home;
    const char* login;
    /// Its bottom bar; null where the shell's own serves.
    const char* nav;
    /// The home's connect control.
    const char* connect;
};

/// The five, classic first.
inline constexpr ShippedSkin kFiveSkins[] = {
    { "classic", "Kestivo.Skins.Classic", "ClassicHome", "ClassicLogin", nullptr, "slot-classic-connect" },
    { "plain", "Kestivo.Skins.Plain", "PlainHome", "PlainLogin", "PlainNavBar", "plain-connect" },
    { "orb", "Kestivo.Skins.Orb", "OrbHome", "OrbLogin", "OrbNavBar", "orb-button" },
    { "aurora", "Kestivo.Skins.Aurora", "AuroraHome", "AuroraLogin", "AuroraNavBar", "aurora-ring" },
    { "brand", "Kestivo.Skins.Brand", "BrandHome", "BrandLogin", "BrandNavBar", "brand-button" },
};
/// Those whose home draws its own connect control: all but classic.
inline constexpr std::span<const ShippedSkin> kDrawnHomes = std::span(kFiveSkins).subspan(1);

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
