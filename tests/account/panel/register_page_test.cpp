// The registration page: its form built for the panel's guest
// configuration, the move to the account's configuration source before a
// code request or a registration, and what a registration leaves behind.

#include "account/storage/board_storage_service.h"
#include "account/storage/shared_prefs_storage.h"
#include "l10n/localization.h"
#include "login_page_fixture.h"
#include "support/async_test.h"
#include "support/press_catcher.h"
#include "support/quick_harness.h"
#include "ui/theme.h"
#include "views/signin/register_page_model.h"

#include <QQuickItem>
#include <QTcpServer>

using namespace kestivo;
using namespace kestivo::account;
using kestivo::test::await;
using kestivo::test::waitUntil;

namespace {

// Runs the real page model against recorded calls: the fixture's fields supply the answers of the
// panel and the session, and the lists and counters show how far an attempt got before it stopped.
class RegisterPageTest : public test::LoginPageFixture {
protected:
    // The lambdas capture `this` and read the fields at each call, so a test can change `mode`,
    // `gate` or `registered` while it keeps the same model. The close delay is zero, so tests need
    // not sit through the pause before the page closes.
    std::unique_ptr<RegisterPageModel> registerPage()
    {
        RegisterPageDeps d {
            .readConfig = [this]() -> QCoro::Task<std::optional<boardsdk::ConfigModel>> {
                ++configReads;
                // An unset `config` is passed on as such and stands for a panel whose
                // configuration could not be read.
                co_return std::optional<boardsdk::ConfigModel>(config);
            },
            .invalidateConfig = [this] { ++invalidations; },
            .fixedInviteCode = [this] { return fixedInvite; },
            .watchConfig = [this](QObject*, std::function<void()> onChange) { configChanged = std::move(onChange); },
            .resolveMode = [this](QString email) -> QCoro::Task<std::optional<int>> {
                // An empty `resolved` is the proof that an attempt ended in the form's own checks,
                // before the account's source was looked up.
                resolved << email;
                co_return mode;
            },
            .switchMode = [this](int to) -> QCoro::Task<> {
                // The new configuration takes effect inside the switch, so a model that went on
                // using what it read earlier would miss the new requirements.
                switchedTo << to;
                // The panel of the new source has its own switches.
                if (configAfterSwitch)
                    config = configAfterSwitch;
                co_return;
            },
            .form = {
                .ensureReady = []() -> QCoro::Task<> { co_return; },
                .passCaptcha = [this](std::function<bool()>) -> QCoro::Task<CaptchaGateResult> { co_return gate; },
                .sendCode = [this](QString email, Json fields) -> QCoro::Task<bool> {
                    // Address, a blank, then the fields as compact JSON, so one comparison covers
                    // both what was sent and to whom.
                    codeRequests << email + u' ' + QString::fromStdString(fields.dump());
                    co_return codeAccepted;
                },
                .toast = [this](const QString& text, ToastKind) { toasts << text; },
                .showFailure = [this](const QString& message, std::exception_ptr, const QString& title) {
                    failures << title + u':' + message;
                },
                .close = [this] { ++closes; },
            },
            .registerAccount = [this](QString email, QString password, std::optional<QString> invite, QString code,
                                       std::optional<Json> fields) -> QCoro::Task<bool> {
                registrations << QStringList { email, password, invite.value_or("<none>"), code,
                                               QString::fromStdString(fields.value_or(Json()).dump()) }
                                     .join(u'|');
                co_return registered;
            },
            .errorMessage = [this] { return refusal; },
            .lastError = [] { return std::exception_ptr(); },
            .storage = storage,
            .showInviteRequired = [this] { ++inviteDialogs; },
            .showCaptchaBlocked = [this](const QString& message) { failures << QStringLiteral("blocked:") + message; },
            .closeDelay = std::chrono::milliseconds(0),
        };
        return std::make_unique<RegisterPageModel>(std::move(d));
    }
    // For tests that need no drawn page: it starts the model itself and runs the event loop until
    // the configuration has been read.
    std::unique_ptr<RegisterPageModel> started()
    {
        auto model = registerPage();
        model->start();
        waitUntil([&] { return !model->configLoading(); });
        return model;
    }
    // Enters a password of exactly the minimum length, twice. The address is left to the test,
    // because a form with a suffix list composes it differently.
    void fill(RegisterPageModel& model, const QString& code = {})
    {
        model.setPassword(QStringLiteral("12345678"));
        model.setRepeat(QStringLiteral("12345678"));
        model.setCode(code);
    }

    // Unset by default, which gives the simple form. A test that needs switches or suffixes sets
    // this before the model starts.
    std::optional<boardsdk::ConfigModel> config;
    std::optional<boardsdk::ConfigModel> configAfterSwitch;
    QString fixedInvite;
    // The callback that the model registers through watchConfig. A test calls it to play a
    // configuration change, and only while the model is alive.
    std::function<void()> configChanged;
    // The source found for the address; after a reset, the lookup has no answer.
    std::optional<int> mode = 1;
    // A verification that passed, with one token. Resetting `fields` turns it into one that did
    // not.
    CaptchaGateResult gate { QMap<QString, QString> { { "turnstile_token", "tok" } }, false };
    bool codeAccepted = true;
    bool registered = true;
    // The session's own message for a refusal; without it the model has to fall back on its own
    // words.
    std::optional<QString> refusal;
    int configReads = 0;
    int invalidations = 0;
    int inviteDialogs = 0;
    int closes = 0;
    QStringList resolved;
    QList<int> switchedTo;
    QStringList codeRequests;
    QStringList registrations;
};

// Sets just the three switches the form depends on and leaves the rest of the configuration at its
// defaults.
boardsdk::ConfigModel panelSwitches(bool verify, bool inviteForce, QStringList suffixes = {})
{
    boardsdk::ConfigModel model;
    model.isEmailVerify = verify;
    model.isInviteForce = inviteForce;
    model.emailWhitelistSuffix = std::move(suffixes);
    return model;
}

TEST_F(RegisterPageTest, AnUnreadableConfigurationGivesTheSimpleFormAndTheFieldChecks)
{
    auto model = started();
    EXPECT_TRUE(model->suffixes().isEmpty());
    EXPECT_FALSE(model->emailVerify());
    EXPECT_FALSE(model->inviteForce());

    // No "@": the form says so and nothing is asked of any panel.
    model->setEmail(QStringLiteral("someone"));
    await(model->registerAccount());
    EXPECT_EQ(model->emailError(), "Please enter a valid email address");
    EXPECT_TRUE(resolved.isEmpty());

    // The rows follow the order of the checks. Seven characters fail on length although both
    // entries agree; "12345679" is long enough but differs in its last digit. The fourth row has
    // no error and is the one that may register.
    const struct {
        const char* password;
        const char* repeat;
        const char* passwordError;
        const char* repeatError;
    } cases[] = {
        { "", "", "Please enter password", "Please confirm password" },
        { "1234567", "1234567", "Password must be at least 8 characters", "" },
        { "12345678", "12345679", "", "Passwords do not match" },
        { "12345678", "12345678", "", "" },
    };
    model->setEmail(QStringLiteral("new@example.com"));
    for (const auto& c : cases) {
        model->setPassword(QString::fromLatin1(c.password));
        model->setRepeat(QString::fromLatin1(c.repeat));
        // Cleared in each round, so the size below counts this row's attempt alone: 1 when both
        // expected errors are empty, otherwise 0.
        registrations.clear();
        await(model->registerAccount());
        EXPECT_EQ(model->passwordError(), c.passwordError) << c.password;
        EXPECT_EQ(model->repeatError(), c.repeatError) << c.repeat;
        EXPECT_EQ(registrations.size(),
                  QString::fromLatin1(c.repeatError).isEmpty() && QString::fromLatin1(c.passwordError).isEmpty() ? 1
                                                                                                                 : 0);
    }
}

TEST_F(RegisterPageTest, AWhitelistComposesTheAddressFromTheChosenSuffix)
{
    config = panelSwitches(false, false, { "a.test", "b.test" });
    auto model = started();
    model->setNamePart(QStringLiteral(" alice "));
    EXPECT_EQ(model->composeEmail(), "alice@a.test");
    model->setSuffixIndex(1);
    EXPECT_EQ(model->composeEmail(), "alice@b.test");

    // An empty name part gives "@b.test": the form complains, nothing is sent.
    model->setNamePart(QString());
    // The two actions report the same gap differently: the code request by a toast, the
    // registration by the error at the field. Neither gets as far as looking up a source.
    await(model->sendEmailCode());
    EXPECT_EQ(toasts, QStringList { "Please enter email address" });
    await(model->registerAccount());
    EXPECT_EQ(model->emailError(), "Please enter email address");
    EXPECT_TRUE(resolved.isEmpty());
    EXPECT_TRUE(registrations.isEmpty());
}

TEST_F(RegisterPageTest, TheCodeRequestMovesToTheAccountsSourceAndCarriesTheVerification)
{
    config = panelSwitches(true, false);
    auto model = started();
    model->setEmail(QStringLiteral("new@example.com"));

    // Without a known source the request must not go to whichever panel happens to be current, so
    // it ends with the network message and no code is asked for.
    mode.reset();
    await(model->sendEmailCode());
    EXPECT_EQ(toasts.takeLast(), "Please check network and retry");
    EXPECT_TRUE(codeRequests.isEmpty());

    mode = 1;
    await(model->sendEmailCode());
    // The source is switched once and the configuration that was read before it is dropped once,
    // since it belonged to the previous panel.
    EXPECT_EQ(switchedTo, QList<int> { 1 });
    EXPECT_EQ(invalidations, 1);
    // The token from `gate` goes out unchanged, next to the address.
    EXPECT_EQ(codeRequests, QStringList { R"(new@example.com {"turnstile_token":"tok"})" });
    EXPECT_EQ(toasts.takeLast(), "Verification code sent, please check your email");
    EXPECT_FALSE(model->sending());

    // `refusal` is unset here, so the general words "Send failed" stand after the colon.
    codeAccepted = false;
    await(model->sendEmailCode());
    EXPECT_EQ(toasts.takeLast(), "Failed to send verification code: Send failed");

    // A verification that did not pass sends nothing.
    gate.fields.reset();
    // Still holds the two earlier requests, so it has to be emptied before the check that nothing
    // was added.
    codeRequests.clear();
    await(model->sendEmailCode());
    EXPECT_TRUE(codeRequests.isEmpty());
    // The early exit must clear this flag too, or the button would stay blocked after a cancelled
    // verification.
    EXPECT_FALSE(model->sending());
}

TEST_F(RegisterPageTest, TheRequirementsComeFromTheSourceAfterTheSwitch)
{
    // The first panel needs nothing; the account's source demands an invite
    // code and an e-mail code.
    config = panelSwitches(false, false);
    configAfterSwitch = panelSwitches(true, true);
    auto model = started();
    model->setEmail(QStringLiteral("new@example.com"));
    fill(*model);
    // The form is complete by the first panel's rules, with neither code filled in. What stops it
    // is the configuration read again after the switch, and the invite code is the first thing
    // found missing.
    await(model->registerAccount());
    EXPECT_EQ(switchedTo, QList<int> { 1 });
    EXPECT_EQ(inviteDialogs, 1);
    EXPECT_TRUE(registrations.isEmpty());
    // The form now shows the code row and the required invite code.
    EXPECT_TRUE(model->emailVerify());
    EXPECT_TRUE(model->inviteForce());

    // Sent later as "INV1", without the blanks. With the invite code present, the check moves on
    // to the e-mail code.
    model->setInvite(QStringLiteral(" INV1 "));
    await(model->registerAccount());
    EXPECT_EQ(toasts.takeLast(), "Please enter email verification code");

    // An empty code was answered by a toast; a code of the wrong length, here five digits, is
    // marked at its field.
    model->setCode(QStringLiteral("12345"));
    await(model->registerAccount());
    EXPECT_EQ(model->codeError(), "Verification code should be 6 digits");
    EXPECT_TRUE(registrations.isEmpty());

    model->setCode(QStringLiteral("123456"));
    await(model->registerAccount());
    // Every part is now filled: address, password, trimmed invite code, six-digit code and the
    // verification fields.
    EXPECT_EQ(registrations, QStringList { R"(new@example.com|12345678|INV1|123456|{"turnstile_token":"tok"})" });
}

TEST_F(RegisterPageTest, AFixedInviteCodeIsShownLockedAndFollowsTheConfiguration)
{
    fixedInvite = QStringLiteral("FIXED");
    auto model = started();
    EXPECT_EQ(model->invite(), "FIXED");
    EXPECT_TRUE(model->inviteFixed());
    // The entry is ignored without a message, because the configured code has priority over what
    // is typed.
    model->setInvite(QStringLiteral("mine"));
    EXPECT_EQ(model->invite(), "FIXED");
    fixedInvite = QStringLiteral("LATER");
    // Calling an empty std::function would throw, so the test first makes sure that the model did
    // register its callback.
    ASSERT_TRUE(configChanged);
    // The callback carries no value. The model has to ask fixedInviteCode again, which by now
    // returns "LATER".
    configChanged();
    EXPECT_EQ(model->invite(), "LATER");
}

TEST_F(RegisterPageTest, SuccessStoresTheCredentialsRememberedAndCloses)
{
    auto model = started();
    model->setEmail(QStringLiteral("new@example.com"));
    fill(*model);
    await(model->registerAccount());
    EXPECT_EQ(registrations, QStringList { R"(new@example.com|12345678|<none>||{"turnstile_token":"tok"})" });
    EXPECT_EQ(toasts.takeLast(), "Registration successful! Redirecting to login page...");
    // The close may come after the registration task has ended, so it is waited for and not
    // expected at once.
    ASSERT_TRUE(waitUntil([&] { return closes == 1; }));
    // Read back from the storage the model was given, not from a recorded call, so this covers
    // what a later sign-in page would find.
    EXPECT_EQ(await(storage->getSavedEmail()), "new@example.com");
    EXPECT_EQ(await(storage->getSavedPassword()), "12345678");
    EXPECT_TRUE(await(storage->getRememberPassword()));

    // A refusal: the session's message, in the failure titled for it; a
    // verification refusal opens the verification dialog instead.
    registered = false;
    refusal = QStringLiteral("邮箱已被注册");
    await(model->registerAccount());
    EXPECT_EQ(failures.takeLast(), "Registration failed:邮箱已被注册");
    refusal = QStringLiteral("人机验证失败");
    await(model->registerAccount());
    // The prefix is added by showCaptchaBlocked above and shows which dialog was opened; the rest
    // of the message is left open.
    EXPECT_TRUE(failures.takeLast().startsWith("blocked:"));
    EXPECT_FALSE(model->busy());
}

TEST_F(RegisterPageTest, ThePageDrawnWithAWhitelistAndTheCodeRow)
{
    // The suffixes are the panel's: a tag in one must not fetch anything.
    QTcpServer tracker;
    // A listening port turns a fetch into something visible: loading the image would leave a
    // connection pending here.
    ASSERT_TRUE(tracker.listen(QHostAddress::LocalHost));
    const QString hostile
        = QStringLiteral("<img src=\"http://127.0.0.1:%1/seen.png\">evil.test").arg(tracker.serverPort());
    config = panelSwitches(true, true, { "kestivo.test", "example.org", hostile });
    // Taken from registerPage and not from started, so the model has not been started by the test
    // when the page is shown.
    auto owned = registerPage();
    RegisterPageModel* model = owned.get();
    ASSERT_NO_FATAL_FAILURE(showPage(QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/views/signin/RegisterPage.qml")), model));
    ASSERT_TRUE(waitUntil([&] { return !model->configLoading(); }));
    settle();
    model->setNamePart(QStringLiteral("alice"));
    model->setSuffixIndex(1);
    settle(50);
    EXPECT_EQ(find("register-suffix-text")->property("text").toString(), "example.org");
    EXPECT_NE(find("register-code"), nullptr);
    // With a suffix list the full address field is replaced by a name part and the suffix choice,
    // so this item must not exist.
    EXPECT_EQ(find("register-email"), nullptr);
    // No password has been entered, so the form refuses the attempt and the captures show it in
    // that state.
    tap(find("register-submit"));
    ASSERT_TRUE(waitUntil([&] { return !model->busy(); }));
    settle(50);
    grab(QStringLiteral("register-light"));
    Theme::instance()->setDark(true);
    settle(50);
    grab(QStringLiteral("register-dark"));
    // Index 2 is the suffix with the tag in it; choosing it puts the text where markup would be
    // rendered if the item accepted any.
    model->setSuffixIndex(2);
    // The wait is meant to run out: a passing test spends the full 1500 ms here, giving a fetch
    // time to arrive.
    EXPECT_FALSE(waitUntil([&] { return tracker.hasPendingConnections(); }, std::chrono::milliseconds(1500)));
    // The tag appears letter by letter, as plain text.
    EXPECT_EQ(find("register-suffix-text")->property("text").toString(), hostile);
    tap(find("register-back"));
    EXPECT_EQ(closes, 1);
    // `owned` is a local and is destroyed before the fixture's members, so the page bound to it is
    // removed first.
    root.reset();
}

// At the start window size the form's own words show whole in every
// language: the repeat field's label, and no hint of an empty field is cut.
TEST_F(RegisterPageTest, TheFormsLabelsAndHintsShowWholeInEveryLanguage)
{
    const struct {
        const char* language;
        const char* confirm;
    } cases[] = { { "en", "Confirm New Password" }, { "zh_CN", "确认新密码" }, { "ru", "Подтвердите новый пароль" } };
    // Both shapes of the form are needed, because a suffix list replaces the address field and
    // leaves less width for its hint.
    for (const bool whitelist : { false, true }) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.language) + (whitelist ? " with suffixes" : ""));
            // Set before the page is created, so that the page is built in this language from the
            // start.
            Localization::instance().applyLanguageSetting(QString::fromLatin1(c.language));
            // Both switches are on, so the invite code and the e-mail code have to be entered and
            // their rows are part of the check.
            config = panelSwitches(true, true, whitelist ? QStringList { "kestivo.test" } : QStringList {});
            auto owned = registerPage();
            ASSERT_NO_FATAL_FAILURE(
                showPage(QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/views/signin/RegisterPage.qml")), owned.get()));
            ASSERT_TRUE(waitUntil([&] { return !owned->configLoading(); }));
            settle(50);
            QStringList labels;
            // Counted because a walk that found no hints would pass the checks inside it without
            // testing anything.
            int hints = 0;
            // A std::function, because the lambda calls itself for the children and needs a name
            // it can capture.
            std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
                // Leaves out the whole branch below a hidden item, so hints that are not on screen
                // are not measured.
                if (!item->isVisible())
                    return;
                if (item->objectName() == "xb-input-label")
                    labels << item->property("text").toString();
                if (item->objectName() == "xb-input-hint") {
                    ++hints;
                    const std::string hint = item->property("text").toString().toStdString();
                    EXPECT_FALSE(item->property("truncated").toBool()) << hint;
                    // Every line of it inside the field's box.
                    QQuickItem* box = item->parentItem()->parentItem();
                    // Ties the check to the field's structure, two levels above the hint. If that
                    // changes, the test fails here and does not measure against some other item.
                    ASSERT_EQ(box->objectName(), "xb-input-box");
                    // The area the text covers, not the item's own box: the content is taken as
                    // vertically centred and starting at the left. With a height of 40 and a
                    // content height of 16, it begins at 12.
                    const QRectF lines = item->mapRectToScene(
                        QRectF(0, (item->height() - item->property("contentHeight").toReal()) / 2,
                               item->property("contentWidth").toReal(), item->property("contentHeight").toReal()));
                    // Both rectangles are in scene coordinates, since the hint and the box have
                    // different origins.
                    const QRectF inside = box->mapRectToScene(QRectF(0, 0, box->width(), box->height()));
                    EXPECT_TRUE(inside.contains(lines)) << hint;
                }
                for (QQuickItem* child : item->childItems())
                    walk(child);
            };
            walk(root.get());
            EXPECT_GE(hints, 4);
            EXPECT_TRUE(labels.contains(QString::fromUtf8(c.confirm))) << labels.join(u'|').toStdString();
            if (!whitelist)
                grabBoth(QStringLiteral("register-hints-") + QString::fromLatin1(c.language));
            // Page, engine and window are dropped in that order before the next round. The page
            // must also be gone before this round's model, which ends with the loop body.
            root.reset();
            engine.reset();
            window.reset();
        }
    }
    // The language belongs to a shared instance, and the other tests here compare English texts.
    Localization::instance().applyLanguageSetting(QStringLiteral("en"));
}

/// The suffix menu takes every press on it and beside it: its entries are
/// its own, a tap on its edge keeps it, a tap beside it only closes it.
TEST_F(RegisterPageTest, NoPressOnTheSuffixMenuOrBesideItReachesThePage)
{
    config = panelSwitches(false, false, { "kestivo.test", "example.org" });
    auto owned = registerPage();
    RegisterPageModel* model = owned.get();
    ASSERT_NO_FATAL_FAILURE(showPage(QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/views/signin/RegisterPage.qml")), model));
    ASSERT_TRUE(waitUntil([&] { return !model->configLoading(); }));
    settle();
    // Lies over the page and counts the presses that get through to it, which a look at the page
    // alone would not show.
    QQuickItem* catcher = test::addPressCatcher(*engine, root.get());
    ASSERT_NE(catcher, nullptr);
    // Searches from the window's content item and not from the page, and accepts visible items
    // alone, so a null result means that the menu is closed.
    const auto entry = [this](const char* name) {
        return test::quick::findItem(window->contentItem(), QString::fromLatin1(name),
                                     test::quick::Visibility::visibleOnly);
    };
    // The catcher is hidden for the opening tap, which it would otherwise take itself, and is back
    // in place before the caller's next tap.
    const auto opened = [&] {
        catcher->setVisible(false);
        tap(find("register-suffix-text"));
        const bool shown = waitUntil([&] { return entry("register-suffix-1") != nullptr; });
        catcher->setVisible(true);
        return shown;
    };
    const auto tapAt = [this](QPointF at) { test::quick::tapAt(*window, at, 150); };

    const int before = model->suffixIndex();
    ASSERT_TRUE(opened());
    // The menu stands on its own card, under every entry.
    QQuickItem* surface = entry("register-suffix-surface");
    ASSERT_NE(surface, nullptr);
    // Compared in scene coordinates, because the card and its entries need not share a parent.
    const QRectF card = surface->mapRectToScene(surface->boundingRect());
    for (const char* name : { "register-suffix-0", "register-suffix-1" })
        EXPECT_TRUE(card.contains(entry(name)->mapRectToScene(entry(name)->boundingRect()))) << name;
    const QRectF first = entry("register-suffix-0")->mapRectToScene(entry("register-suffix-0")->boundingRect());
    // Two pixels above the first entry: outside every entry but still on the card. With the
    // entry's top at 300, the tap lands at 298.
    tapAt(QPointF(first.center().x(), first.top() - 2));
    EXPECT_NE(entry("register-suffix-1"), nullptr) << "a tap on the menu's edge keeps it";
    EXPECT_EQ(test::caught(catcher), 0) << "a tap on the menu's edge reached the page";
    // 300 pixels below the first entry, well clear of a menu with two entries.
    tapAt(QPointF(200, first.bottom() + 300));
    // The menu may take a moment to disappear, so its closing is waited for.
    EXPECT_TRUE(waitUntil([&] { return entry("register-suffix-1") == nullptr; })) << "a tap beside it closes it";
    EXPECT_EQ(test::caught(catcher), 0) << "the closing tap reached the page";
    // Neither tap was on an entry, so the choice must be the one from before the menu was opened.
    EXPECT_EQ(model->suffixIndex(), before);

    // The tap beside the menu closed it, so it is opened again for the tap on an entry.
    ASSERT_TRUE(opened());
    tap(entry("register-suffix-1"));
    EXPECT_EQ(model->suffixIndex(), 1) << "the entry takes its tap";
    EXPECT_EQ(test::caught(catcher), 0) << "a tap on an entry reached the page";
    root.reset();
}

} // namespace
