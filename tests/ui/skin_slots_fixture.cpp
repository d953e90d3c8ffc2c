#include "ui/skin_slots_fixture.h"

#include "ui/login_slots.h"
#include "ui/theme.h"

namespace kestivo::test {

namespace {

// %1: the skin's module, %2: its page, %3: the banner slot or nothing.
const char* const kLoginQml = R"(
import QtQuick
import Kestivo.Ui
import %1
Item {
    property alias action: signIn
    LoginSlots {
        id: slotRecord
        title: "Welcome back"
        subtitle: "Sign in to continue to Kestivo"
        loginAction: LoginAction { id: signIn; label: "Login"; pressable: true }
        languageSelector: Component { AppIcon { objectName: "slot-language"; name: "language"; color: ActionIconScope.color } }
        supportButton: Component { AppIcon { objectName: "slot-support"; name: "support_agent"; color: ActionIconScope.color } }
        logo: Component { Item { implicitWidth: 66; implicitHeight: 66; ZuviLogo { anchors.centerIn: parent; size: 66 } } }
        emailLabel: Component { Text { text: "Email"; color: Theme.textSecondary; font.pixelSize: 13; bottomPadding: 6 } }
        emailField: Component { ZuviTextField { hint: "Email"; icon: "person" } }
        passwordLabel: Component { Text { text: "Password"; color: Theme.textSecondary; font.pixelSize: 13; bottomPadding: 6 } }
        passwordField: Component { ZuviTextField { hint: "Password"; icon: "lock"; obscureText: true } }
        optionsRow: Component {
            Item {
                implicitHeight: 32
                Text { anchors.verticalCenter: parent.verticalCenter; text: "Remember me"; color: Theme.textPrimary; font.pixelSize: 13 }
                Text { anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter; text: "Forgot password?"; color: Theme.primary; font.pixelSize: 13; font.weight: Font.DemiBold }
            }
        }
        %3
        primaryButton: Component {
            ZuviPrimaryButton { label: signIn.label; loading: signIn.loading; iconName: "chevron_right"; pressAction: signIn.pressable ? function() { signIn.pressed() } : null }
        }
        registerRow: Component {
            Text { horizontalAlignment: Text.AlignHCenter; text: "No account yet? Register"; color: Theme.textSecondary; font.pixelSize: 13 }
        }
    }
    %2 { anchors.fill: parent; pageSlots: slotRecord }
}
)";

// Goes in place of %3 as one more property of LoginSlots; without it errorBanner is not assigned
// at all.
const char* const kBanner = R"(errorBanner: Component {
            Rectangle {
                implicitHeight: 40
                radius: 8
                color: Theme.withAlpha(Theme.danger, 0.12)
                Text { anchors.centerIn: parent; text: "配置读取失败,请稍后重试"; color: Theme.danger; font.pixelSize: 13 }
            }
        })";

// %1: the skin's module, %2: its home body.
const char* const kHomeQml = R"(
import QtQuick
import Kestivo.Ui
import %1
// On the home page's background, as the program draws a skin's body.
Rectangle {
    color: Theme.homeBackground
    property alias homeSlots: slotRecord
    HomeSlots {
        id: slotRecord
        banners: [
            Component {
                Rectangle {
                    objectName: "slot-banner"
                    // Drawn on the home background, as the recommended apps are.
                    readonly property color background: HomeOnBackgroundScope.color
                    height: 44
                    color: Theme.withAlpha(Theme.primary, 0.12)
                    Text { anchors.centerIn: parent; text: "Notice: maintenance on Sunday 周日维护"; color: parent.background }
                }
            }
        ]
        nodeSelector: Component {
            Rectangle {
                objectName: "slot-node"
                // Read as the home cards read it.
                readonly property color accent: HomeAccentScope.accent
                readonly property color inkOnAccent: HomeAccentScope.inkOnAccent
                implicitHeight: 56
                radius: Theme.radiusCard
                color: Theme.surface
                Rectangle { x: 6; y: 14; width: 4; height: parent.height - 28; radius: 2; color: parent.accent }
                Text { x: 16; anchors.verticalCenter: parent.verticalCenter; width: parent.width - 32; elide: Text.ElideRight; text: "🇭🇰 Hong Kong 02 · 香港 02"; color: Theme.textPrimary; font.pixelSize: 14 }
            }
        }
        outboundMode: Component {
            Rectangle {
                objectName: "slot-mode"
                implicitHeight: 56
                radius: Theme.radiusCard
                color: Theme.surface
                Text { x: 16; anchors.verticalCenter: parent.verticalCenter; text: "Rule"; color: Theme.textPrimary; font.pixelSize: 14 }
            }
        }
        usage: Component {
            Rectangle {
                objectName: "slot-usage"
                implicitHeight: 96
                radius: Theme.radiusCard
                color: Theme.surface
                Text { x: 16; y: 16; text: "Data left"; color: Theme.textSecondary; font.pixelSize: 13 }
                Text { x: 16; y: 40; text: "82.4 GB of 100 GB"; color: Theme.textPrimary; font.pixelSize: 22; font.weight: Font.Bold }
            }
        }
        connectHint: Component {
            // The first-connect bubble, in the colours the skin gives it.
            Rectangle {
                objectName: "slot-connect-hint"
                property color bubbleColor: "transparent"
                property color textColor: "transparent"
                implicitWidth: 132
                implicitHeight: 34
                radius: 17
                color: bubbleColor
                Text { anchors.centerIn: parent; text: "Tap to connect"; color: parent.textColor; font.pixelSize: 13 }
            }
        }
        classicConnect: Component {
            Column {
                objectName: "slot-classic-connect"
                property real diameter: 100
                spacing: 22
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: parent.diameter
                    height: parent.diameter
                    radius: width / 2
                    color: Theme.primary
                    AppIcon { anchors.centerIn: parent; name: "power_settings_new"; size: parent.width * 0.4; color: Theme.onPrimary }
                }
                Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Disconnected"; color: Theme.textPrimary; font.pixelSize: 15 }
            }
        }
    }
    %2 { anchors.fill: parent; pageSlots: slotRecord }
}
)";

// %1: the skin's module, %2: its bar.
const char* const kNavQml = R"(
import QtQuick
import Kestivo.Ui
import %1
Rectangle {
    property alias bar: navBar
    color: Theme.bgTop
    %2 { id: navBar; anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom; height: implicitHeight }
}
)";

} // namespace

void SkinSlotsFixture::TearDown()
{
    // The page goes first: its tree holds the ExitCountryModel, which was given detection by
    // reference, and the bar, which was given a pointer to navItems. Freeing either before the
    // page would leave them dangling. The base TearDown resets root again, which does nothing by
    // then.
    root.reset();
    navItems.reset();
    detection.reset();
    SkinPageFixture::TearDown();
}

QByteArray SkinSlotsFixture::loginQml(const char* module, const char* element, bool withBanner)
{
    // All three values go into one arg call, which replaces the markers in a single pass, so a
    // percent sign inside the banner text is not taken for a marker. Kestivo.Skins.Orb and
    // OrbLogin, for example, give an import of that module and an OrbLogin element filling the
    // root.
    return QString::fromUtf8(kLoginQml)
        .arg(QLatin1String(module), QLatin1String(element), withBanner ? QString::fromUtf8(kBanner) : QString())
        .toUtf8();
}

void SkinSlotsFixture::loadLogin(const char* module, const char* element, bool withBanner)
{
    ASSERT_NO_FATAL_FAILURE(load(loginQml(module, element, withBanner)));
}

void SkinSlotsFixture::loadHome(const char* module, const char* element)
{
    const QString qml = QString::fromUtf8(kHomeQml).arg(QLatin1String(module), QLatin1String(element));
    // A fatal failure in load returns only from load; without the wrapper the next line would read
    // root even when no page was created.
    ASSERT_NO_FATAL_FAILURE(load(qml.toUtf8()));
    // homeSlots is the template's alias for slotRecord, the same object the skin's page gets as
    // pageSlots.
    auto* slots = qvariant_cast<HomeSlots*>(root->property("homeSlots"));
    ASSERT_NE(slots, nullptr);
    auto standIn = std::make_unique<SlotsToggle>();
    // The raw pointer is taken before the move, because the binding owns the toggle afterwards;
    // through it a test sets flags and counts taps.
    toggle = standIn.get();
    // root is passed as the parent of this object, the status and the exit country model, so they
    // go with the page and are not deleted here.
    connect = new LiveConnectBinding(*holders, std::move(standIn), root.get());
    status = new LiveHomeStatus(*holders, nullptr, root.get());
    // A state that is never initialised checks nothing.
    DetectionState::Services none {
        .initialized = [] { return false; },
        .connected = [] { return false; },
        .checkIp = [](CancelToken) -> QCoro::Task<Result<IpInfo>> { co_return Result<IpInfo>::error({}); },
        .hasPhysicalNetwork = []() -> QCoro::Task<bool> { co_return false; },
    };
    // By now load has dropped the previous root and its ExitCountryModel, so a second loadHome can
    // replace the old state without leaving a model that refers to it. The new state must exist
    // before the model below, which takes it by reference.
    detection = std::make_unique<DetectionState>(none);
    exitCountry = new ExitCountryModel(*holders, *detection, root.get());
    // The page is already built when these are set, so it first comes up without them and updates
    // afterwards; the settle below gives it time.
    slots->setConnectBinding(connect);
    slots->setStatus(status);
    slots->setExitCountry(exitCountry);
    settle();
}

void SkinSlotsFixture::loadNav(const char* module, const char* element, bool logs)
{
    // Done before load, which sizes root from the window, so the bar is laid out at 400 by 120
    // from the start.
    window->resize(400, 120);
    const QString qml = QString::fromUtf8(kNavQml).arg(QLatin1String(module), QLatin1String(element));
    ASSERT_NO_FATAL_FAILURE(load(qml.toUtf8()));
    // Replaced only after load has destroyed the previous page, whose bar may still point at the
    // old model.
    navItems = std::make_unique<NavItemsModel>();
    navItems->setLogsVisible(logs);
    nav = qvariant_cast<QQuickItem*>(root->property("bar"));
    ASSERT_NE(nav, nullptr);
    nav->setProperty("items", QVariant::fromValue(navItems.get()));
    nav->setProperty("logsVisible", logs);
    settle();
}

void SkinSlotsFixture::resizeTo(int width, int height)
{
    window->resize(width, height);
    // load copied the window's size once and nothing binds the two, so root must be resized by
    // hand or the page would keep its old layout.
    root->setSize(window->size());
    settle(150);
}

void SkinSlotsFixture::grabBoth(const QString& name, bool darkOnly)
{
    // Dark comes last, so the theme is left dark on return; a caller that goes on with light
    // colours must call setDark(false). The name home gives home-light and home-dark, or home-dark
    // alone with darkOnly.
    for (const bool dark : { false, true }) {
        if (darkOnly && !dark)
            continue;
        Theme::instance()->setDark(dark);
        // Past the colour animations.
        settle(350);
        grab(name + (dark ? QStringLiteral("-dark") : QStringLiteral("-light")));
    }
}

QString SkinSlotsFixture::textOf(const char* name) const
{
    auto* item = find(name);
    // A missing or hidden item gives a marker text with its name, so a comparison fails with a
    // readable message instead of dereferencing null.
    return item ? item->property("text").toString() : QStringLiteral("<missing %1>").arg(QLatin1String(name));
}

LoginAction* SkinSlotsFixture::loginAction() const
{
    // Reads the action alias that only the sign-in template declares; after loadHome or loadNav
    // the property is invalid and the result is null. The object belongs to the page.
    return qvariant_cast<LoginAction*>(root->property("action"));
}

} // namespace kestivo::test
