/*
 * Checks how subscription addresses and bodies are read, and how a fetch is retried when its
 * address may change between tries. The body tests build their own input: a small config goes
 * through the same layers the helper has to peel off, and the result must come back as the
 * original text. Those layers depend on a key held outside the fixture, so it is set before each
 * fixture test and put back afterwards. The retry test runs on a hand-driven clock, so waits of
 * many seconds pass at once and their lengths can be checked to the millisecond.
 */
#include "common/board_decrypt_helper.h"
#include "common/build_values.h"
#include "common/security/url_obfuscation.h"
#include "subscription/retry_with_reresolve.h"
#include "subscription/subscription_url_helper.h"
#include "support/async_test.h"
#include "support/manual_scheduler.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace kestivo;
using namespace kestivo::subscription;

namespace {

constexpr const char* kKey = "url-helper-test-key";

QByteArray plainConfig()
{
    return "proxies:\n  - {name: HK, type: ss, server: 127.0.0.1, port: 8388, cipher: aes-128-gcm, password: p}\n"
           "rules:\n  - MATCH,DIRECT\n";
}

/// The provider's encrypted form of a text under a key.
QByteArray encrypted(const QByteArray& text, const QByteArray& key = kKey)
{
    // The inner base64 turns the text into plain ASCII before the XOR, and the outer one makes the
    // XORed bytes printable again. Decryption therefore has to undo three steps in reverse order:
    // base64, XOR, base64.
    return xorWithKey(text.toBase64(), key).toBase64();
}

// Two links of different schemes, one per line, with the whole list encoded as a single base64
// text.
QByteArray shareLinks()
{
    return QByteArray("vless://uuid@node.example:443?security=tls#HK\ntrojan://secret@node2.example:443#JP\n")
        .toBase64();
}

class SubscriptionUrlHelperTest : public ::testing::Test {
protected:
    void SetUp() override { BoardDecryptHelper::setActiveKey(QString::fromLatin1(kKey)); }
    void TearDown() override
    {
        // The key is set through a static call and outlives the fixture, so the build's own value
        // goes back in for whatever runs next in this process.
        BoardDecryptHelper::setActiveKey(BuildValues::instance().value(QStringLiteral("XOR_KEY")));
    }
};

} // namespace

TEST_F(SubscriptionUrlHelperTest, FindsTheTokenOfAnAddress)
{
    const QString hex32 = QStringLiteral("0123456789abcdef0123456789abcdef");
    EXPECT_EQ(SubscriptionUrlHelper::extractTokenFromUrl(QStringLiteral("https://a.example/s?token=t1&x=2")),
              QStringLiteral("t1"));
    // An empty token still counts as found: the result holds an empty string, which differs from
    // the no-value result expected for the addresses below.
    EXPECT_EQ(SubscriptionUrlHelper::extractTokenFromUrl(QStringLiteral("https://a.example/s?token=")), QString());
    EXPECT_EQ(SubscriptionUrlHelper::extractTokenFromUrl(QStringLiteral("https://a.example/api/v1/client/") + hex32),
              hex32);
    // The two lookups differ here: the general one finds nothing in this address, while the
    // subscription one returns the 32 digits with their case kept.
    const QString upper = QStringLiteral("https://a.example/sub/") + hex32.toUpper();
    EXPECT_FALSE(SubscriptionUrlHelper::extractTokenFromUrl(upper));
    EXPECT_EQ(SubscriptionUrlHelper::extractTokenFromSubscriptionUrl(upper), hex32.toUpper());
    EXPECT_FALSE(SubscriptionUrlHelper::extractTokenFromUrl(QStringLiteral("https://a.example/sub/abc123")));
    // The marker is matched in the path whatever its case; the same word in the host name does not
    // count.
    EXPECT_TRUE(SubscriptionUrlHelper::isEncryptedSubscriptionUrl(QStringLiteral("https://a.example/Sub/Encrypt/x")));
    EXPECT_FALSE(SubscriptionUrlHelper::isEncryptedSubscriptionUrl(QStringLiteral("https://encrypt.example/s")));
}

TEST_F(SubscriptionUrlHelperTest, MirrorsOnAtMostFourOtherOrigins)
{
    const QString address = QStringLiteral("https://panel.example/api/v1/client/subscribe?token=t#f");
    const QStringList origins { QStringLiteral("https://panel.example"),
                                QStringLiteral("b.example"),
                                QStringLiteral("http://c.example:8080"),
                                QStringLiteral("https://panel.example/"),
                                QStringLiteral("https://b.example"),
                                QStringLiteral("d.example"),
                                QStringLiteral("e.example"),
                                QStringLiteral("f.example") };
    EXPECT_EQ(SubscriptionUrlHelper::mirrorOnOrigins(address, origins),
              (QStringList { QStringLiteral("https://b.example/api/v1/client/subscribe?token=t#f"),
                             QStringLiteral("http://c.example:8080/api/v1/client/subscribe?token=t#f"),
                             QStringLiteral("https://d.example/api/v1/client/subscribe?token=t#f"),
                             QStringLiteral("https://e.example/api/v1/client/subscribe?token=t#f") }));
    EXPECT_TRUE(SubscriptionUrlHelper::mirrorOnOrigins(QStringLiteral("  "), origins).isEmpty());
}

TEST_F(SubscriptionUrlHelperTest, RecognisesEncryptedAndShareLinkBodies)
{
    const QString sealed = QString::fromLatin1(encrypted(plainConfig()));
    EXPECT_TRUE(SubscriptionUrlHelper::looksZuviEncrypted(sealed + u'\n'));
    // A trailing line break is tolerated, but further text with characters outside base64 makes
    // the body plain.
    EXPECT_FALSE(SubscriptionUrlHelper::looksZuviEncrypted(sealed + QStringLiteral("\nproxies:")));
    EXPECT_FALSE(SubscriptionUrlHelper::looksZuviEncrypted(QStringLiteral("  \n")));
    EXPECT_EQ(SubscriptionUrlHelper::tryDecryptIfZuvi(sealed + u'\n'), QString::fromUtf8(plainConfig()));
    const QString inData = QStringLiteral("{\"data\": \"%1\"}").arg(sealed);
    EXPECT_EQ(SubscriptionUrlHelper::tryDecryptIfZuvi(inData), QString::fromUtf8(plainConfig()));
    // The data field is only unwrapped when it holds a string; with a number the body comes back
    // untouched.
    EXPECT_EQ(SubscriptionUrlHelper::tryDecryptIfZuvi(QStringLiteral("{\"data\": 5}")),
              QStringLiteral("{\"data\": 5}"));
    // Under another key the XOR yields no usable text, so the caller gets the input back rather
    // than garbage.
    const QString wrong = QString::fromLatin1(encrypted(plainConfig(), "other"));
    EXPECT_EQ(SubscriptionUrlHelper::tryDecryptIfZuvi(wrong), wrong);
    EXPECT_EQ(SubscriptionUrlHelper::tryDecryptIfZuvi(QString::fromUtf8(plainConfig())),
              QString::fromUtf8(plainConfig()));

    const QString links = QString::fromLatin1(shareLinks());
    EXPECT_TRUE(SubscriptionUrlHelper::looksLikeShareLinkList(links));
    // Line breaks inside the base64 and missing padding do not matter.
    QString wrapped = links;
    wrapped.remove(u'=');
    wrapped.insert(20, u'\n');
    EXPECT_TRUE(SubscriptionUrlHelper::looksLikeShareLinkList(wrapped));
    // Base64 alone is not enough: this body decodes to XORed bytes, not links, so the two kinds of
    // body stay apart.
    EXPECT_FALSE(SubscriptionUrlHelper::looksLikeShareLinkList(sealed));
    EXPECT_FALSE(SubscriptionUrlHelper::looksLikeShareLinkList(QStringLiteral("dm1lc3M6Ly8=")));
    EXPECT_FALSE(SubscriptionUrlHelper::looksLikeShareLinkList(QStringLiteral("not base64 at all, no ##")));
}

// The first run reads no address at 0 ms, fails on the second at 5000 ms and succeeds on the third
// within another 15000 ms. A missing address uses up a try just as a refused one does, and the
// address is read anew after each wait.
TEST(RetryWithReresolve, RereadsTheTargetBeforeEachSpacedAttempt)
{
    using namespace std::chrono_literals;
    test::ManualScheduler clock;
    int reads = 0;
    QStringList tried;
    std::function<std::optional<QString>()> resolve = [&]() -> std::optional<QString> {
        ++reads;
        if (reads == 1)
            return std::nullopt;
        return QStringLiteral("https://sub.example/%1").arg(reads);
    };
    std::function<bool(const QString&)> skip = [](const QString& target) { return target.isEmpty(); };
    std::function<QCoro::Task<>(QString)> attempt = [&](QString target) -> QCoro::Task<> {
        // Recorded before the throw, so the refused try is counted too and only the first one
        // fails.
        tried.append(target);
        if (tried.size() == 1)
            throw std::runtime_error("refused");
        // Makes the lambda a coroutine, so the exception above is kept in its task and surfaces
        // where the task is awaited, not at the call.
        co_return;
    };
    bool done = false;
    bool result = false;
    // A coroutine lambda reaches its captures through the closure object, so the closure is a
    // named variable that outlives the suspended task.
    auto run = [&]() -> QCoro::Task<> {
        result = co_await retryWithReresolve<QString>(resolve, skip, attempt, clock);
        done = true;
    };
    auto task = run();
    EXPECT_EQ(reads, 1);
    clock.advance(4999ms);
    EXPECT_EQ(reads, 1);
    clock.advance(1ms);
    // The number in the address is the read count, so ending in 2 proves it was read after the
    // wait and not kept from the start.
    EXPECT_EQ(tried, QStringList { QStringLiteral("https://sub.example/2") });
    EXPECT_FALSE(done);
    clock.advance(15000ms);
    EXPECT_TRUE(done);
    EXPECT_TRUE(result);
    EXPECT_EQ(tried.size(), 2);

    int calls = 0;
    std::function<std::optional<QString>()> never = []() -> std::optional<QString> { return std::nullopt; };
    std::function<QCoro::Task<>(QString)> counted = [&](QString) -> QCoro::Task<> {
        ++calls;
        co_return;
    };
    // The result is still true from the first run, so the false expected below must have been
    // written by this one.
    done = false;
    auto runNever = [&]() -> QCoro::Task<> {
        result = co_await retryWithReresolve<QString>(never, skip, counted, clock);
        done = true;
    };
    auto second = runNever();
    clock.advance(20000ms);
    EXPECT_TRUE(done);
    EXPECT_FALSE(result);
    EXPECT_EQ(calls, 0);
}
