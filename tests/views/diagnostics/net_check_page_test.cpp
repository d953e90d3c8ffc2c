// The network check page: a run's order and routes, the connection
// snapshot, a page that goes mid-run, the copy button and the report; and
// the page itself in its states, light and dark, English and Chinese.

#include "views/diagnostics/net_check_page.h"
#include "views/diagnostics/net_check_page_model.h"

#include "diagnostics/net_check_fakes.h"
#include "l10n/localization.h"
#include "support/async_test.h"
#include "support/qt_printers.h"
#include "ui/router.h"
#include "ui/theme.h"
#include "ui/zuvi_ui_skin.h"
#include "views/views_state_fixture.h"

#include <QQuickItem>

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::test;
using namespace std::chrono_literals;

namespace {

// The order counts: the connected run compares the URLs asked with kProbes + kProbes, and other
// tests give the second or third entry an outcome of its own by index.
const QList<QUrl> kProbes { QUrl("https://static.example/generate_204"), QUrl("https://cp.example/generate_204"),
                            QUrl("https://captive.example/library/test/success.html") };

class NetCheckPage : public ViewsStateFixture {
protected:
    // One IPv4 and one IPv6 address give a run two DNS lines. With hold set, each probe waits
    // until it is released, so a test can look at the page between two steps.
    void SetUp() override
    {
        ViewsStateFixture::SetUp();
        resolver->answers["search.example"] = ScriptedResolver::addresses({ "93.184.216.34", "2606:2800:220:1::1" });
        http->hold = true;
    }
    // The loaded page holds a plain pointer to the model, so root goes first. Skin, theme and
    // language live in singletons that outlast the fixture; left as they were, they would leak
    // into the next test.
    void TearDown() override
    {
        root.reset();
        model.reset();
        ZuviUi::overrideIdForTesting(std::nullopt);
        Theme::instance()->setDark(false);
        Theme::instance()->refresh();
        Localization::instance().applyLanguageSetting(QStringLiteral("en"));
        ViewsStateFixture::TearDown();
    }

    // The lambdas read startedAt and now when they are called, not when the model is built, so a
    // test may change them after make() or even mid-run. They hold this, which is why the model
    // must not outlive the fixture.
    NetCheckPageDeps deps()
    {
        return NetCheckPageDeps {
            .check = std::make_shared<NetCheck>(NetCheck::Deps { resolver, http, [] { return qint64(42); } }),
            .targets = { "search.example", kProbes },
            .connectionStart = [this] { return startedAt; },
            .now = [this] { return now; },
            .mixedPort = [] { return 7890; },
            .runTime = runTime,
            .copy = [this](const QString& text) { copied.append(text); },
            .toastSuccess = [this](const QString& text) { toasts.append(text); },
        };
    }
    // Each call destroys the model made before it, so a reference from an earlier make() is dead
    // afterwards, and a page still showing that model has to be dropped first.
    NetCheckPageModel& make()
    {
        model = std::make_unique<NetCheckPageModel>(deps());
        return *model;
    }
    /// Lets every held probe of the run answer, one after another, each a
    /// few milliseconds late (so that its line shows a time).
    void finish()
    {
        // The inner wait also ends when the run does, so the loop does not sit out a time limit
        // after the last probe. If neither happens, waitUntil gives false and the loop stops;
        // callers therefore still check running() themselves.
        while (model && model->running() && waitUntil([this] { return http->waiting() > 0 || !model->running(); })) {
            spin(3ms);
            http->releaseOne();
        }
    }
    // Keeps the order of asking and drops the URLs, so that a test can compare which pass each
    // request belonged to.
    QList<NetCheckRoute> routes() const
    {
        QList<NetCheckRoute> out;
        for (const auto& asked : http->asked)
            out.append(asked.second);
        return out;
    }

    std::shared_ptr<ScriptedResolver> resolver = std::make_shared<ScriptedResolver>();
    std::shared_ptr<ScriptedHttp> http = std::make_shared<ScriptedHttp>();
    std::shared_ptr<reactive::Source<std::optional<qint64>>> runTime = reactive::Source<std::optional<qint64>>::make();
    // Empty means not connected.
    std::optional<QDateTime> startedAt;
    // A fixed clock with a millisecond part, so that the report's time line can be compared letter
    // by letter: 07:08:09.010.
    QDateTime now = QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9, 10));
    QStringList copied;
    QStringList toasts;
    std::unique_ptr<NetCheckPageModel> model;
};

TEST_F(NetCheckPage, ADisconnectedRunShowsItsLinesOneByOneAndOnlyTheDirectPass)
{
    auto& page = make();
    EXPECT_EQ(page.domain(), "search.example");
    EXPECT_FALSE(page.canCopy());
    page.copyReport();
    EXPECT_TRUE(copied.isEmpty()) << "nothing to copy before a run";

    // The lookup is for the name without its blanks: the resolver's count for "search.example" is
    // 1 further down.
    page.setDomain("  search.example ");
    page.start();
    EXPECT_TRUE(page.running());
    EXPECT_EQ(page.vpnStatus(), "Not connected");
    EXPECT_FALSE(page.canCopy());
    page.start();
    ASSERT_TRUE(waitUntil([&] { return http->waiting() == 1; }));
    EXPECT_EQ(resolver->asked.count("search.example"), 1) << "a second press while running does nothing";
    // The A and the AAAA line, from the two addresses set up for this name. They stand before any
    // probe has answered.
    EXPECT_EQ(page.dnsSteps().size(), 2);
    EXPECT_TRUE(page.directSteps().isEmpty());

    // One answer gives one line, while the next probe is already held; this is what shows that
    // lines come singly and not at the end of the pass.
    http->releaseOne();
    ASSERT_TRUE(waitUntil([&] { return page.directSteps().size() == 1; }));
    EXPECT_TRUE(page.running());
    finish();
    ASSERT_TRUE(waitUntil([&] { return !page.running(); }));
    EXPECT_EQ(page.directSteps().size(), 3);
    EXPECT_TRUE(page.proxiedSteps().isEmpty());
    EXPECT_EQ(routes(), QList<NetCheckRoute>(3, NetCheckRoute::direct()));
    EXPECT_TRUE(page.canCopy());
    // No outcome was set for these URLs, so this is the scripted client's default answer.
    EXPECT_EQ(page.directResults().first().toMap().value("detail"), "HTTP 204");
}

// While connected the application's proxy rule sends every request through
// the core: the first pass must still go out without a proxy, and only the
// second through the core's mixed port.
TEST_F(NetCheckPage, AConnectedRunProbesDirectlyFirstAndThenThroughTheCore)
{
    // 125 * 60 + 7 is 7507 seconds, the value given to runTime below, so both sources agree. It is
    // over two hours on purpose: the status counts on in minutes, 125m7s, and has no hours.
    startedAt = now.addSecs(-(125 * 60 + 7));
    runTime->set(7507);
    auto& page = make();
    page.start();
    EXPECT_EQ(page.vpnStatus(), "Connected 125m7s");
    finish();
    ASSERT_TRUE(waitUntil([&] { return !page.running(); }));
    // Three direct requests and then three through port 7890, the one mixedPort gives in deps().
    QList<NetCheckRoute> expected(3, NetCheckRoute::direct());
    expected += QList<NetCheckRoute>(3, NetCheckRoute::throughCore(7890));
    EXPECT_EQ(routes(), expected);
    EXPECT_EQ(page.proxiedSteps().size(), 3);
    QList<QUrl> urls;
    for (const auto& asked : http->asked)
        urls.append(asked.first);
    // Both passes ask the same URLs in the same order, so their lines can be compared pair by
    // pair.
    EXPECT_EQ(urls, kProbes + kProbes);
}

// connectedNow() follows the live connection, while vpnStatus() and the choice of passes are
// settled when start() is called.
TEST_F(NetCheckPage, TheConnectionAtTheStartDecides)
{
    auto& page = make();
    page.start();
    // Connected meanwhile: the run keeps its snapshot.
    startedAt = now.addSecs(-5);
    runTime->set(5);
    EXPECT_TRUE(page.connectedNow());
    finish();
    ASSERT_TRUE(waitUntil([&] { return !page.running(); }));
    EXPECT_EQ(http->asked.size(), 3);
    EXPECT_TRUE(page.proxiedSteps().isEmpty());
    EXPECT_EQ(page.vpnStatus(), "Not connected");

    // A start time not yet reached counts as not connected.
    http->asked.clear();
    // runTime still holds 5 from above, so it is the start time lying ahead of now that makes this
    // run count as not connected.
    startedAt = now.addSecs(5);
    page.start();
    EXPECT_EQ(page.vpnStatus(), "Not connected");
    finish();
    ASSERT_TRUE(waitUntil([&] { return !page.running(); }));
    EXPECT_EQ(http->asked.size(), 3);
}

// A field of blanks is empty once trimmed, and start() gives up before it sets a status or asks
// the resolver.
TEST_F(NetCheckPage, AnEmptyFieldStartsNothing)
{
    auto& page = make();
    page.setDomain("   ");
    page.start();
    EXPECT_FALSE(page.running());
    EXPECT_TRUE(page.vpnStatus().isEmpty());
    EXPECT_TRUE(resolver->asked.isEmpty());
}

// The model is destroyed at two points where a run can be waiting, first in the name lookup and
// then in a probe. What the run waited for is released only afterwards, so the run resumes with
// its page gone.
TEST_F(NetCheckPage, LeavingThePageEndsTheRunAtItsNextStep)
{
    resolver->held = "search.example";
    make().start();
    ASSERT_TRUE(waitUntil([&] { return resolver->asked.size() == 1; }));
    model.reset();
    resolver->release();
    // There is no event to wait for when nothing should happen, so the test gives a stray probe a
    // fixed time to turn up.
    spin(100ms);
    EXPECT_TRUE(http->asked.isEmpty()) << "no probe after the page went";

    resolver->held.clear();
    make().start();
    ASSERT_TRUE(waitUntil([&] { return http->waiting() == 1; }));
    model.reset();
    http->releaseOne();
    spin(100ms);
    // The one probe already under way is all there is; the other two of the pass are not asked.
    EXPECT_EQ(http->asked.size(), 1);
}

TEST_F(NetCheckPage, TheReportGoesToTheClipboardInItsForm)
{
    startedAt = now.addSecs(-64);
    runTime->set(64);
    // An answer that is not a success: the probe did get through, yet its line carries the cross
    // and "HTTP 503".
    http->outcomes[kProbes[1]] = { NetCheckHttpOutcome::Outcome::answered, 503, {} };
    auto& page = make();
    page.start();
    finish();
    ASSERT_TRUE(waitUntil([&] { return page.canCopy(); }));
    // Changed after the run, and with a blank at its end: the report takes the field as it stands
    // when copied, so the expected text has "search.example " with the blank.
    page.setDomain("search.example ");
    page.copyReport();
    ASSERT_EQ(copied.size(), 1);
    QString expected = "=== Kestivo Network Diagnostic Report ===\n"
                       "Time: 2026-05-06T07:08:09.010\n"
                       "Domain: search.example \n"
                       "\n"
                       "▶ VPN Status: Connected 1m4s\n"
                       "\n"
                       "▶ DNS Resolution:\n"
                       "  ✓ A: 93.184.216.34\n"
                       "  ✓ AAAA: 2606:2800:220:1::1\n"
                       "\n"
                       "▶ Direct HTTPS:\n";
    // Probe times differ from run to run, so these lines are built from the page's own steps. That
    // checks the layout only; the literal check for cp.example below ties down one line's content.
    // The steps are compared by address to find where the second heading belongs.
    for (const auto* lines : { &page.directSteps(), &page.proxiedSteps() }) {
        if (lines == &page.proxiedSteps())
            expected += "\n▶ Proxied HTTPS:\n";
        for (const auto& step : *lines)
            expected += QStringLiteral("  %1 %2: %3 (%4ms)\n")
                            .arg(step.ok ? "✓" : "✗", step.label, step.detail)
                            .arg(step.elapsedMs);
    }
    EXPECT_EQ(copied.first(), expected);
    EXPECT_TRUE(copied.first().contains("  ✗ cp.example: HTTP 503 ("));
    EXPECT_EQ(toasts, QStringList({ "Diagnostic report copied to clipboard" }));
}

// The check before registration shows that the path comes from registerNetCheckPage and not from
// the router itself.
TEST_F(NetCheckPage, TheAccountPagesRowFindsThePageRegistered)
{
    QObject owner;
    auto* router = new Router(&owner);
    EXPECT_FALSE(router->hasPage("/mine/net-check"));
    registerNetCheckPage(*router, *holders);
    EXPECT_TRUE(router->hasPage("/mine/net-check"));
}

class NetCheckPageView : public NetCheckPage {
protected:
    // Called before show(), so the page is loaded in its final language and theme. The skin is
    // pinned so that the grabs do not depend on which one is the default.
    void look(const char* language, bool dark)
    {
        Localization::instance().applyLanguageSetting(QString::fromLatin1(language));
        ZuviUi::overrideIdForTesting(QStringLiteral("classic"));
        Theme::instance()->setDark(dark);
        Theme::instance()->refresh();
    }
    // A failed ASSERT leaves only this function, not the test that called it. The page must stay
    // alive as long as root does.
    void show(NetCheckPageModel& page)
    {
        expose("pageModel", &page);
        ASSERT_TRUE(load("NetCheckPage { model: pageModel }", QSize(420, 900)));
        settle(200);
    }
    // An item that does not exist counts as not shown, so this fits parts that are hidden as well
    // as parts that are not created.
    bool shown(const char* name) { return find(name) && find(name)->isVisible(); }
};

// Five grabs for each of the four mixes of language and theme. Each round takes one model from
// idle through a disconnected and a connected run to a long host name.
TEST_F(NetCheckPageView, StatesInBothThemesAndLanguages)
{
    resolver->answers["a-very-long-host-name-that-goes-on.and-on-to-check-wrapping.search.example"]
        = ScriptedResolver::addresses({ "10.0.0.1", "2001:0:4136:e378:8000:63bf:3fff:fdd2" });
    for (const char* language : { "en", "zh_CN" }) {
        for (const bool dark : { false, true }) {
            const QString suffix = QString::fromLatin1(language) + (dark ? "-dark" : "-light");
            look(language, dark);
            // The round before ended connected, so the connection has to be cleared for the idle
            // and disconnected grabs.
            http->asked.clear();
            startedAt.reset();
            runTime->set(std::nullopt);
            auto& page = make();
            show(page);
            EXPECT_FALSE(shown("net-check-status"));
            EXPECT_FALSE(find("net-check-copy")->isEnabled());
            grab("net-check-idle-" + suffix);

            page.start();
            ASSERT_TRUE(waitUntil([&] { return http->waiting() == 1; }));
            http->releaseOne();
            // Waiting for the second probe puts the run in between: one direct line is there and
            // the next is still to come.
            ASSERT_TRUE(waitUntil([&] { return http->waiting() == 1; }));
            settle(100);
            EXPECT_FALSE(find("net-check-start")->isEnabled());
            grab("net-check-running-" + suffix);
            finish();
            ASSERT_TRUE(waitUntil([&] { return !page.running(); }));
            settle(100);
            EXPECT_TRUE(shown("net-check-direct"));
            EXPECT_FALSE(shown("net-check-proxied"));
            EXPECT_TRUE(find("net-check-copy")->isEnabled());
            grab("net-check-disconnected-" + suffix);

            startedAt = now.addSecs(-(125 * 60 + 7));
            runTime->set(7507);
            // Outcomes are kept by URL, so the third probe fails in the direct and in the proxied
            // pass alike.
            http->outcomes[kProbes[2]] = { NetCheckHttpOutcome::Outcome::failed, 0, "Connection refused" };
            page.start();
            finish();
            ASSERT_TRUE(waitUntil([&] { return !page.running(); }));
            settle(100);
            EXPECT_TRUE(shown("net-check-proxied"));
            grab("net-check-connected-" + suffix);
            // Otherwise the failure would also show in the long-host grab and in the next round's
            // disconnected one.
            http->outcomes.clear();

            // Still connected, so the long name is grabbed with both passes filled.
            page.setDomain("a-very-long-host-name-that-goes-on.and-on-to-check-wrapping.search.example");
            page.start();
            finish();
            ASSERT_TRUE(waitUntil([&] { return !page.running(); }));
            settle(100);
            grab("net-check-long-host-" + suffix);
            root.reset();
            model.reset();
        }
    }
}

TEST_F(NetCheckPageView, TheStartAndCopyButtonsShareTheirLineInEverySkin)
{
    for (const char* skin : { "classic", "plain", "orb", "aurora", "brand", "ios" }) {
        Localization::instance().applyLanguageSetting(QStringLiteral("zh_CN"));
        ZuviUi::overrideIdForTesting(QString::fromLatin1(skin));
        Theme::instance()->refresh();
        auto& page = make();
        show(page);
        grab(QStringLiteral("net-check-buttons-") + QString::fromLatin1(skin));
        QQuickItem* start = find("net-check-start");
        QQuickItem* copy = find("net-check-copy");
        ASSERT_TRUE(start && copy);
        // Centres are compared in scene coordinates, since the buttons may have different parents
        // or heights; one pixel is allowed for rounding.
        const QPointF startCentre = start->mapToScene(QPointF(start->width() / 2, start->height() / 2));
        const QPointF copyCentre = copy->mapToScene(QPointF(copy->width() / 2, copy->height() / 2));
        EXPECT_NEAR(startCentre.y(), copyCentre.y(), 1.0) << skin;
        // The next make() destroys this model, so the page showing it goes first.
        root.reset();
        model.reset();
    }
}

} // namespace
