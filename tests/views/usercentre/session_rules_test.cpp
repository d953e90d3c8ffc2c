// The signed-in devices page's rules on their own: finding this device in an
// unflagged list, naming a device from its user agent (and never cutting a
// character in half), the online window, the 30-day fold, when "sign out all
// others" may run and who it targets, the masked addresses, and the batches
// of five.

#include "common/async/flow_await.h"
#include "support/async_test.h"
#include "usercentre/session_batches.h"
#include "usercentre/session_rules.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

using namespace kestivo::usercentre;

// The same id stands inside kOwnAgent. The two must stay equal, or no session below would be
// recognised as this install's.
const QString kOwnId = QStringLiteral("a1b2c3d4");
const QString kOwnAgent = QStringLiteral("Zuvi/v1.2 (Debian GNU/Linux 12; id=a1b2c3d4)");
const QString kChrome = QStringLiteral(
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36");
// A fixed time handed to the rules as "now", so their bounds can be tested to the second. It is in
// UTC, where addDays() always moves by whole 24-hour days.
const QDateTime kNow = QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);

// Whatever a caller leaves out stays unset in the session. An unset `current` means "not known",
// which the rules treat differently from false.
ActiveSession session(const char* id, std::optional<bool> current = std::nullopt, std::optional<QString> ua = {},
                      std::optional<QDateTime> lastUsed = {}, std::optional<QDateTime> signedIn = {})
{
    ActiveSession s;
    s.id = QString::fromLatin1(id);
    s.isCurrent = current;
    s.userAgent = std::move(ua);
    if (lastUsed)
        s.lastSeenAt = DateTime::fromQDateTime(*lastUsed);
    if (signedIn)
        s.signedInAt = DateTime::fromQDateTime(*signedIn);
    return s;
}

// Writes each session as its id plus its flag: "b+" is current, "a-" is known not to be, and a
// bare "y" is unknown. One list comparison thus checks order and flags together.
QStringList ids(const QList<ActiveSession>& sessions)
{
    QStringList out;
    for (const auto& s : sessions)
        out.append(s.id + (s.isCurrent ? (*s.isCurrent ? QStringLiteral("+") : QStringLiteral("-")) : QString()));
    return out;
}

TEST(SessionRules, MarkCurrentByInstallIdPicksTheLatestOwnSessionAndMovesItFirst)
{
    const auto at = [](int hour) { return QDateTime(QDate(2026, 3, 10), QTime(hour, 0)); };
    // All flags known: unchanged, same order.
    const QList<ActiveSession> known { session("a", false), session("b", true, kOwnAgent) };
    EXPECT_EQ(ids(markCurrentByInstallId(known, kOwnId)), QStringList({ "a-", "b+" }));

    // Both "old" and "new" carry the install id; 11:00 beats 10:00, so "new" is flagged and moves
    // to the front. The others keep their order, and their unknown flags become false.
    const QList<ActiveSession> three { session("x", {}, kChrome), session("old", {}, kOwnAgent, at(10)),
                                       session("new", {}, kOwnAgent, at(11)) };
    EXPECT_EQ(ids(markCurrentByInstallId(three, kOwnId)), QStringList({ "new+", "x-", "old-" }));

    // Equal times keep the earlier; a time beats none; a known flag stays.
    const QList<ActiveSession> ties { session("k", false), session("first", {}, kOwnAgent, at(9)),
                                      session("second", {}, kOwnAgent, at(9)), session("none", {}, kOwnAgent) };
    // One unknown flag is enough to start the search, even though "k" is already known. "first"
    // and "second" tie at 9:00, so a replacement must be strictly later.
    EXPECT_EQ(ids(markCurrentByInstallId(ties, kOwnId)), QStringList({ "first+", "k-", "second-", "none-" }));
    const QList<ActiveSession> timeless { session("none", {}, kOwnAgent), session("timed", {}, kOwnAgent, at(1)) };
    // The session without a time comes first here, so it has to give way to a later entry that has
    // one.
    EXPECT_EQ(ids(markCurrentByInstallId(timeless, kOwnId)), QStringList({ "timed+", "none-" }));

    // No session carries this install id: nothing is filled in.
    const QList<ActiveSession> strangers { session("x", {}, kChrome), session("y") };
    // The flags stay unset instead of turning false: with this device not found, calling the rest
    // "others" would be a guess. The next two checks rely on that.
    EXPECT_EQ(ids(markCurrentByInstallId(strangers, QStringLiteral("ffffffff"))), QStringList({ "x", "y" }));
    EXPECT_FALSE(canKickOthers(strangers));
    EXPECT_TRUE(anyUnknownCurrent(strangers));
}

TEST(SessionRules, SummarizeUserAgent)
{
    struct Case {
        QString in;
        QString out;
    };
    const QString edge = kChrome + QStringLiteral(" Edg/120.0");
    const QString android = QStringLiteral(
        "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Mobile "
        "Safari/537.36");
    const QString unknown41 = QString(41, u'x');
    // Several agents match more than one name, so precedence matters: Edge's also contains Chrome
    // and Safari, and Android's contains Linux. "Bios-tool" holds the letters "ios" only inside a
    // word and must not become iOS. For this client's own agent the parts in parentheses are
    // joined, without the id.
    for (const auto& c : std::initializer_list<Case> {
             { kChrome, "Windows · Chrome" },
             { edge, "Windows · Edge" },
             { android, "Android · Chrome" },
             { "Mozilla/5.0 Chrome/119 Chromium/119 Safari/537", "Safari" },
             { "Zuvi/v1 (Debian GNU/Linux 12; id=a1b2c3d4)", "Debian GNU/Linux 12" },
             { "Zuvi/v1 (Workstation; Windows 11; id=a1b2c3d4)", "Workstation · Windows 11" },
             { "Zuvi-SDK", "App" },
             { "Zuvi", "App" },
             { "Mozilla/5.0", "App" },
             { "Shadowrocket/1982 CFNetwork Darwin/23.0", "macOS" },
             { "Clash for iOS", "iOS" },
             { "Bios-tool", "Bios-tool" },
             { "TelegramBot (like TwitterBot)", "Telegram" },
             { QString(40, u'x'), QString(40, u'x') },
             { unknown41, QString(40, u'x') + QStringLiteral("…") },
         })
        EXPECT_EQ(summarizeUserAgent(c.in), c.out) << c.in.toStdString();
}

TEST(SessionRules, ACutUserAgentNeverEndsInHalfACharacter)
{
    // 39 letters, then an emoji whose two halves sit at units 40 and 41.
    const QString agent = QString(39, u'x') + QString::fromUtf8("😀") + QStringLiteral("tail");
    // QString counts UTF-16 units, and an emoji takes two. A plain cut after 40 units would keep
    // only its first half, so the cut falls back to 39.
    const QString cut = summarizeUserAgent(agent);
    EXPECT_EQ(cut, QString(39, u'x') + QStringLiteral("…"));
    for (const QChar c : cut)
        EXPECT_FALSE(c.isSurrogate());
    // A pair that ends at unit 40 stays whole.
    const QString whole = QString(38, u'x') + QString::fromUtf8("😀") + QStringLiteral("tail");
    // 38 letters and the two units of the emoji make exactly 40, so only the tail is replaced by
    // the ellipsis.
    EXPECT_EQ(summarizeUserAgent(whole), QString(38, u'x') + QString::fromUtf8("😀") + QStringLiteral("…"));
}

TEST(SessionRules, OnlineWindowAndStaleFoldAtTheirBounds)
{
    // The window is 600 seconds with its end included: 600 is online, 601 is not.
    EXPECT_TRUE(isSessionOnline(session("a", false, {}, kNow.addSecs(-600)), kNow));
    EXPECT_TRUE(isSessionOnline(session("a", false, {}, kNow), kNow));
    EXPECT_FALSE(isSessionOnline(session("a", false, {}, kNow.addSecs(-601)), kNow));
    // A last use even one second ahead of now does not count as online.
    EXPECT_FALSE(isSessionOnline(session("a", false, {}, kNow.addSecs(1)), kNow));
    // Only the sign-in time is set here, and it does not stand in for a last use.
    EXPECT_FALSE(isSessionOnline(session("a", false, {}, {}, kNow), kNow));

    // 2,592,000 seconds, the exact length of the fold, so "edge" and "pastEdge" can sit one second
    // apart around it.
    const qint64 days30 = 30LL * 24 * 3600;
    const QList<ActiveSession> sessions {
        session("old", false, {}, kNow.addDays(-31)),
        session("timeless", false),
        session("currentOld", true, {}, kNow.addDays(-400)),
        session("edge", false, {}, kNow.addSecs(-days30)),
        session("pastEdge", false, {}, kNow.addSecs(-days30 - 1)),
        session("signedInOnly", false, {}, {}, kNow.addDays(-40)),
        session("usedRecently", false, {}, kNow.addDays(-1), kNow.addDays(-40)),
    };
    const auto [fresh, stale] = splitStaleSessions(sessions, kNow);
    // "edge" is exactly 30 days old and still fresh. The current session is never folded, even at
    // 400 days, nor is one without any time. A recent use outweighs an old sign-in.
    EXPECT_EQ(ids(fresh), QStringList({ "timeless-", "currentOld+", "edge-", "usedRecently-" }));
    // "signedInOnly" has no last use, so its sign-in 40 days ago decides. Both lists keep the
    // input order.
    EXPECT_EQ(ids(stale), QStringList({ "old-", "pastEdge-", "signedInOnly-" }));
}

TEST(SessionRules, CanKickOthersAndItsTargets)
{
    struct Case {
        QList<ActiveSession> sessions;
        bool can;
    };
    // It takes a session known to be current, at least one other, and no unknown flag: the lone
    // "b" without a flag turns the last case to false.
    for (const auto& c : std::initializer_list<Case> {
             { {}, false },
             { { session("me", true) }, false },
             { { session("a", false) }, false },
             { { session("me", true), session("a", false) }, true },
             { { session("me", true), session("a", false), session("b") }, false },
         })
        EXPECT_EQ(canKickOthers(c.sessions), c.can) << ids(c.sessions).join(u',').toStdString();

    // Not this install's older sign-in; a session without a user agent is a target.
    const QList<ActiveSession> list { session("me", true, kOwnAgent), session("oldMe", false, kOwnAgent),
                                      session("chrome", false, kChrome), session("bare", false), session("unknown") };
    // "oldMe" is flagged as not current but carries this install's id, so it is spared. "unknown"
    // is left out because its flag is unset.
    EXPECT_EQ(ids(kickTargets(list, kOwnId)), QStringList({ "chrome-", "bare-" }));
}

TEST(SessionRules, MaskIpForDisplay)
{
    struct Case {
        std::optional<QString> in;
        std::optional<QString> out;
    };
    // IPv4 keeps two of its four parts and any port, and each address in a comma list is masked by
    // itself. IPv6 keeps up to two groups and loses brackets and zone: "::1" has just one group to
    // show, "::" none. The "zz" group is not hexadecimal, so that whole address is hidden. A host
    // name passes unchanged.
    for (const auto& c : std::initializer_list<Case> {
             { std::nullopt, std::nullopt },
             { QStringLiteral("   "), std::nullopt },
             { QStringLiteral("203.0.113.7"), QStringLiteral("203.0.*.*") },
             { QStringLiteral(" 203.0.113.7:8443 "), QStringLiteral("203.0.*.*:8443") },
             { QStringLiteral("10.1.2.3, 172.16.0.9"), QStringLiteral("10.1.*.*, 172.16.*.*") },
             { QStringLiteral("[2001:db8::1%eth0]"), QStringLiteral("2001:db8:*") },
             { QStringLiteral("::1"), QStringLiteral("1:*") },
             { QStringLiteral("::"), QStringLiteral("*") },
             { QStringLiteral("fe80:zz::1"), QStringLiteral("*") },
             { QStringLiteral("panel-host.example"), QStringLiteral("panel-host.example") },
         })
        EXPECT_EQ(maskIpForDisplay(c.in), c.out) << c.in.value_or(QStringLiteral("<none>")).toStdString();
}

TEST(SessionRules, RunInBatchesRunsFiveAtATimeInOrder)
{
    // No batch, exactly one full batch, and a full one followed by a batch of two. The delay
    // below, 30 - item * 3, stays positive only for items under 10.
    for (const int count : { 0, 5, 7 }) {
        QList<int> items;
        for (int i = 0; i < count; ++i)
            items.append(i);
        int running = 0;
        int most = 0;
        QList<int> started;
        // The coroutine reaches its captures through the closure, so `action` is a named object
        // that lives until await() returns.
        const std::function<QCoro::Task<int>(int)> action = [&](int item) -> QCoro::Task<int> {
            started.append(item);
            most = std::max(most, ++running);
            // Later items finish first: the results still keep the items' order.
            co_await sleepFor(std::chrono::milliseconds(30 - item * 3));
            --running;
            co_return item * 10;
        };
        const QList<int> results = await(runInBatches(items, action));
        QList<int> expected;
        for (int i = 0; i < count; ++i)
            expected.append(i * 10);
        EXPECT_EQ(results, expected) << count;
        // Checks both sides: never more than five at once, but really five when there are enough
        // items, so running them one by one would fail too.
        EXPECT_EQ(most, std::min(count, 5)) << count;
        EXPECT_EQ(started.size(), count);
    }
}

TEST(SessionRules, AFailingActionFailsItsBatchAfterItEndsAndStopsTheNext)
{
    QList<int> items { 0, 1, 2, 3, 4, 5, 6 };
    QList<int> finished;
    // Every action waits before it can throw, so the failure comes when the whole first batch is
    // already under way.
    const std::function<QCoro::Task<int>(int)> action = [&](int item) -> QCoro::Task<int> {
        co_await sleepFor(std::chrono::milliseconds(10));
        if (item == 1)
            throw std::runtime_error("refused");
        finished.append(item);
        co_return item;
    };
    EXPECT_THROW(await(runInBatches(items, action)), std::runtime_error);
    // Item 1 throws before it is recorded, while 0, 2, 3 and 4 still finish. Items 5 and 6 belong
    // to the second batch, which never starts.
    EXPECT_EQ(finished, QList<int>({ 0, 2, 3, 4 }));
}

} // namespace
} // namespace kestivo::test
