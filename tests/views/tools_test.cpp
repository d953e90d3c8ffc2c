/*
 * Drives the tools page's model without a view: a test puts state into the holders, reads the rows
 * the model derives from it, then taps a row or answers its option and checks what was stored,
 * toasted, messaged or routed. Rows are grouped by section index: 0 general, 1 tools, 2
 * diagnostics, 3 about. Services that take time are held open with a Completer, so a second tap
 * can arrive while the first is still running. Language, skin and the running-action guards live
 * outside the model, so a test that changes the language puts English back.
 */
#include "views/tools_fixture.h"

#include "app/controller/background_tasks.h"
#include "common/async/completer.h"
#include "common/storage/key_value_store.h"
#include "l10n/localization.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/dev_mode_notifier.h"
#include "support/async_test.h"
#include "support/qt_printers.h"
#include "ui/zuvi_ui_skin.h"
#include "views/tools/network_settings_model.h"
#include "views/tools/tools_model.h"

using namespace kestivo;
using namespace kestivo::test;

namespace {

class ToolsModelTest : public ToolsFixture {
protected:
    // Waits for the switch to finish, so rows read on the next line already see the new mode.
    void setDevMode(bool on)
    {
        auto& dev = holders->get(devModeProvider);
        await(on ? dev.enable() : dev.disable());
    }
    // Replaces the whole state through updateState instead of editing it in place; fn gets the
    // value that copyWith is building, as p itself is const.
    void setApp(const std::function<void(AppSettingProps&)>& fn)
    {
        holders->get(appSettingProvider).updateState([&](const AppSettingProps& p) { return p.copyWith(fn); });
    }
    const AppSettingProps& app() { return holders->get(appSettingProvider).state(); }
};

TEST_F(ToolsModelTest, DiagnosticsRowsFollowDeveloperModeAndLogCapture)
{
    // One model serves the whole test, so each rowIds call shows that the rows follow the holders
    // as they are now and not as they were at construction.
    ToolsModel model(services());
    const QStringList six { "dashboard", "connections", "dnsQuery", "unlockCheck", "flushFakeIp", "updateGeo" };
    EXPECT_EQ(model.rowIds(2), six);
    EXPECT_EQ(model.rowIds(3), QStringList { "about" });

    setDevMode(true);
    EXPECT_EQ(model.rowIds(2), six + QStringList({ "logCapture", "logLevel", "exportLogs", "disableDevMode" }));
    EXPECT_EQ(model.rowIds(3), QStringList { "about" }) << "the Logs row needs log capture as well";
    model.toggle(QStringLiteral("logCapture"), true);
    EXPECT_EQ(model.rowIds(3), (QStringList { "logs", "about" }));

    // Leaving developer mode also turns log capture off.
    await(model.leaveDevMode());
    EXPECT_FALSE(app().logCapture);
    EXPECT_EQ(model.rowIds(2), six);
    EXPECT_EQ(toasts.last(), QStringLiteral("Developer mode disabled"));
    // Developer mode comes back on to tell cleared from hidden: if log capture were still stored
    // as true, the logs row would reappear here.
    setDevMode(true);
    EXPECT_EQ(model.rowIds(3), QStringList { "about" });
}

TEST_F(ToolsModelTest, GeneralRowsFollowTheSkinAndAutoLaunch)
{
    // The skin is chosen first because it decides which theme rows exist: this one offers both
    // mode and colour, while the two skins tried below each drop one of them.
    ZuviUi::overrideIdForTesting(QStringLiteral("ios"));
    ToolsModel model(services());
    EXPECT_EQ(model.rowIds(0), (QStringList { "themeMode", "themeColor", "language", "autoLaunch", "autoRun" }));
    setApp([](AppSettingProps& p) {
        p.autoLaunch = true;
        p.silentLaunch = true;
    });
    EXPECT_TRUE(model.rowIds(0).contains(QStringLiteral("silentLaunch")));
    model.toggle(QStringLiteral("autoLaunch"), false);
    EXPECT_FALSE(model.rowIds(0).contains(QStringLiteral("silentLaunch")));
    EXPECT_TRUE(app().silentLaunch) << "the hidden row's stored value stays";

    // The model is not rebuilt after the skin changes, so the rows have to look the skin up again
    // on each read.
    ZuviUi::overrideIdForTesting(QStringLiteral("aurora"));
    EXPECT_FALSE(model.rowIds(0).contains(QStringLiteral("themeMode")));
    ZuviUi::overrideIdForTesting(QStringLiteral("classic"));
    EXPECT_FALSE(model.rowIds(0).contains(QStringLiteral("themeColor")));
    EXPECT_TRUE(model.rowIds(0).contains(QStringLiteral("themeMode")));
}

// Finds a row by id within a section. An unknown id gives an empty map, whose values read as 0 or
// an empty string, so an expectation of 0 or empty text would also pass when the row is not there.
// The section index must exist, as at() does not allow one out of range.
QVariantMap row(const ToolsModel& model, int section, const QString& id)
{
    for (const QVariant& r : model.sections().at(section).toMap().value(QStringLiteral("rows")).toList()) {
        if (r.toMap().value(QStringLiteral("id")).toString() == id)
            return r.toMap();
    }
    return {};
}

TEST_F(ToolsModelTest, LanguageIsKeptUnlessAChoiceIsMade)
{
    ToolsModel model(services());
    setApp([](AppSettingProps& p) { p.locale = QStringLiteral("ja"); });
    // Options start with Default at 0, then English 1, Japanese 2, Russian 3 and Simplified
    // Chinese 4, so "ja" is marked at 2.
    EXPECT_EQ(row(model, 0, QStringLiteral("language")).value(QStringLiteral("optionIndex")).toInt(), 2);

    // Dismissing the dialog, or tapping the marked choice again, answers none.
    model.answerOption(QStringLiteral("language"), -1);
    EXPECT_EQ(app().locale, QStringLiteral("ja"));

    model.answerOption(QStringLiteral("language"), 4);
    EXPECT_EQ(app().locale, QStringLiteral("zh_CN"));
    model.answerOption(QStringLiteral("language"), 0);
    EXPECT_EQ(app().locale, std::nullopt) << "Default clears the language";
    EXPECT_EQ(row(model, 0, QStringLiteral("language")).value(QStringLiteral("subtitle")).toString(),
              QStringLiteral("Default"));

    // The hyphenated spelling has to mark the same choice as the underscored one that answering 4
    // stores.
    setApp([](AppSettingProps& p) { p.locale = QStringLiteral("zh-CN"); });
    EXPECT_EQ(row(model, 0, QStringLiteral("language")).value(QStringLiteral("optionIndex")).toInt(), 4);
}

TEST_F(ToolsModelTest, LanguagesAreNamedInThemselvesWhateverTheInterfaceLanguage)
{
    const QStringList own { "English", "日本語", "Русский", "简体中文" };
    const QStringList defaults { "Default", "既定", "По умолчанию", "默认" };
    const QStringList interfaces { "en", "ja", "ru", "zh_CN" };
    // The lists run in parallel: for i = 1 the interface is Japanese, the first option is the
    // Japanese word for default, the four language names stay unchanged, and the subtitle is the
    // second of them.
    for (qsizetype i = 0; i < interfaces.size(); ++i) {
        SCOPED_TRACE(interfaces.at(i).toStdString());
        // The interface language and the stored locale are set separately: this call changes the
        // translated words, and the stored locale decides which option is marked.
        Localization::instance().applyLanguageSetting(interfaces.at(i));
        setApp([&](AppSettingProps& p) { p.locale = interfaces.at(i); });
        ToolsModel model(services());
        const QVariantMap language = row(model, 0, QStringLiteral("language"));
        EXPECT_EQ(language.value(QStringLiteral("options")).toStringList(), QStringList { defaults.at(i) } + own);
        EXPECT_EQ(language.value(QStringLiteral("subtitle")).toString(), own.at(i));
    }
    // Localization is one instance for the whole process, so later tests would otherwise compare
    // their English texts with Chinese ones.
    Localization::instance().applyLanguageSetting(QStringLiteral("en"));
}

TEST_F(ToolsModelTest, ThemeModeFollowingTheSystemShowsAsDark)
{
    ToolsModel model(services());
    // System has no option of its own: light is 0 and dark is 1, and system is displayed as dark.
    // Answering -1 must therefore leave system stored, where writing back the marked index would
    // turn it into dark.
    holders->get(themeSettingProvider).updateState([](const ThemeProps& p) {
        return p.copyWith([](ThemeProps& t) { t.themeMode = ThemeMode::system; });
    });
    const QVariantMap theme = row(model, 0, QStringLiteral("themeMode"));
    EXPECT_EQ(theme.value(QStringLiteral("subtitle")).toString(), QStringLiteral("Dark"));
    EXPECT_EQ(theme.value(QStringLiteral("optionIndex")).toInt(), 1);
    model.answerOption(QStringLiteral("themeMode"), -1);
    EXPECT_EQ(holders->get(themeSettingProvider).state().themeMode, ThemeMode::system);
    model.answerOption(QStringLiteral("themeMode"), 0);
    EXPECT_EQ(holders->get(themeSettingProvider).state().themeMode, ThemeMode::light);
}

TEST_F(ToolsModelTest, LogLevelAppIsOfferedAndStored)
{
    // The log level row exists only in developer mode; without this, row() would return an empty
    // map and the options would be an empty list.
    setDevMode(true);
    ToolsModel model(services());
    const QVariantMap level = row(model, 2, QStringLiteral("logLevel"));
    EXPECT_EQ(level.value(QStringLiteral("options")).toStringList(),
              (QStringList { "debug", "info", "warning", "error", "silent", "app" }));
    // Index 5 is the last of the six options, so an answer is taken as a position in the list
    // shown above.
    model.answerOption(QStringLiteral("logLevel"), 5);
    EXPECT_EQ(holders->get(patchClashConfigProvider).state().logLevel, LogLevel::app);
}

TEST_F(ToolsModelTest, CacheFlushMakesBothCallsAndReportsTheOutcome)
{
    struct Case {
        bool dns, fakeIp;
        const char* toast;
    };
    // Success needs both flushes to succeed, as the true and false pair shows. A failed first
    // flush must not skip the second one, which is why two calls are expected in each case.
    for (const Case c :
         { Case { true, true, "DNS / FakeIP cache cleared" }, Case { false, false, "Flush failed (core not running?)" },
           Case { true, false, "Flush failed (core not running?)" } }) {
        auto s = services();
        int calls = 0;
        // Both lambdas refer to locals of this iteration, so flushCache is awaited to its end
        // before they go out of scope.
        s.flushDnsCache = [&]() -> QCoro::Task<bool> {
            ++calls;
            co_return c.dns;
        };
        s.flushFakeIp = [&]() -> QCoro::Task<bool> {
            ++calls;
            co_return c.fakeIp;
        };
        ToolsModel model(s);
        await(model.flushCache());
        EXPECT_EQ(calls, 2);
        EXPECT_EQ(toasts.last(), QString::fromUtf8(c.toast));
    }
}

TEST_F(ToolsModelTest, GeoUpdateRunsOnceAtATimeAndRecordsOnlySuccess)
{
    auto s = services();
    int updates = 0;
    // The update hangs on this gate until the test completes it, which keeps the first run
    // unfinished while the second tap arrives.
    auto gate = Completer<std::optional<QString>>::create();
    s.updateGeoDatabases = [&]() -> QCoro::Task<std::optional<QString>> {
        ++updates;
        co_return co_await gate->future();
    };
    ToolsModel model(s);
    model.activate(QStringLiteral("updateGeo"));
    model.activate(QStringLiteral("updateGeo"));
    EXPECT_EQ(updates, 1);
    // The second tap repeats the progress toast although it starts no second update.
    EXPECT_EQ(toasts, (QStringList { "Updating Geo database…", "Updating Geo database…" }));
    gate->complete(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return toasts.size() == 3; }));
    EXPECT_EQ(toasts.last(), QStringLiteral("Geo database updated"));
    // The recorded time is waited for separately, since the toast alone does not show that the
    // write has happened.
    ASSERT_TRUE(waitUntil([&] { return prefs->store()->getInt(BackgroundTasks::kGeoKey).has_value(); }));
    EXPECT_EQ(*prefs->store()->getInt(BackgroundTasks::kGeoKey), clock.toMSecsSinceEpoch());

    // Failures keep the recorded time.
    advance(60'000);
    // A string answer means failure. The core's marker is replaced by a readable text, and other
    // answers are appended to the message as they are.
    for (const auto& [answer, toast] : { std::pair { "__core_not_running__", "Update failed (core not running?)" },
                                         std::pair { "geoip download: 503", "Update failed: geoip download: 503" } }) {
        // The service is swapped before the next model is built, so that model calls the failing
        // answer.
        s.updateGeoDatabases
            = [answer]() -> QCoro::Task<std::optional<QString>> { co_return QString::fromUtf8(answer); };
        ToolsModel failing(s);
        await(failing.updateGeo());
        EXPECT_EQ(toasts.last(), QString::fromUtf8(toast));
        EXPECT_EQ(toastKinds.last(), ToastKind::error);
        // The clock moved on by 60 seconds after the success, so a wrongly recorded failure would
        // store the present time and differ from the expected one by exactly that much.
        EXPECT_EQ(*prefs->store()->getInt(BackgroundTasks::kGeoKey), clock.addMSecs(-60'000).toMSecsSinceEpoch());
    }
}

TEST_F(ToolsModelTest, ExportIsBlockedWhileOneRunsAndReportsItsOutcome)
{
    auto s = services();
    auto gate = Completer<bool>::create();
    int exports = 0;
    s.exportLogs = [&]() -> QCoro::Task<bool> {
        ++exports;
        co_return co_await gate->future();
    };
    ToolsModel model(s);
    model.activate(QStringLiteral("exportLogs"));
    // Ten seconds into an unfinished export the guard must still hold, although it keeps a start
    // time and not a plain flag.
    advance(10'000);
    model.activate(QStringLiteral("exportLogs"));
    EXPECT_EQ(exports, 1);
    EXPECT_EQ(toasts, (QStringList { "Exporting...", "Exporting..." }));
    gate->complete(false); // the save dialog was cancelled
    // A cancelled export shows no message, so its end can be seen only by the guard being cleared.
    // Checking the messages before that would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return !toolsGuards().exportStartedAt; }));
    EXPECT_TRUE(messages.isEmpty());

    // The service refers to the gate variable itself, so the next export waits on this new
    // Completer; the old one is already completed with false.
    gate = Completer<bool>::create();
    model.activate(QStringLiteral("exportLogs"));
    gate->complete(true);
    ASSERT_TRUE(waitUntil([&] { return !messages.isEmpty(); }));
    EXPECT_EQ(messages.last(), QStringLiteral("Tip|Export Success"));

    // This lambda has no co_return, so it is a plain function and the exception leaves the call
    // itself, before there is a task to await. The model still has to turn it into a toast.
    s.exportLogs = []() -> QCoro::Task<bool> { throw std::runtime_error("disk full"); };
    ToolsModel failing(s);
    await(failing.exportLogs());
    EXPECT_TRUE(toasts.last().startsWith(QStringLiteral("Export failed: "))) << toasts.last().toStdString();
    // The guard is shared by all models, so one left set after a failure would block exports from
    // a newly built page as well.
    EXPECT_FALSE(toolsGuards().exportStartedAt);
}

TEST_F(ToolsModelTest, RowsOfNeighboursOpenTheirRoutes)
{
    setDevMode(true);
    ToolsModel model(services());
    // Without a current profile the rules row shows a toast and opens no route; the other rows do
    // not depend on one.
    model.activate(QStringLiteral("customRules"));
    EXPECT_TRUE(routes.isEmpty());
    EXPECT_EQ(toasts.last(), QStringLiteral("Please import a subscription before setting rules"));
    // The id holds a space and an ampersand to prove it is percent-encoded: they become %20 and
    // %26, so the ampersand cannot start a second query parameter.
    holders->get(currentProfileIdProvider).setValue(QStringLiteral("a b&c"));
    for (const char* id : { "customRules", "connections", "proxyChain", "unlockCheck" })
        model.activate(QString::fromLatin1(id));
    EXPECT_EQ(routes,
              (QStringList { "/mine/tools/rules?id=a%20b%26c", "/mine/tools/connections", "/proxy-chain",
                             "/mine/tools/unlock-check" }));
}

TEST_F(ToolsModelTest, LoopbackToolIsLookedForBesideTheExecutable)
{
    auto s = services();
    s.executableDir = [this] { return dir.path(); };
    ToolsModel model(s);
    // Called directly and not through activate, because the loopback row is not offered on this
    // platform and a tap on it would start nothing. The recorded message is the title and the body
    // joined by a bar.
    await(model.openLoopbackTool());
    EXPECT_EQ(messages.last(), QStringLiteral("Loopback unlock tool|EnableLoopback.exe not found"));
}

/// Every title and subtitle of a page's sections.
QStringList rowTexts(const QVariantList& sections)
{
    // Titles and subtitles go into one flat list. A row without a subtitle adds an empty string,
    // which cannot contain any of the searched words.
    QStringList texts;
    for (const QVariant& section : sections) {
        for (const QVariant& r : section.toMap().value(QStringLiteral("rows")).toList())
            texts << r.toMap().value(QStringLiteral("title")).toString()
                  << r.toMap().value(QStringLiteral("subtitle")).toString();
    }
    return texts;
}

// The settings and tools rows name no Windows or Android facility this
// platform lacks, in either language; the home platform's form keeps them.
TEST_F(ToolsModelTest, RowsNameNoFacilityOfAnotherPlatform)
{
    // Developer mode adds the extra diagnostics rows, so their texts are searched too.
    setDevMode(true);
    const QStringList foreign { "VpnService", "UWP", "EnableLoopback", "administrator", "管理员", "回环" };
    for (const QString& language : { QStringLiteral("en"), QStringLiteral("zh_CN") }) {
        SCOPED_TRACE(language.toStdString());
        // The language is applied before the models are built, so their texts are read in the
        // language under test.
        Localization::instance().applyLanguageSetting(language);
        ToolsModel tools(services());
        NetworkSettingsModel network(services());
        for (const QString& text : rowTexts(tools.sections()) + rowTexts(network.sections())) {
            for (const QString& word : foreign)
                EXPECT_FALSE(text.contains(word, Qt::CaseInsensitive)) << text.toStdString();
        }
        EXPECT_FALSE(tools.rowIds(1).contains(QStringLiteral("loopback")));
    }
    Localization::instance().applyLanguageSetting(QStringLiteral("en"));

    // A tap on a row that is not there starts nothing.
    ToolsModel tools(services());
    tools.activate(QStringLiteral("loopback"));
    // Gives work wrongly started by the tap time to report; without the pause, an empty message
    // list could just mean it had not finished yet.
    spin(std::chrono::milliseconds(50));
    EXPECT_TRUE(messages.isEmpty());

    // With Windows facilities the same models must show the loopback row and the administrator
    // text, which proves that the searches above could have found something.
    auto home = services();
    home.platform = PlatformFacilities::windows();
    EXPECT_EQ(ToolsModel(home).rowIds(1),
              (QStringList { "basicConfig", "proxyChain", "appRouting", "customRules", "loopback" }));
    EXPECT_TRUE(rowTexts(NetworkSettingsModel(home).sections())
                    .contains(QStringLiteral("only effective in administrator mode")));
}

} // namespace
