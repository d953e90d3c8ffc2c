#include "account/config/board_config.h"
#include "account/config/domain_whitelist.h"
#include "account/services/oss_mode_manager.h"
#include "common/build_values.h"

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::account;

namespace {

class PanelWhitelist : public ::testing::Test {
protected:
    void TearDown() override { allow(QString()); }
    static void allow(const QString& setting)
    {
        BuildValues::instance().set(QStringLiteral("ZUVI_ALLOWED_DOMAINS"), setting);
        DomainWhitelist::reload();
    }
};

} // namespace

TEST_F(PanelWhitelist, HostOf)
{
    struct Case {
        const char* text;
        std::optional<QString> host;
    } cases[] = {
        { "https://user:pw@Panel.Example.COM:8443/a/b?c=d#e", QStringLiteral("panel.example.com") },
        { "panel.example.com.", QStringLiteral("panel.example.com") },
        { "[2001:DB8::1]:443", QStringLiteral("2001:db8::1") },
        { "2001:db8::1", QStringLiteral("2001:db8::1") },
        { "https://good.example\\@evil.example/", std::nullopt },
        { "https://evil.example%2F@good.example/", QStringLiteral("good.example") },
        { "[::1", std::nullopt },
        { "   ", std::nullopt },
        { "https://@/", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DomainWhitelist::hostOf(QString::fromUtf8(c.text)), c.host);
    }
}

TEST_F(PanelWhitelist, SuffixesAndMatching)
{
    allow(QString());
    EXPECT_FALSE(DomainWhitelist::enabled());
    const QStringList anything { QStringLiteral("https://1.2.3.4"), QStringLiteral("x") };
    EXPECT_EQ(DomainWhitelist::filter(anything), anything);

    allow(QStringLiteral(" Example.com ,, example.COM,panel.net"));
    EXPECT_EQ(DomainWhitelist::suffixes(),
              (QStringList { QStringLiteral("example.com"), QStringLiteral("panel.net") }));
    struct Case {
        const char* address;
        bool allowed;
    } cases[] = {
        { "https://example.com", true },
        { "https://api.example.com:8443/x", true },
        { "https://badexample.com", false },
        { "https://example.com.evil.net", false },
        { "https://1.2.3.4", false },
        { "http://[::1]:80", false },
        { "https://good.example.com\\@evil.net", false },
        // Tricks with user-info, fragments, ports, percent-encoding, dots and look-alike letters.
        { "https://example.com:443@evil.net", false },
        { "https://evil.net#@example.com", false },
        { "https://evil.net%2F.example.com", false },
        { "https://evil.net%252F.example.com", false },
        { "https://evil.net:80.example.com", false },
        { "https://example.com..", false },
        { "https://evil.net\u3002example.com", false },
        { "https://\u0435xample.com", false },
        { "evil.net\\.example.com", false },
        { "evil.net@example.com", true },
        { "HTTPS://API.EXAMPLE.COM./", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(DomainWhitelist::isAllowed(QString::fromUtf8(c.address)), c.allowed);
    }
}

TEST_F(PanelWhitelist, AppliedToPanelAddressesOutsideModeOne)
{
    allow(QStringLiteral("example.com"));
    const QStringList listed { QStringLiteral("https://a.example.com, https://evil.net"),
                               QStringLiteral("https://a.example.com") };
    OssModeManager::currentMode = 0;
    EXPECT_EQ(BoardConfig::applyPanelWhitelist(listed), QStringList { QStringLiteral("https://a.example.com") });
    OssModeManager::currentMode = 1;
    EXPECT_EQ(BoardConfig::applyPanelWhitelist(listed),
              (QStringList { QStringLiteral("https://a.example.com"), QStringLiteral("https://evil.net") }));
    OssModeManager::currentMode = 0;
}
