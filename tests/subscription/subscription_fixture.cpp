/*
 * Prepares the process for the subscription tests and builds the bodies their stub servers send.
 * The environment is pointed at temporary folders once per program; before each test the shared
 * texts, cipher key, build value, direct-route marks and route time limits are set. Teardown
 * clears the limits, marks and texts, while the key and build value stay until the next SetUp
 * writes them again.
 */
#include "subscription/subscription_fixture.h"

#include "boardsdk/direct_reachability.h"
#include "common/board_decrypt_helper.h"
#include "common/build_values.h"
#include "common/security/url_obfuscation.h"
#include "l10n/app_localizations.h"
#include "l10n/intl.h"

#include "subscription/subscribe_download_attempt.h"
#include <QDir>
#include <QTemporaryDir>

namespace kestivo::test {

void SubscriptionTest::SetUpTestSuite()
{
    // Static, so the folder lives until the program exits; a plain local would delete it on return
    // and leave the variables naming a missing path.
    static QTemporaryDir root;
    static bool done = false;
    // GoogleTest calls this for each suite built on the fixture, and the environment stays as the
    // first one left it.
    if (done)
        return;
    done = true;
    qputenv("XDG_DATA_HOME", QDir(root.path()).filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", QDir(root.path()).filePath(QStringLiteral("config")).toUtf8());
    qputenv("KESTIVO_LOG_DIR", QDir(root.path()).filePath(QStringLiteral("logs")).toUtf8());
}

void SubscriptionTest::SetUp()
{
    AppLocalizations::load(LocaleTag { QStringLiteral("en"), std::nullopt, std::nullopt });
    BoardDecryptHelper::setActiveKey(QString::fromLatin1(kCipherKey));
    BuildValues::instance().set(QStringLiteral("PREFER_ENCRYPT"), QStringLiteral("yes"));
    boardsdk::DirectReachability::reset();
    subscription::SubscribeDownloadAttempt::routeTimeouts()
        = { std::chrono::milliseconds(2000), std::chrono::milliseconds(4000) };
}

void SubscriptionTest::TearDown()
{
    // routeTimeouts() gives out a reference to shared state, so this assignment replaces the
    // limits SetUp stored there.
    subscription::SubscribeDownloadAttempt::routeTimeouts() = {};
    boardsdk::DirectReachability::reset();
    Intl::instance().reset();
}

QByteArray SubscriptionTest::plainConfig()
{
    return "proxies:\n"
           "  - {name: \"HK 01\", type: ss, server: 127.0.0.1, port: 8388, cipher: aes-128-gcm, password: p}\n"
           "  - {name: \"JP 02\", type: ss, server: 127.0.0.1, port: 8389, cipher: aes-128-gcm, password: p}\n"
           "proxy-groups:\n"
           "  - {name: PROXY, type: select, proxies: [\"HK 01\", \"JP 02\"]}\n"
           "rules:\n"
           "  - MATCH,PROXY\n";
}

QByteArray SubscriptionTest::internalOnlyConfig()
{
    return "proxies:\n"
           "  - {name: __zuvi_api_fallback__, type: socks5, server: 127.0.0.1, port: 28910}\n"
           "proxy-groups:\n"
           "  - {name: PROXY, type: select, proxies: [__zuvi_api_fallback__]}\n"
           "rules:\n"
           "  - MATCH,PROXY\n";
}

QByteArray SubscriptionTest::encrypted(const QByteArray& text, const QByteArray& key)
{
    // The XOR works on base64 text and yields arbitrary bytes, which the outer base64 turns back
    // into text. Reading it takes the reverse order: decode, XOR with the same key, decode.
    return kestivo::xorWithKey(text.toBase64(), key).toBase64();
}

QByteArray SubscriptionTest::shareLinks()
{
    return QByteArray("vless://uuid@node.example:443?security=tls#HK\n"
                      "trojan://secret@node2.example:443#JP\n")
        .toBase64();
}

} // namespace kestivo::test
