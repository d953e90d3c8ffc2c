// The unlock-check page with its real view model over probes the test
// finishes by hand: the states a user sees, leaving mid-run, and the grabs.

#include "common/async/completer.h"
#include "l10n/localization.h"
#include "support/async_test.h"
#include "support/manual_scheduler.h"
#include "ui/theme.h"
#include "ui/zuvi_ui_skin.h"
#include "views/diagnostics/unlock_check_model.h"
#include "views/views_state_fixture.h"

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

// The probes here ignore the client they are given, so the requests return empty answers. What the
// tests read is how often the client was closed.
class RecordingHttp : public UnlockHttp {
public:
    QCoro::Task<UnlockResponse> get(QString, UnlockHeaders, bool) override { co_return UnlockResponse {}; }
    QCoro::Task<UnlockResponse> post(QString, QString, QString, UnlockHeaders) override { co_return UnlockResponse {}; }
    void close() override { ++closed; }
    // A count and not a flag, so that closing twice would fail the tests that expect 1.
    int closed = 0;
};

// Region, reason and detail stay empty unless given, as a row treats a missing value differently
// from a text.
UnlockResult verdict(UnlockService s, UnlockStatus st, std::optional<QString> region = std::nullopt,
                     std::optional<UnlockReason> reason = std::nullopt, std::optional<QString> detail = std::nullopt)
{
    return UnlockResult { s, st, std::move(region), reason, std::move(detail) };
}

class UnlockCheckPage : public ViewsStateFixture {
protected:
    void SetUp() override
    {
        ViewsStateFixture::SetUp();
        Localization::instance().applyLanguageSetting(QStringLiteral("en"));
        makeModel();
    }
    // The page goes before the model it points to. The rest undoes what look() and single tests
    // set in the singletons.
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
    // Builds a model with fresh, unfinished gates, one for each service. The old page is dropped
    // first because it still points to the model replaced at the end. clients is not emptied, so
    // it counts over all models of a test.
    void makeModel()
    {
        root.reset();
        gates.clear();
        // port is read when the model asks for it, so a test can disconnect after the page is
        // shown.
        UnlockCheckDeps deps {
            .proxyPort = [this] { return port; },
            .makeHttp =
                [this](int) {
                    // The fixture keeps its own share of the client, so closed can still be read
                    // after the model is gone.
                    auto http = std::make_shared<RecordingHttp>();
                    clients << http;
                    return http;
                },
        };
        for (const UnlockService service : kUnlockServices) {
            auto gate = Completer<UnlockResult>::create();
            gates.insert(service, gate);
            // The probe does nothing but wait for its gate, so a row stays pending until the test
            // calls finish() for that service. The gate is looked up when the probe runs, and the
            // share taken there keeps it alive through the wait.
            deps.run.probes << UnlockProbeEntry { service, [this, service](UnlockHttpRef) -> QCoro::Task<UnlockResult> {
                                                     co_return co_await gates.value(service)->future();
                                                 } };
        }
        // Time stands still here unless a test moves the clock. The pointer stays good because
        // clock is declared before model and is therefore destroyed after it.
        deps.run.scheduler = &clock;
        model = std::make_unique<UnlockCheckModel>(std::move(deps));
    }
    void show()
    {
        expose(QStringLiteral("unlock"), model.get());
        ASSERT_TRUE(load("UnlockCheckPage { model: unlock }", QSize(420, 920)));
        settle();
    }
    // The gate is found before result is moved from: since C++17 the object a function is called
    // on is evaluated before the arguments.
    void finish(UnlockResult result) { gates.value(result.service)->complete(std::move(result)); }
    void finishAll(const QList<UnlockResult>& results)
    {
        for (const auto& r : results)
            finish(r);
        settle();
    }
    // Every role is read as text, so a flag such as PendingRole compares with "true".
    QString roleOf(int row, UnlockCheckRows::Role role) const
    {
        return model->rows()->data(model->rows()->index(row), role).toString();
    }
    bool visible(const char* name) const { return find(name) && find(name)->isVisible(); }
    void look(const char* language, bool dark)
    {
        Localization::instance().applyLanguageSetting(QString::fromLatin1(language));
        ZuviUi::overrideIdForTesting(QStringLiteral("classic"));
        Theme::instance()->setDark(dark);
        Theme::instance()->refresh();
        settle();
    }

    /// One verdict of every kind the rows show.
    static QList<UnlockResult> everyKind()
    {
        using S = UnlockService;
        using St = UnlockStatus;
        using R = UnlockReason;
        // Listed in the order of the rows, which lets a test finish the first rows by index.
        // Regions come with two letters, with three ("HKG") and not at all, and some verdicts have
        // a region and a reason together.
        return {
            verdict(S::netflix, St::partial, std::nullopt, R::originalsOnly),
            verdict(S::disneyPlus, St::partial, QStringLiteral("TW"), R::comingSoon),
            verdict(S::youtubePremium, St::failed, std::nullopt, R::httpStatus, QStringLiteral("503")),
            verdict(S::chatgpt, St::failed, std::nullopt, R::timeout),
            verdict(S::claude, St::available, QStringLiteral("JP")),
            verdict(S::gemini, St::unavailable, QStringLiteral("HKG"), R::regionUnsupported),
            verdict(S::tiktok, St::available, QStringLiteral("SG")),
            verdict(S::primeVideo, St::failed, std::nullopt, R::badResponse),
            verdict(S::spotify, St::unavailable, std::nullopt, R::ipBanned),
            verdict(S::bilibiliHkMcTw, St::failed, std::nullopt, R::network),
            verdict(S::bahamutAnime, St::available, QStringLiteral("TW")),
        };
    }

    // Empty means there is no connection to check through.
    std::optional<int> port = 7890;
    ManualScheduler clock;
    QMap<UnlockService, std::shared_ptr<Completer<UnlockResult>>> gates;
    QList<std::shared_ptr<RecordingHttp>> clients;
    std::unique_ptr<UnlockCheckModel> model;
};

TEST_F(UnlockCheckPage, WithoutAConnectionItAsksToConnectAndShowsNoList)
{
    show();
    EXPECT_EQ(model->buttonText(), "Start check");
    EXPECT_TRUE(visible("unlock-check-list"));
    EXPECT_EQ(roleOf(0, UnlockCheckRows::ChipTextRole), "Not checked");

    // Disconnected after the page was shown: start() asks for the port anew, finds none and shows
    // the request to connect instead of the rows.
    port.reset();
    model->start();
    settle();
    EXPECT_TRUE(visible("unlock-check-need-connect"));
    EXPECT_FALSE(visible("unlock-check-list"));
    EXPECT_EQ(model->needConnectText(), "Please connect first, then run the check");
    // No run took place, so the button does not change to "Check again" and stays ready for
    // another try.
    EXPECT_EQ(model->buttonText(), "Start check");
    EXPECT_TRUE(find("unlock-check-start")->isEnabled());
    EXPECT_TRUE(clients.isEmpty()) << "no client without a port";
}

TEST_F(UnlockCheckPage, RowsFillAsVerdictsComeThenTheButtonComesBack)
{
    show();
    model->start();
    settle();
    EXPECT_TRUE(model->running());
    EXPECT_EQ(model->buttonText(), "Check again");
    EXPECT_FALSE(find("unlock-check-start")->isEnabled());
    // Row 4 is claude's, counted from 0 in the order of everyKind(). Its ring turns until the gate
    // for that service is completed below.
    EXPECT_TRUE(visible("unlock-row-ring-4"));

    finish(verdict(UnlockService::claude, UnlockStatus::available, QStringLiteral("JP")));
    settle();
    EXPECT_FALSE(visible("unlock-row-ring-4"));
    EXPECT_TRUE(visible("unlock-row-chip-4"));
    EXPECT_EQ(roleOf(4, UnlockCheckRows::ChipTextRole), "Available");
    EXPECT_EQ(roleOf(4, UnlockCheckRows::RegionRole), "JP");
    EXPECT_EQ(roleOf(4, UnlockCheckRows::SubtitleRole), "") << "a region and no reason: no subtitle";
    // One verdict settles one row only; the others keep turning.
    EXPECT_TRUE(visible("unlock-row-ring-0"));

    // Claude's gate is completed a second time here, with the same verdict, so row 4 reads the
    // same either way.
    finishAll(everyKind());
    EXPECT_FALSE(model->running());
    EXPECT_TRUE(find("unlock-check-start")->isEnabled());
    EXPECT_EQ(model->buttonText(), "Check again");
    // The detail "503" is put after the fixed "HTTP ".
    EXPECT_EQ(roleOf(2, UnlockCheckRows::SubtitleRole), "HTTP 503");
    // The timeout at chatgpt gets a hint about the node, whereas the network failure in row 9 is
    // named plainly.
    EXPECT_EQ(roleOf(3, UnlockCheckRows::SubtitleRole), "Unreachable — this node may be blocked by the service");
    EXPECT_EQ(roleOf(9, UnlockCheckRows::SubtitleRole), "Network error") << "not an AI service";
    EXPECT_EQ(roleOf(9, UnlockCheckRows::NameRole), "Bilibili HK/MO/TW");
    EXPECT_EQ(roleOf(5, UnlockCheckRows::ChipTextRole), "Unavailable");
    EXPECT_EQ(clients.size(), 1);
    EXPECT_EQ(clients.first()->closed, 1) << "the run's client is closed when it is over";

    // Started again, every row empties and fills anew; without a connection
    // the verdicts go and the request to connect shows.
    makeModel();
    show();
    model->start();
    settle();
    EXPECT_EQ(roleOf(4, UnlockCheckRows::ChipTextRole), "Not checked");
    EXPECT_EQ(roleOf(4, UnlockCheckRows::PendingRole), "true");
    // The second run ends too, as real probes do within their limit.
    finishAll(everyKind());
}

TEST_F(UnlockCheckPage, AnHttpStatusWithoutDetailLeavesItsPlaceEmpty)
{
    // With no detail the text ends after the blank; no placeholder mark may show through to the
    // user.
    EXPECT_EQ(UnlockCheckRows::subtitleOf(unlockFailed(UnlockService::spotify, UnlockReason::httpStatus)), "HTTP ");
}

TEST_F(UnlockCheckPage, LeavingMidRunClosesTheClientAndDrawsNothingMore)
{
    show();
    model->start();
    settle();
    finish(verdict(UnlockService::netflix, UnlockStatus::available));
    settle();
    // Leaving takes the page and then the model, with all gates but one still open. Destroying the
    // model is what closes the client.
    root.reset();
    model.reset();
    ASSERT_EQ(clients.size(), 1);
    EXPECT_EQ(clients.first()->closed, 1);
    // The probes still under way end later; nothing is left to draw on.
    for (const UnlockService service : kUnlockServices)
        gates.value(service)->complete(verdict(service, UnlockStatus::available));
    settle();
}

TEST_F(UnlockCheckPage, AServicesOddRegionStaysInsideItsRow)
{
    // A region is whatever the service's page held at the marker: a page
    // that changed its form can hand a long text there.
    const QString odd = QStringLiteral("<b>") + QString(400, u'X') + QStringLiteral("</b>");
    // The region set above is 407 characters long, 400 of them without a place to break. Its tags
    // would vanish from view if the row took the text as markup.
    look("en", false);
    show();
    model->start();
    settle();
    for (const UnlockService service : kUnlockServices)
        finish(verdict(service, UnlockStatus::available, odd));
    settle();
    grab(QStringLiteral("unlock_check_odd_region"));
    QQuickItem* row = find("unlock-row-0");
    QQuickItem* name = find("unlock-row-name-0");
    QQuickItem* region = find("unlock-row-region-0");
    ASSERT_TRUE(row && name && region);
    // implicitWidth is the room the whole name needs, so a smaller width means it was shortened to
    // make way for the region.
    EXPECT_GE(name->width(), name->implicitWidth()) << "the service's name is cut";
    // Both are brought into the row's coordinates, because the x of an item counts from its own
    // parent.
    const QRectF regionInRow = region->mapRectToItem(row, QRectF(0, 0, region->width(), region->height()));
    const QRectF nameInRow = name->mapRectToItem(row, QRectF(0, 0, name->width(), name->height()));
    EXPECT_GE(regionInRow.left(), nameInRow.right()) << "the region runs over the name";
}

TEST_F(UnlockCheckPage, GrabsInBothThemesAndLanguages)
{
    for (const char* language : { "en", "zh_CN" }) {
        for (const bool dark : { false, true }) {
            const QString suffix = QStringLiteral("_%1_%2").arg(QString::fromLatin1(language), dark ? "dark" : "light");
            makeModel();
            look(language, dark);
            show();
            grab(QStringLiteral("unlock_check_idle") + suffix);
            model->start();
            settle();
            const auto kinds = everyKind();
            // Five verdicts out of eleven: the grab shows settled and turning rows together, and
            // mid(5) below supplies the other six.
            for (int i = 0; i < 5; ++i)
                finish(kinds[i]);
            settle();
            grab(QStringLiteral("unlock_check_running") + suffix);
            finishAll(kinds.mid(5));
            grab(QStringLiteral("unlock_check_done") + suffix);
            // Disconnecting after a finished run grabs the request to connect where verdicts stood
            // before. The port is put back below for the next round.
            port.reset();
            model->start();
            settle();
            grab(QStringLiteral("unlock_check_need_connect") + suffix);
            port = 7890;
            root.reset();
        }
    }
    // Covers all four rounds at once, so a warning from any state, language or theme fails the
    // test.
    EXPECT_TRUE(warnings().isEmpty()) << warnings().join('\n').toStdString();
}

} // namespace
} // namespace kestivo::test
