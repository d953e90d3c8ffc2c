// Switching TUN on: the helper service installed with one confirmation, the
// outcomes of the installation, one answer for concurrent applies, the
// upgrade offer and the removal of the component. The helper's side is
// scripted here; tun_helper_end_to_end_test.cpp runs it through fake pkexec
// and systemctl.

#include "controller_fixture.h"

#include "app/connect/tun_authorizer.h"
#include "common/async/completer.h"
#include "l10n/app_localizations.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/app_state_notifier.h"
#include "support/async_test.h"

#include <QTcpSocket>

using namespace kestivo;
using namespace kestivo::test;
using namespace std::chrono_literals;

namespace {

// Runs the controller's TUN authorisation against scripted answers and checks what the user sees
// and what state is left behind. The fixture's constructor replaces the message and window
// services; make() then builds the controller and hands it a helper whose callbacks count calls
// and return the fields a test has set. A test therefore calls make() first, sets the answers,
// then awaits requestAdmin, offerHelperUpgradeIfNeeded or uninstallTunComponent and compares
// counters, dialogs, toasts and realTun. Expected texts go through t(), so they follow the active
// localization.
QString t(const char* key)
{
    return appLocalizations().text(QString::fromLatin1(key));
}

struct Dialog {
    QString title;
    QString message;
    std::optional<QString> confirm;
    bool cancelable = true;
};

class TunAuthorization : public ControllerFixture {
protected:
    // The services are replaced before make() builds the controller; each dialog is recorded
    // before it is answered, so a test can see one that is still open.
    TunAuthorization()
    {
        services.showMessage = [this](QString title, QString message, std::optional<QString> confirm,
                                      bool cancelable) -> QCoro::Task<std::optional<bool>> {
            dialogs.push_back({ title, message, confirm, cancelable });
            // With a completer set, the dialog stays open until the test completes it. The local
            // copy keeps the completer alive while the coroutine is suspended, even if the field
            // is changed meanwhile.
            if (pendingAnswer) {
                const auto answer = pendingAnswer;
                co_return co_await answer->future();
            }
            co_return dialogAnswer;
        };
        services.showWindow = [this]() -> QCoro::Task<> {
            ++windowShows;
            co_return;
        };
    }

    // Ends by replacing the controller's helper, so no test in this fixture asks a real one. Must
    // run before anything that uses the controller.
    void make()
    {
        storeProfile(QStringLiteral("1"), profileYaml());
        useFreeMixedPort();
        makeController();
        TunAuthorizer::Helper helper;
        helper.checkIsAdmin = [this]() -> QCoro::Task<bool> {
            ++adminChecks;
            // Listed answers are used up first, then adminDefault. With { false, true } and the
            // default false, the checks give false, true, and false from then on.
            const bool answer = adminAnswers.isEmpty() ? adminDefault : adminAnswers.takeFirst();
            co_return answer;
        };
        helper.authorizeCore = [this]() -> QCoro::Task<AuthorizeCode> {
            ++authorizations;
            co_return authorizeAnswer;
        };
        helper.uninstallHelper = [this]() -> QCoro::Task<bool> {
            ++uninstalls;
            co_return true;
        };
        helper.stopCoreByHelper = [this]() -> QCoro::Task<bool> {
            ++helperStops;
            // The helper reports that it stopped nothing; the removal test still expects a live
            // core afterwards.
            co_return false;
        };
        helper.hasHelperAuthMarker = [this] { return authMarker; };
        // This reason comes back in the failure dialog's hint and in the reported issue.
        helper.lastPingFailure = [] { return std::optional<QString>(QStringLiteral("no_listener")); };
        // The upgrade offer checks for the helper several times before it asks, so a short pause
        // keeps those tests quick.
        helper.upgradeCheckPause = 10ms;
        controller->tun().setHelper(helper);
    }
    bool realTun() const { return holders->get(realTunEnableProvider).state(); }
    void setTunWish(bool on)
    {
        holders->get(patchClashConfigProvider).updateState([on](const ClashConfig& config) {
            return config.copyWith([on](ClashConfig& c) { c.tun.enable = on; });
        });
    }
    bool toasted(const char* key, ToastKind kind) const
    {
        // Matches text and kind together, among the toasts gathered since the list was last
        // cleared.
        return std::any_of(toasts.begin(), toasts.end(),
                           [&](const Toast& toast) { return toast.text == t(key) && toast.kind == kind; });
    }

    std::vector<Dialog> dialogs;
    // True confirms, false declines, and nullopt stands for a dialog dismissed without an answer.
    std::optional<bool> dialogAnswer = true;
    std::shared_ptr<Completer<std::optional<bool>>> pendingAnswer;
    int windowShows = 0;
    int adminChecks = 0;
    QList<bool> adminAnswers;
    bool adminDefault = false;
    int authorizations = 0;
    AuthorizeCode authorizeAnswer = AuthorizeCode::success;
    int uninstalls = 0;
    int helperStops = 0;
    bool authMarker = true;
};

// No denial is reset here, so a fresh controller refuses without a dialog or an installation. The
// same call succeeds once the helper check answers true.
TEST_F(TunAuthorization, NoPromptBeforeTheUserSwitchesTun)
{
    make();
    EXPECT_FALSE(await(controller->requestAdmin(true)));
    EXPECT_FALSE(realTun());
    EXPECT_TRUE(dialogs.empty());
    EXPECT_EQ(authorizations, 0);
    // A helper that already runs gives TUN without asking.
    adminDefault = true;
    EXPECT_TRUE(await(controller->requestAdmin(true)));
    EXPECT_TRUE(realTun());
    EXPECT_TRUE(dialogs.empty());
}

// With the denial reset, authorizeCore is asked once even though the helper check would pass; its
// answer none leads to TUN without a confirmation dialog.
TEST_F(TunAuthorization, HelperAlreadyRunning)
{
    make();
    controller->resetTunAdminDenied();
    adminDefault = true;
    authorizeAnswer = AuthorizeCode::none;
    EXPECT_TRUE(await(controller->requestAdmin(true)));
    EXPECT_TRUE(realTun());
    EXPECT_TRUE(dialogs.empty());
    EXPECT_TRUE(toasted("tunInstalling", ToastKind::info));
    EXPECT_EQ(authorizations, 1);
}

TEST_F(TunAuthorization, DeclinedInTheDialog)
{
    make();
    // updateTun flips the wish, so it has to start from off for the next call to switch TUN on.
    setTunWish(false);
    controller->updateTun(); // switched on: the denial is cleared
    EXPECT_TRUE(global->config().patchClashConfig.tun.enable);
    dialogAnswer = false;
    EXPECT_FALSE(await(controller->requestAdmin(true)));
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, t("tunInstallTitle"));
    EXPECT_EQ(dialogs[0].message, t("tunInstallMessageWindows"));
    EXPECT_EQ(dialogs[0].confirm, t("tunInstallConfirm"));
    EXPECT_EQ(windowShows, 1);
    EXPECT_TRUE(toasted("tunAuthDenied", ToastKind::error));
    EXPECT_EQ(authorizations, 0);

    // A later apply does not ask again until TUN is switched on anew.
    EXPECT_FALSE(await(controller->requestAdmin(true)));
    EXPECT_EQ(dialogs.size(), 1u);
    // TUN is on at this point: the first call switches it off, the second on again, and only then
    // may the question return.
    controller->updateTun();
    controller->updateTun();
    await(controller->requestAdmin(true));
    EXPECT_EQ(dialogs.size(), 2u);
}

TEST_F(TunAuthorization, InstallationOutcomes)
{
    struct Case {
        const char* name;
        AuthorizeCode code;
        // One entry where the installation did not succeed, since no check follows it; two where
        // it did.
        QList<bool> admin; ///< the checks before and after the installation
        bool tun;
        const char* toast;
        ToastKind kind;
        const char* issue;
    };
    // The second case separates a successful installation from a running helper: authorizeCore
    // succeeds, but the check after it is still false, so TUN stays off and an issue is reported.
    const QList<Case> cases {
        { "success", AuthorizeCode::success, { false, true }, true, "tunInstallDone", ToastKind::success, nullptr },
        { "installed, not running",
          AuthorizeCode::success,
          { false, false },
          false,
          "tunStartFailedService",
          ToastKind::error,
          "tun_helper_start_failed" },
        { "declined at the administrator prompt",
          AuthorizeCode::cancelled,
          { false },
          false,
          "tunAuthDenied",
          ToastKind::error,
          nullptr },
        { "failed", AuthorizeCode::error, { false }, false, nullptr, ToastKind::error, "tun_helper_install_failed" },
    };
    make();
    for (const Case& c : cases) {
        // Each case starts without TUN, denial, toasts or dialogs from the one before; a leftover
        // denial would suppress the question.
        holders->get(realTunEnableProvider).setValue(false);
        controller->resetTunAdminDenied();
        toasts.clear();
        dialogs.clear();
        adminAnswers = c.admin;
        authorizeAnswer = c.code;
        EXPECT_EQ(await(controller->requestAdmin(true)), c.tun) << c.name;
        EXPECT_EQ(realTun(), c.tun) << c.name;
        EXPECT_EQ(controller->tun().tunAdminDenied(), !c.tun) << c.name;
        if (c.toast) {
            EXPECT_TRUE(toasted(c.toast, c.kind)) << c.name;
        }
        if (c.issue) {
            // The report arrives some time after requestAdmin has returned, hence the wait.
            EXPECT_TRUE(waitUntil([&] { return ingest.count(QString::fromLatin1(c.issue)) == 1; }, 15s)) << c.name;
        }
    }
    // The failure dialog: not cancelable, the hint with the ping failure.
    ASSERT_EQ(dialogs.size(), 2u);
    // The list was cleared for the last case, so entry 0 is its install question and entry 1 the
    // failure dialog.
    EXPECT_EQ(dialogs[1].title, t("tunInstallFailedTitle"));
    EXPECT_EQ(dialogs[1].message, t("tunInstallFailedHint") + "\n\n(no_listener)");
    EXPECT_FALSE(dialogs[1].cancelable);
    EXPECT_EQ(dialogs[1].confirm, std::nullopt);
    const auto* failed = ingest.find("tun_helper_install_failed");
    ASSERT_TRUE(failed);
    EXPECT_TRUE(QString::fromStdString(failed->raw.dump()).contains("linux|no_listener"));
}

TEST_F(TunAuthorization, TwoAppliesDuringTheDialogShareOneAnswer)
{
    make();
    controller->resetTunAdminDenied();
    pendingAnswer = Completer<std::optional<bool>>::create();
    // Enough for one installation: one check before, one after. A second installation of its own
    // would fall back to adminDefault, which is false.
    adminAnswers = { false, true };
    std::optional<bool> first;
    std::optional<bool> second;
    // The lambdas are named locals because their coroutines reach the captures through the
    // closure, which must outlive the suspended run.
    auto a = [&]() -> QCoro::Task<> { first = co_await controller->requestAdmin(true); };
    auto b = [&]() -> QCoro::Task<> { second = co_await controller->requestAdmin(false); };
    auto runA = a();
    auto runB = b();
    ASSERT_TRUE(waitUntil([&] { return dialogs.size() == 1; }));
    // The dialog is still open, so neither apply may have finished.
    EXPECT_FALSE(first || second);
    pendingAnswer->complete(true);
    await(std::move(runA));
    await(std::move(runB));
    EXPECT_EQ(first, true);
    EXPECT_EQ(second, true);
    EXPECT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(authorizations, 1);
}

TEST_F(TunAuthorization, UpgradeOffer)
{
    make();
    setTunWish(true);
    // Dismissed: it comes again on the next trigger.
    dialogAnswer = std::nullopt;
    await(controller->offerHelperUpgradeIfNeeded());
    // All three checks found no helper before the offer was shown.
    EXPECT_EQ(adminChecks, 3);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, t("tunUpgradeTitle"));
    EXPECT_EQ(dialogs[0].confirm, t("tunUpgradeConfirm"));
    await(controller->offerHelperUpgradeIfNeeded());
    EXPECT_EQ(dialogs.size(), 2u);

    // Confirmed: the next authorisation installs without a second question.
    dialogAnswer = true;
    await(controller->offerHelperUpgradeIfNeeded());
    EXPECT_EQ(dialogs.size(), 3u);
    EXPECT_FALSE(controller->tun().tunAdminDenied());
    // The helper is missing before the installation and runs after it. The dialog count stays at 3
    // because the confirmed offer already counts as the answer.
    adminAnswers = { false, true };
    EXPECT_TRUE(await(controller->requestAdmin(true)));
    EXPECT_EQ(dialogs.size(), 3u);
    EXPECT_EQ(authorizations, 1);

    // Answered once: not offered again in this run.
    holders->get(realTunEnableProvider).setValue(false);
    // TUN was set back to off above, so a running TUN cannot be the reason that no offer comes.
    await(controller->offerHelperUpgradeIfNeeded());
    EXPECT_EQ(dialogs.size(), 3u);
}

// Without the marker of an earlier install the helper is not even checked. With it, the checks
// stop at the first true, here the second, and nothing is offered.
TEST_F(TunAuthorization, NoUpgradeOfferWithoutAnEarlierInstallOrWhileItRuns)
{
    make();
    setTunWish(true);
    authMarker = false;
    await(controller->offerHelperUpgradeIfNeeded());
    EXPECT_EQ(adminChecks, 0);
    authMarker = true;
    adminAnswers = { false, true };
    await(controller->offerHelperUpgradeIfNeeded());
    EXPECT_EQ(adminChecks, 2);
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(TunAuthorization, RemovalSwitchesTunOffAndRestartsTheCoreInUserMode)
{
    make();
    setTunWish(true);
    authMarker = false; // no upgrade offer at start-up
    // Starts the client fully, so that the removal has a running core to replace.
    await(controller->init());
    EXPECT_TRUE(await(controller->uninstallTunComponent()));
    EXPECT_FALSE(global->config().patchClashConfig.tun.enable);
    EXPECT_TRUE(controller->tun().tunAdminDenied());
    EXPECT_EQ(helperStops, 1);
    EXPECT_EQ(uninstalls, 1);
    EXPECT_FALSE(realTun());
    EXPECT_TRUE(core->isInit());
    EXPECT_TRUE(await(core->coreAlive()));
}

// An empty reason is treated like a missing one: both give the word install in the brackets.
TEST(TunInstallFailureText, ReasonOrInstall)
{
    EXPECT_EQ(tunInstallFailureText("hint", QStringLiteral("no_listener")), QStringLiteral("hint\n\n(no_listener)"));
    EXPECT_EQ(tunInstallFailureText("hint", QString()), QStringLiteral("hint\n\n(install)"));
    EXPECT_EQ(tunInstallFailureText("hint", std::nullopt), QStringLiteral("hint\n\n(install)"));
}

} // namespace
