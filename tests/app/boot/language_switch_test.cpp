// The interface language as the running application changes it: the real
// root view over the real application view, the language chosen the way the
// program's own selectors choose it, and the texts the open pages show read
// right after the choice.

#include "account/storage/board_storage_service.h"
#include "account/storage/shared_prefs_storage.h"
#include "app/boot/app_entry.h"
#include "app/boot/application_view.h"
#include "app/boot/bootstrap_gate.h"
#include "common/boot_diagnostics.h"
#include "common/storage/key_value_store.h"
#include "core/facade/mihomo_core.h"
#include "desktop/desktop_env_fixture.h"
#include "l10n/localization.h"
#include "l10n/message_key_list.h"
#include "l10n/message_lookup.h"
#include "state/app_bootstrap.h"
#include "state/global_state.h"
#include "state/holders/app_config_notifier.h"
#include "support/async_test.h"
#include "ui/router.h"
#include "views/home/account_home_model.h"
#include "views/signin/language_selector_model.h"
#include "views/signin/login_page_model.h"
#include "views/tools/tools_model.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

namespace kestivo::test {

namespace {

QStringList g_warnings;

void collect(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    // The offscreen platform says what it cannot do; that is no fault of ours.
    // Nor is the test runner's environment, which has no runtime directory.
    if (type != QtDebugMsg && type != QtInfoMsg && !text.startsWith("This plugin does not support")
        && !text.startsWith("QStandardPaths: XDG_RUNTIME_DIR not set"))
        g_warnings.append(text);
}

/// Runs the loop a while, deferred deletions included.
void settle()
{
    spin(std::chrono::milliseconds(100));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    spin(std::chrono::milliseconds(50));
}

/// The texts of the Text items shown under an item; the items named in
/// `skip` are left out.
QStringList shownTexts(QQuickItem* item, const QStringList& skip = {})
{
    QStringList texts;
    if (!item || !item->isVisible() || item->opacity() <= 0 || skip.contains(item->objectName()))
        return texts;
    if (item->inherits("QQuickText")) {
        const QString text = item->property("text").toString().trimmed();
        if (!text.isEmpty())
            texts.append(text);
    }
    const QList<QQuickItem*> children = item->childItems();
    for (QQuickItem* child : children)
        texts += shownTexts(child, skip);
    return texts;
}

bool hasChinese(const QString& text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 0x3000 && u <= 0x9fff) || (u >= 0xff00 && u <= 0xffef);
    });
}

/// The English texts of the simple messages that are no Chinese text too: on
/// a page in Chinese, each is a text left behind by a change of the language.
const QSet<QString>& englishOnlyTexts()
{
    static const QSet<QString> texts = [] {
        const MessageLookup* english = MessageLookup::forLocale(QStringLiteral("en"));
        const MessageLookup* chinese = MessageLookup::forLocale(QStringLiteral("zh_CN"));
        QSet<QString> chineseTexts;
        for (const QString& key : chinese->keys())
            chineseTexts.insert(chinese->rawText(key).value_or(QString()).trimmed());
        QSet<QString> out;
        for (const MessageKey& key : MessageKeyList::instance().keys()) {
            const QString text = english->rawText(key.key).value_or(QString()).trimmed();
            if (!key.isTemplate() && !text.isEmpty() && !chineseTexts.contains(text))
                out.insert(text);
        }
        return out;
    }();
    return texts;
}

/// The view model of the page an item belongs to.
template <typename Model> Model* modelAbove(QQuickItem* item)
{
    for (; item; item = item->parentItem()) {
        if (auto* model = qvariant_cast<Model*>(item->property("model")))
            return model;
    }
    return nullptr;
}

/// The real root view over the real application view, with the messages of
/// the run collected, while its user changes the interface language.
class LanguageSwitch : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("TMPDIR", env.path().toUtf8());
        BootDiagnostics::resetForTests();
        g_warnings.clear();
        qInstallMessageHandler(collect);
        KeyValueStore::setShared(KeyValueStore::open(env.path("prefs.json")));
        account::AccountStorageProviders::overrideStorage(
            std::make_shared<account::SharedPrefsStorage>(KeyValueStore::shared()));
        Config config = AppBootstrap::fallbackConfig();
        config.appSetting.disclaimerAccepted = true;
        globalState().setConfig(config);
        globalState().setAppState(AppBootstrap::createInitialAppState(12));
        globalState().setPackageInfo(AppBootstrap::fallbackPackageInfo());

        BootstrapGate::Steps steps;
        steps.initGlobalState = [](int) -> QCoro::Task<> { co_return; };
        steps.makeApplication = [this] {
            view = std::make_unique<ApplicationView>(nullptr);
            view->attachWindow(qobject_cast<QQuickWindow*>(engine.rootObjects().value(0)));
        };
        gate = std::make_unique<BootstrapGate>(steps);
        BootstrapGate::setCurrent(gate.get());
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine.load(appRootViewUrl());
        ASSERT_EQ(engine.rootObjects().size(), 1);
        window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        ASSERT_TRUE(window);
        // As start-up does once it has set the window up.
        window->show();
        ASSERT_TRUE(waitUntil([&] { return window->isExposed(); }));
        await(gate->run());
        ASSERT_TRUE(waitUntil([&] { return window->findChild<QQuickItem*>("application-content") != nullptr; }));
        settle();
        spin(std::chrono::milliseconds(500));
    }
    void TearDown() override
    {
        qDeleteAll(engine.rootObjects());
        settle();
        // As the program quits: the core stops while the view is still
        // there, since a core setup still running resumes into it.
        await(mihomoCore().shutdown());
        view.reset();
        BootstrapGate::setCurrent(nullptr);
        gate.reset();
        KeyValueStore::setShared(nullptr);
        account::AccountStorageProviders::resetForTests();
        settle();
        qInstallMessageHandler(nullptr);
        qunsetenv("TMPDIR");
        EXPECT_TRUE(g_warnings.isEmpty()) << g_warnings.join(u'\n').toStdString();
        // The tests after these read English.
        Localization::instance().applyLanguageSetting(QStringLiteral("en"));
    }
    /// Waits until the route host shows the location with one of the items
    /// named visible.
    bool shows(const QString& location, const std::vector<const char*>& items)
    {
        return waitUntil([&] {
            if (view->router().location() != location)
                return false;
            for (const char* name : items) {
                for (QQuickItem* found : window->findChildren<QQuickItem*>(name))
                    if (found->isVisible())
                        return true;
            }
            return false;
        });
    }
    /// Stores the language as the settings' views do.
    void storeLanguage(const QString& code)
    {
        view->holders().get(appSettingProvider).updateState([&](const AppSettingProps& props) {
            return props.copyWith([&](AppSettingProps& p) { p.locale = code; });
        });
    }
    QStringList pageTexts(const QStringList& skip = {}) const
    {
        return shownTexts(window->findChild<QQuickItem*>("route-host"), skip);
    }
    /// The routed pages read Chinese: no text of theirs stayed English.
    void expectChinese(const char* where, const QStringList& skip = {}) const
    {
        const QStringList texts = pageTexts(skip);
        QStringList english;
        for (const QString& text : texts) {
            if (englishOnlyTexts().contains(text))
                english.append(text);
        }
        EXPECT_TRUE(english.isEmpty()) << where << ": " << english.join(u" | ").toStdString();
        EXPECT_TRUE(std::any_of(texts.cbegin(), texts.cend(), hasChinese))
            << where << ": " << texts.join(u" | ").toStdString();
    }
    /// The routed pages read English: no text of theirs stayed Chinese.
    void expectEnglish(const char* where, const QStringList& skip = {}) const
    {
        QStringList chinese;
        for (const QString& text : pageTexts(skip)) {
            if (hasChinese(text))
                chinese.append(text);
        }
        EXPECT_TRUE(chinese.isEmpty()) << where << ": " << chinese.join(u" | ").toStdString();
    }

    ScopedDesktopEnv env;
    QQmlApplicationEngine engine;
    std::unique_ptr<ApplicationView> view;
    std::unique_ptr<BootstrapGate> gate;
    QQuickWindow* window = nullptr;
};

} // namespace

/// A language chosen redraws the open page at once, to Chinese and back: the
/// sign-in page from its language menu, the home and the proxies page as the
/// setting changes, the tools page from its language row.
TEST_F(LanguageSwitch, AChosenLanguageRedrawsTheOpenPageAtOnce)
{
    ASSERT_TRUE(shows(QStringLiteral("/login"), { "login-layout" }));
    auto* login = modelAbove<LoginPageModel>(window->findChild<QQuickItem*>("login-layout"));
    ASSERT_TRUE(login && login->languages());
    // A start-up failure is worded when it happens.
    const QStringList failure { QStringLiteral("init-fail-text") };
    login->languages()->choose(QStringLiteral("zh_CN"));
    settle();
    expectChinese("sign-in", failure);
    login->languages()->choose(QStringLiteral("en"));
    settle();
    expectEnglish("sign-in", failure);

    view->router().setSignedIn(true);
    view->router().go(QStringLiteral("/"));
    ASSERT_TRUE(shows(QStringLiteral("/"), { "home-body" }));
    settle();
    storeLanguage(QStringLiteral("zh_CN"));
    settle();
    expectChinese("home");
    storeLanguage(QStringLiteral("en"));
    settle();
    expectEnglish("home");

    auto* home = modelAbove<AccountHomeModel>(window->findChild<QQuickItem*>("home-body"));
    ASSERT_TRUE(home);
    home->nodeSelector()->tap();
    ASSERT_TRUE(shows(QStringLiteral("/proxies"), { "proxies-search-toggle" }));
    spin(std::chrono::milliseconds(400));
    settle();
    storeLanguage(QStringLiteral("zh_CN"));
    settle();
    expectChinese("proxies");
    storeLanguage(QStringLiteral("en"));
    settle();
    expectEnglish("proxies");

    view->router().pushLocation(QStringLiteral("/mine/tools"));
    ASSERT_TRUE(shows(QStringLiteral("/mine/tools"), { "tools-list" }));
    spin(std::chrono::milliseconds(400));
    settle();
    auto* tools = modelAbove<ToolsModel>(window->findChild<QQuickItem*>("tools-list"));
    ASSERT_TRUE(tools);
    const auto row
        = [](const QString& code) { return int(ToolsModel::languages().indexOf(std::optional<QString>(code))); };
    tools->answerOption(QStringLiteral("language"), row(QStringLiteral("zh_CN")));
    settle();
    expectChinese("tools");
    tools->answerOption(QStringLiteral("language"), row(QStringLiteral("en")));
    settle();
    expectEnglish("tools");
    EXPECT_EQ(globalState().config().appSetting.locale, QStringLiteral("en"));
}

/// A route whose page is not there yet is titled in the interface language,
/// never with its route name.
TEST_F(LanguageSwitch, ARouteWithoutItsPageShowsItsTitle)
{
    view->router().setSignedIn(true);
    const struct {
        const char* location;
        const char* name;
        const char* title;
    } cases[] = {
        { "/mine", "mine", "User Center" },
        { "/proxy-chain", "proxy_chain", "Proxy Chain" },
        { "/mine/tools/unlock-check", "unlock_check", "Streaming / AI Unlock Check" },
    };
    for (const auto& c : cases) {
        const QString location = QString::fromLatin1(c.location);
        view->router().go(location);
        EXPECT_TRUE(waitUntil([&] {
            return view->router().location() == location && pageTexts().contains(QString::fromLatin1(c.title));
        })) << c.location
            << ": " << pageTexts().join(u" | ").toStdString();
        EXPECT_FALSE(pageTexts().contains(QString::fromLatin1(c.name))) << c.location;
    }
    spin(std::chrono::milliseconds(400));
    storeLanguage(QStringLiteral("zh_CN"));
    settle();
    EXPECT_TRUE(pageTexts().contains(QStringLiteral("流媒体 / AI 解锁检测"))) << pageTexts().join(u" | ").toStdString();
    storeLanguage(QStringLiteral("en"));
    settle();
    EXPECT_TRUE(pageTexts().contains(QStringLiteral("Streaming / AI Unlock Check")));
}

} // namespace kestivo::test
