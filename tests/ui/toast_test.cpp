/*
 * Checks how long a toast stays, which one wins when two compete, and what becomes of blank or raw
 * text. A clock fired by hand takes the place of real time: the host gives it a delay and a
 * callback, and the test reads the delay and fires the callback when it wants the time to be up.
 * The host is a single shared object, so the fixture attaches it before each test and detaches it
 * afterwards.
 */
#include "support/log_capture.h"
#include "ui/toast_host.h"
#include "ui/zuvi_toast.h"

#include <gtest/gtest.h>

using namespace kestivo;

namespace {

/// A clock the test fires by hand.
class ManualClock final : public ToastClock {
public:
    void start(int ms, std::function<void()> fire) override
    {
        lastMs = ms;
        // Holds one callback at a time; a new start replaces the one before.
        pending = std::move(fire);
    }
    void cancel() override { pending = nullptr; }
    void fire()
    {
        // Emptied before the call, so a callback that starts the clock again keeps its new entry,
        // and firing twice runs it once.
        if (auto f = std::exchange(pending, nullptr))
            f();
    }
    int lastMs = 0;
    std::function<void()> pending;
};

class Toasts : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto owned = std::make_unique<ManualClock>();
        // The host takes ownership on the next line, so the raw pointer is kept first. It must not
        // be used after TearDown has installed another clock.
        clock = owned.get();
        host->setClock(std::move(owned));
        host->attach();
    }
    void TearDown() override
    {
        host->detach();
        host->setClock(std::make_unique<ManualClock>());
    }
    ToastHost* host = ToastHost::instance();
    ManualClock* clock = nullptr;
};

// The count is in code points only if the unit is a single one. Thirteen emoji are 26 UTF-16
// units, which is what size() would report.
QString codePoints(int n, const QString& unit = QStringLiteral("a"))
{
    QString out;
    for (int i = 0; i < n; ++i)
        out += unit;
    return out;
}

} // namespace

TEST(ToastDuration, GrowsWithCodePointsWithinItsBounds)
{
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    // The rows fit a base for each kind (info 2500, success 2000, error 3500) plus 45 ms for each
    // code point past 12, up to 6000. Success with 20 gives 2000 + 8 * 45 = 2360; error with 80
    // would give 6560 and is held to 6000.
    const struct {
        ToastKind kind;
        QString text;
        int expected;
    } cases[] = {
        { ToastKind::info, codePoints(12), 2500 },
        { ToastKind::info, codePoints(13), 2545 },
        { ToastKind::success, codePoints(20), 2360 },
        { ToastKind::error, codePoints(80), 6000 },
        { ToastKind::error, codePoints(1), 3500 },
        // Characters outside the basic plane count once each.
        { ToastKind::info, codePoints(13, emoji), 2545 },
        { ToastKind::success, codePoints(500), 6000 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZuviToast::defaultDuration(c.kind, c.text), c.expected) << c.text.size();
}

TEST_F(Toasts, ActiveReplacesAndPassiveNeverPushesAsideAnActiveOne)
{
    ZuviToast::show(QStringLiteral("Saved"), ToastKind::success);
    ASSERT_TRUE(host->showing());
    // The sequence number identifies the card, so the check below also catches a new card with the
    // same text.
    const int first = host->sequence();
    EXPECT_EQ(clock->lastMs, 2000);

    // The last argument marks the message as passive, so even an error does not replace the active
    // card.
    ZuviToast::show(QStringLiteral("core: dial failed"), ToastKind::error, true);
    EXPECT_EQ(host->text(), QStringLiteral("Saved"));
    EXPECT_EQ(host->sequence(), first);

    ZuviToast::error(QStringLiteral("Not saved"));
    EXPECT_EQ(host->text(), QStringLiteral("Not saved"));
    EXPECT_EQ(host->kind(), 2);
    EXPECT_EQ(clock->lastMs, 3500);
    clock->fire();
    EXPECT_FALSE(host->showing());

    // A passive message shows when nothing is shown, and an active one
    // replaces it at once; the dropped passive one never comes back.
    ZuviToast::show(QStringLiteral("background"), ToastKind::info, true);
    EXPECT_TRUE(host->showing());
    ZuviToast::show(QStringLiteral("foreground"));
    EXPECT_EQ(host->text(), QStringLiteral("foreground"));
    clock->fire();
    EXPECT_FALSE(host->showing());
}

TEST_F(Toasts, TapDismissesOnlyTheCurrentCard)
{
    ZuviToast::show(QStringLiteral("one"));
    // A tap carries the number of the card it was meant for. Once "two" has replaced that card,
    // the old number no longer matches and the tap is ignored.
    const int one = host->sequence();
    ZuviToast::show(QStringLiteral("two"));
    host->dismissIfCurrent(one);
    EXPECT_EQ(host->text(), QStringLiteral("two"));
    host->dismissIfCurrent(host->sequence());
    EXPECT_FALSE(host->showing());
    // Dismissing also cancels the timer, so no late callback can close a card shown afterwards.
    EXPECT_EQ(clock->pending, nullptr);
}

TEST_F(Toasts, BlankTextIsNothingAndRawFailuresAreHumanised)
{
    test::LogCapture log;
    ZuviToast::show(QStringLiteral("   \n "));
    EXPECT_FALSE(host->showing());
    EXPECT_TRUE(log.lines.isEmpty());

    const QString raw = QStringLiteral("SocketException: Connection refused (OS Error: errno = 111)");
    ZuviToast::error(raw);
    ASSERT_TRUE(host->showing());
    EXPECT_NE(host->text(), raw);
    EXPECT_FALSE(host->text().contains(QStringLiteral("errno")));
    // The raw text is kept from the card but logged exactly once, so the detail can still be
    // found.
    EXPECT_EQ(log.count(QStringLiteral("[toast] 原文未显示: ") + raw), 1);
}

TEST_F(Toasts, NothingIsShownWithoutAHost)
{
    // SetUp has already attached the host, so it is detached here. TearDown detaches it a second
    // time, which detach has to allow.
    host->detach();
    ZuviToast::show(QStringLiteral("early"));
    EXPECT_FALSE(host->showing());
}
