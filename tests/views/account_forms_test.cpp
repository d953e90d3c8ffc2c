/*
 * Checks the small models and controls around the account pages: letter avatars, the filter on
 * download addresses, the recommended apps row, the language selector, the form fields and the
 * state behind the connect toggle. Plain tests call a function and compare its result. Fixture
 * tests build a model over callbacks or the fixture's holders and, where drawing matters, expose
 * it to QML under a name before loading a snippet that uses that name. The model is then a local
 * while the loaded scene belongs to the fixture, so these tests end by resetting root.
 */
#include "account/config/config_entry.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/app_state_notifier.h"
#include "state/holders/profiles.h"
#include "support/async_test.h"
#include "support/press_catcher.h"
#include "ui/theme.h"
#include "views/home/app_avatar.h"
#include "views/home/connect_toggle_mixin.h"
#include "views/home/recommend_apps_model.h"
#include "views/signin/language_selector_model.h"
#include "views/views_state_fixture.h"

#include <QQmlProperty>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

// The initial and both colours have to come from the trimmed name: "  maps  " and "maps" must give
// the same avatar, or one app would change colour with stray spaces in its configured name.
TEST(AppAvatar, TrimmedNameGivesItsUpperInitialAndTheSameColoursEveryTime)
{
    const auto spaced = appAvatar(QStringLiteral("  maps  "), false);
    const auto plain = appAvatar(QStringLiteral("maps"), false);
    EXPECT_EQ(spaced.initial, QStringLiteral("M"));
    EXPECT_EQ(spaced.fill, plain.fill);
    EXPECT_EQ(spaced.ink, plain.ink);
    EXPECT_TRUE(spaced.fill.isValid());
    // Dark and light differ in lightness, not in hue.
    const auto dark = appAvatar(QStringLiteral("maps"), true);
    EXPECT_EQ(dark.fill.hslHue(), plain.fill.hslHue());
    EXPECT_LT(dark.fill.lightnessF(), plain.fill.lightnessF());
    EXPECT_GT(dark.ink.lightnessF(), plain.ink.lightnessF());
    // Other names spread over the wheel.
    QSet<int> hues;
    // The set drops equal hues, so six names must leave at least four entries. Two names may share
    // a hue with others and the test still passes; a hash that puts nearly all names on one hue
    // does not.
    for (const auto* name : { "Alpha", "Beta", "Gamma", "Delta", "Epsilon", "Zeta" })
        hues.insert(appAvatarHue(QString::fromLatin1(name)));
    EXPECT_GT(hues.size(), 3);
}

// A name of blanks and a tab trims to nothing and must give an empty initial, not a space. The
// emoji lies outside the basic plane and takes two QChars, so cutting after the first would leave
// half a surrogate pair. The accented letter shows that upper-casing is not limited to ASCII.
TEST(AppAvatar, BlankNameHasNoInitialAndAnAstralFirstCharacterStaysWhole)
{
    EXPECT_TRUE(appAvatar(QStringLiteral("   \t "), false).initial.isEmpty());
    EXPECT_EQ(appAvatar(QStringLiteral("😀 Fun"), false).initial, QStringLiteral("😀"));
    EXPECT_EQ(appAvatar(QStringLiteral("éclair"), false).initial, QStringLiteral("É"));
}

TEST(AppAvatar, OnlyWebAddressesAreOpened)
{
    // The scheme decides, compared without regard to case, but it is not enough on its own: the
    // last row has an http scheme and is still refused for the space in its host. An empty address
    // is refused too.
    const std::pair<const char*, bool> cases[] = {
        { "https://example.org/app", true },
        { "HTTPS://example.org/app", true },
        { "http://example.org", true },
        { "myapp://install", false },
        { "javascript:alert(1)", false },
        { "file:///etc/passwd", false },
        { "", false },
        { "http://exa mple.org", false },
    };
    for (const auto& [address, expected] : cases)
        EXPECT_EQ(isAppDownloadUrl(QString::fromUtf8(address)), expected) << address;
}

class AccountForms : public ViewsStateFixture { };

TEST_F(AccountForms, RecommendedAppsFollowInitialisationAndOpenOnlyWebAddresses)
{
    auto initialized = reactive::Source<bool>::make(false);
    QList<account::RecommendApp> apps;
    QList<QUrl> opened;
    // The callbacks capture the two lists by reference, so the lists are declared before the model
    // and outlive it. Filling the list later says nothing to the model by itself; the change of
    // the initialized source does that.
    RecommendAppsModel model(RecommendAppsDeps { initialized, [&] { return apps; },
                                                 [&](const QUrl& url) {
                                                     opened.append(url);
                                                     return true;
                                                 } });
    EXPECT_TRUE(model.apps().isEmpty());

    apps = { { QStringLiteral(" Maps "), QString(), QStringLiteral("HTTPS://example.org/maps") },
             { QStringLiteral("Evil"), QString(), QStringLiteral("javascript:alert(1)") } };
    initialized->set(true);
    // Both apps are listed, the one with a script address included. The address is judged when an
    // app is opened, not when the list is built.
    ASSERT_EQ(model.apps().size(), 2);
    EXPECT_EQ(model.apps().first().toMap().value(QStringLiteral("initial")).toString(), QStringLiteral("M"));

    model.open(QStringLiteral("HTTPS://example.org/maps"));
    model.open(QStringLiteral("javascript:alert(1)"));
    model.open(QStringLiteral("myapp://x"));
    // Waits a little before counting, so that an opening that came late for one of the two refused
    // addresses would still be seen.
    settle(30);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().host(), QStringLiteral("example.org"));
}

TEST_F(AccountForms, LanguageChoiceWritesOnlyTheLocale)
{
    auto& setting = holders->get(appSettingProvider);
    // Clears the locale first, so that no entry starts as the current one and choosing "ja" below
    // is a real change whatever the fixture's default is.
    setting.updateState([](const AppSettingProps& old) {
        auto next = old;
        next.locale = std::nullopt;
        return next;
    });
    const auto before = setting.state();
    LanguageSelectorModel model(setting);
    for (const auto& entry : model.entries())
        EXPECT_FALSE(entry.toMap().value(QStringLiteral("current")).toBool());

    int changes = 0;
    QObject::connect(&model, &LanguageSelectorModel::changed, [&] { ++changes; });
    model.choose(QStringLiteral("ja"));
    EXPECT_EQ(setting.state().locale, QStringLiteral("ja"));
    // The expected settings are the old ones with the locale alone replaced. Comparing the whole
    // struct catches a write to any other field, which a look at the locale would miss.
    auto expected = before;
    expected.locale = QStringLiteral("ja");
    EXPECT_EQ(setting.state(), expected);
    EXPECT_EQ(changes, 1);

    // "de" is not among the four offered languages, so the choice is dropped and "ja" stays both
    // in the setting and as the single entry marked current.
    model.choose(QStringLiteral("de"));
    EXPECT_EQ(setting.state().locale, QStringLiteral("ja"));
    const auto entries = model.entries();
    ASSERT_EQ(entries.size(), 4);
    QStringList order;
    for (const auto& entry : entries) {
        const auto map = entry.toMap();
        order.append(map.value(QStringLiteral("code")).toString());
        EXPECT_EQ(map.value(QStringLiteral("current")).toBool(), map.value(QStringLiteral("code")).toString() == u"ja");
    }
    EXPECT_EQ(
        order,
        (QStringList { QStringLiteral("zh_CN"), QStringLiteral("en"), QStringLiteral("ja"), QStringLiteral("ru") }));
}

TEST_F(AccountForms, LanguageMenuShowsTheCurrentLanguageAndChoosesFromTheWindow)
{
    auto& setting = holders->get(appSettingProvider);
    LanguageSelectorModel model(setting);
    model.choose(QStringLiteral("en"));
    // The name has to be exposed before the load, because the snippet's binding looks up
    // "languages" while the scene is being created.
    expose(QStringLiteral("languages"), &model);
    ASSERT_TRUE(load("Rectangle { color: Theme.shellBackground\n"
                     "  LanguageSelector { x: 12; y: 12; model: languages } }",
                     QSize(260, 260)));
    tap(find("language-selector-button"));
    settle(100);
    grab(QStringLiteral("language_selector_menu"));
    // The menu stands on its own card, under every entry.
    QQuickItem* surface = find("language-selector-surface");
    ASSERT_NE(surface, nullptr);
    EXPECT_TRUE(surface->isVisible());
    EXPECT_EQ(surface->property("color").value<QColor>(), Theme::instance()->surface());
    // The card and the entries have different parents, so both are mapped to scene coordinates
    // before one rectangle is tested for lying inside the other.
    const QRectF card = surface->mapRectToScene(surface->boundingRect());
    for (const char* entry : { "language-zh_CN", "language-en", "language-ja", "language-ru" }) {
        QQuickItem* item = find(entry);
        ASSERT_NE(item, nullptr) << entry;
        EXPECT_TRUE(card.contains(item->mapRectToScene(item->boundingRect()))) << entry;
    }
    tap(find("language-ru"));
    EXPECT_EQ(setting.state().locale, QStringLiteral("ru"));
    // The scene still binds to the local model, which is destroyed when the test returns, so the
    // scene has to go first.
    root.reset();
}

/// The menu takes every press on it and beside it: its entries are its own,
/// a tap on its edge keeps it, a tap beside it only closes it.
TEST_F(AccountForms, NoPressOnTheLanguageMenuOrBesideItReachesThePage)
{
    auto& setting = holders->get(appSettingProvider);
    LanguageSelectorModel model(setting);
    model.choose(QStringLiteral("en"));
    expose(QStringLiteral("languages"), &model);
    ASSERT_TRUE(load("Rectangle { color: Theme.shellBackground\n"
                     "  LanguageSelector { x: 12; y: 12; model: languages } }",
                     QSize(260, 260)));
    auto* menu = root->findChild<QObject*>(QStringLiteral("language-selector-menu"));
    ASSERT_NE(menu, nullptr);
    QQuickItem* catcher = addPressCatcher(*engine, root.get());
    ASSERT_NE(catcher, nullptr);
    // Opens the menu with the catcher hidden, since the catcher would otherwise take the tap meant
    // for the button. It is shown again once the menu is fully open, so from then on a press that
    // gets past the menu is counted.
    const auto opened = [&] {
        catcher->setVisible(false);
        tap(find("language-selector-button"));
        const bool shown = waitUntil([&] { return menu->property("opened").toBool(); });
        catcher->setVisible(true);
        return shown;
    };

    ASSERT_TRUE(opened());
    tapAt(popupPoint(menu, 3));
    EXPECT_TRUE(menu->property("visible").toBool()) << "a tap on the menu's edge keeps it";
    EXPECT_EQ(caught(catcher), 0) << "a tap on the menu's edge reached the page";
    // The point is near the bottom right corner of the 260 by 260 window, away from the menu. The
    // check that follows waits for "visible" and not "opened", because a popup stops being opened
    // as soon as its closing starts but stays visible until it has ended.
    tapAt(QPointF(240, 245));
    EXPECT_TRUE(waitUntil([&] { return !menu->property("visible").toBool(); })) << "a tap beside it closes it";
    EXPECT_EQ(caught(catcher), 0) << "the closing tap reached the page";

    ASSERT_TRUE(opened());
    tap(find("language-ja"));
    EXPECT_EQ(setting.state().locale, QStringLiteral("ja")) << "the entry takes its tap";
    EXPECT_EQ(caught(catcher), 0) << "a tap on an entry reached the page";
    model.choose(QStringLiteral("en"));
    root.reset();
}

TEST_F(AccountForms, FormPageAndFieldsDrawAndTheContainerIgnoresABogusTopInset)
{
    ASSERT_TRUE(load("XBContainer { insetTop: 500; insetBottom: 20\n"
                     "  Column { x: 24; y: 24; spacing: 16\n"
                     "    XBInputField { label: 'E-mail'; hint: 'you@example.org'; prefixIcon: 'mail' }\n"
                     "    XBInputField { objectName: 'bad'; label: 'Password'; text: 'abc'; obscureText: true\n"
                     "      prefixIcon: 'lock'; validator: function(t) { return t.length < 6 ? 'Too short' : '' }\n"
                     "      Component.onCompleted: validate() }\n"
                     "    XBInputField { label: 'Code'; hint: '6 digits'; enabled: false }\n"
                     "  } }"));
    // A top inset of 500 counts as none, so the area starts at 0, while the bottom inset is still
    // honoured: 760 - 20 = 740. The second load shows that a plausible inset of 40 is applied as
    // given.
    EXPECT_EQ(find("xb-container-area")->y(), 0);
    EXPECT_EQ(find("xb-container-area")->height(), 760 - 20);
    // The field validates itself on completion: "abc" has 3 characters, fewer than the 6 its
    // validator asks for, so the error is there before the user types.
    EXPECT_TRUE(QQmlProperty::read(find("bad"), QStringLiteral("hasError")).toBool());
    grab(QStringLiteral("account_form_fields"));

    ASSERT_TRUE(load("XBContainer { insetTop: 40 }"));
    EXPECT_EQ(find("xb-container-area")->y(), 40);
}

TEST_F(AccountForms, RecommendedAppsRowIsAbsentWithoutAppsAndDrawsAvatarsWithThem)
{
    auto initialized = reactive::Source<bool>::make(true);
    QList<account::RecommendApp> apps;
    QList<QUrl> opened;
    RecommendAppsModel model(RecommendAppsDeps { initialized, [&] { return apps; },
                                                 [&](const QUrl& url) {
                                                     opened.append(url);
                                                     return true;
                                                 } });
    expose(QStringLiteral("apps"), &model);
    const QByteArray body = "Column { width: parent.width\n"
                            "  RecommendAppsSection { objectName: 'section'; width: parent.width; model: apps }\n"
                            "  Rectangle { objectName: 'below'; width: 10; height: 10 } }";
    ASSERT_TRUE(load(body, QSize(420, 200)));
    // A column gives no room to an item that is hidden or has no height, so the rectangle below
    // sits at 0 exactly when the section takes no space at all.
    EXPECT_EQ(find("below")->y(), 0);

    // The names come from the remote configuration: a tag in one must not
    // make the row fetch anything.
    QTcpServer tracker;
    // Listening without a port lets the system pick a free one, and the tag below is built with
    // that port. If the name were drawn as rich text, its image would be requested and a
    // connection would be waiting here.
    ASSERT_TRUE(tracker.listen(QHostAddress::LocalHost));
    const QString hostile = QStringLiteral("<img src=\"http://127.0.0.1:%1/seen.png\">Chat").arg(tracker.serverPort());
    apps
        = { { QStringLiteral(" Maps "), QString(), QStringLiteral("https://example.org/maps") },
            { hostile, QString(), QStringLiteral("https://example.org/chat") },
            { QStringLiteral("   "), QString(), QStringLiteral("https://example.org/blank") },
            { QStringLiteral("A very long application name"), QString(), QStringLiteral("https://example.org/long") } };
    // The value goes from true to false, yet the new list has to appear: the row follows the
    // change of the source and does not ask for true.
    initialized->set(false);
    settle(300);
    EXPECT_GT(find("below")->y(), 0);
    // The expected outcome is that nothing happens, so this waits out the full 1.5 seconds before
    // it passes.
    EXPECT_FALSE(waitUntil([&] { return tracker.hasPendingConnections(); }, std::chrono::milliseconds(1500)));
    grab(QStringLiteral("recommend_apps"));
    tap(find("recommend-app-0"));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().path(), QStringLiteral("/maps"));

    // A logo that cannot be fetched falls back to the letter avatar.
    apps = { { QStringLiteral("Broken"), QStringLiteral("http://127.0.0.1:9/none.png"),
               QStringLiteral("https://example.org/broken") } };
    initialized->set(true);
    EXPECT_TRUE(waitUntil([&] {
        auto* initial = find("recommend-app-initial-0");
        return initial && initial->isVisible();
    }));
    // The logo that fails to load can leave warnings, which are expected here, so they are dropped
    // before the scene goes.
    warnings().clear();
    root.reset();
}

TEST_F(AccountForms, TheConnectToggleReadsRunTimeAndTheCurrentProfileFromTheStateLayer)
{
    // The deps are built once, before there is a profile or a run time. The later checks read the
    // same objects, so they pass only if these follow the holders and are not a copy taken at the
    // start.
    auto deps = connectToggleDeps(*holders, nullptr, [](bool) -> QCoro::Task<> { co_return; });
    EXPECT_FALSE(deps.hasProfile->get());
    EXPECT_FALSE(deps.runTime->get().has_value());
    Profile profile;
    profile.id = QStringLiteral("p");
    holders->get(profilesProvider).setProfile(profile);
    holders->get(currentProfileIdProvider).setValue(QStringLiteral("p"));
    EXPECT_TRUE(deps.hasProfile->get());
    holders->get(runTimeProvider).setValue(1000);
    EXPECT_EQ(deps.runTime->get(), 1000);
}

} // namespace
} // namespace kestivo::test
