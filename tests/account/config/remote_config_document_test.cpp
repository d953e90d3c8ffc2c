#include "account/config/config_validator.h"
#include "account/config/configuration_parser.h"
#include "account/config/panel_urls.h"
#include "account/services/oss_mode_manager.h"
#include "common/build_values.h"

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::account;

namespace {

Json parse(const char* text)
{
    return Json::parse(text);
}

QStringList errorTexts(const Json& document)
{
    QStringList texts;
    for (const auto& e : ConfigValidator().getValidationErrors(document))
        texts << e.toString();
    return texts;
}

} // namespace

TEST(RemoteConfigDocument, ThreeShapesNormalise)
{
    // Host list: split, cleaned, first appearance kept; other keys carried over.
    const auto hosts = ConfigurationParser::extractConfigFromRemoteResult(parse(
        R"({"domains":["https://a.example，b_x.example c.example;https://a.example"],"contact":{"website":"w"}})"));
    ASSERT_TRUE(hosts);
    EXPECT_EQ(
        hosts->dump(),
        R"({"panelType":"xboard","panels":{"xboard":[{"url":"https://a.example","description":"https://a.example"},{"url":"c.example","description":"c.example"}]},"contact":{"website":"w"}})");

    // A host list's own "panels" replaces the built list; the kind stays.
    const auto own = ConfigurationParser::extractConfigFromRemoteResult(
        parse(R"({"domains":["a.example"],"panel_type":"v2board","panels":{"v2board":[]}})"));
    EXPECT_EQ(own->at("panelType"), "v2board");
    EXPECT_EQ(own->at("panels").dump(), R"({"v2board":[]})");

    // Panel address list: seven keys survive, recommended apps do not.
    const auto urls = ConfigurationParser::extractConfigFromRemoteResult(parse(
        R"({"panel_urls":["https://p.example",5],"recommend_apps":[{"name":"x","url":"y"}],"contact":{},"features":{}})"));
    EXPECT_EQ(
        urls->dump(),
        R"({"panelType":"xboard","panels":{"xboard":[{"url":"https://p.example","description":"https://p.example"},{"url":"5","description":"5"}]},"contact":{},"features":{}})");

    const Json full = parse(R"({"proxy":[],"x":1})");
    EXPECT_EQ(ConfigurationParser::extractConfigFromRemoteResult(full), full);
    EXPECT_FALSE(ConfigurationParser::extractConfigFromRemoteResult(parse(R"({"update":{}})")));
    EXPECT_FALSE(ConfigurationParser::extractConfigFromRemoteResult(parse(R"({"announcement":"a"})")));
    EXPECT_FALSE(ConfigurationParser::extractConfigFromRemoteResult(parse(R"({"panel_urls":null})")));
    EXPECT_THROW(ConfigurationParser::extractConfigFromRemoteResult(parse(R"({"domains":"a.example"})")),
                 std::invalid_argument);
}

TEST(RemoteConfigDocument, ValidatorMessages)
{
    struct Case {
        const char* document;
        QStringList errors;
    } cases[] = {
        { R"({"update":{}})", {} },
        { R"({"announcement":"a"})",
          { "ValidationError(field: root, message: Configuration must contain at least one of: domains, panels, proxy, "
            "ws, update, onlineSupport, subscription, type: ValidationErrorType.missingField)" } },
        { R"({"panels":{"xboard":"x"}})",
          { "ValidationError(field: panels.xboard, message: Panel list for xboard must be an array, type: "
            "ValidationErrorType.invalidType)" } },
        { R"({"panels":{"k":[{"url":"u"},3]}})",
          { "ValidationError(field: panels.k[0].description, message: Panel item must have a valid description field, "
            "type: ValidationErrorType.missingField)",
            "ValidationError(field: panels.k[1], message: Panel item must be an object, type: "
            "ValidationErrorType.invalidType)" } },
        { R"({"proxy":[{"url":5,"description":"d"}]})",
          { "ValidationError(field: proxy[0].url, message: Service item must have a valid url field, type: "
            "ValidationErrorType.missingField)",
            "ValidationError(field: proxy[0].protocol, message: Proxy item must have a valid protocol field, type: "
            "ValidationErrorType.missingField)" } },
        { R"({"ws":{}})",
          { "ValidationError(field: ws, message: ws must be an array, type: ValidationErrorType.invalidType)" } },
        { R"({"onlineSupport":[{"url":"u","description":"d","apiBaseUrl":"ftp://x.example","wsBaseUrl":"wss://x.example"}]})",
          { "ValidationError(field: onlineSupport[0].apiBaseUrl, message: apiBaseUrl must be a valid HTTP/HTTPS URL, "
            "type: ValidationErrorType.invalidFormat)" } },
        { R"({"onlineSupport":[{"url":"u","description":"d","wsBaseUrl":"https://x.example"}]})",
          { "ValidationError(field: onlineSupport[0].apiBaseUrl, message: Online support item must have a valid "
            "apiBaseUrl field, type: ValidationErrorType.missingField)",
            "ValidationError(field: onlineSupport[0].wsBaseUrl, message: wsBaseUrl must be a valid WebSocket URL, "
            "type: ValidationErrorType.invalidFormat)" } },
        { R"({"subscription":[]})",
          { "ValidationError(field: subscription, message: subscription must be an object, type: "
            "ValidationErrorType.invalidType)" } },
        { R"({"subscription":{"urls":[1]}})", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        EXPECT_EQ(errorTexts(parse(c.document)), c.errors);
        EXPECT_EQ(ConfigValidator().validateConfiguration(parse(c.document)), c.errors.isEmpty());
    }
}

TEST(RemoteConfigDocument, ParseRejectsTheWholeDocumentOnOneBadItem)
{
    ConfigurationParser parser;
    try {
        parser.parseFromJson(parse(R"({"panels":{"x":[{"url":"u"}]}})"), QStringLiteral("v2board"));
        FAIL();
    } catch (const ConfigurationParseException& e) {
        EXPECT_TRUE(e.message().startsWith(
            QStringLiteral("Configuration validation failed: ValidationError(field: panels.x[0].description")));
    }
    try {
        parser.parseFromJson(parse(R"({"subscription":{"urls":[1]}})"), QStringLiteral("v2board"));
        FAIL();
    } catch (const ConfigurationParseException& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Failed to parse configuration: ")));
    }
    const auto parsed = parser.parseFromJson(
        parse(
            R"({"panel_type":"v2board","panels":{"v2board":[{"url":"https://a","description":"a"}]},"ws":[{"url":"wss://w","description":"d","timeout":1500}]})"),
        QStringLiteral("xboard"));
    EXPECT_EQ(parsed.panelType, QStringLiteral("v2board"));
    EXPECT_EQ(parsed.panels.availableProviders(), QStringList { QStringLiteral("v2board") });
    EXPECT_EQ(parsed.panels.firstUrl(), QStringLiteral("https://a"));
    EXPECT_EQ(parsed.ws.first().timeoutMs, 1500);
    EXPECT_TRUE(parsed.ws.first().isSecure());
    EXPECT_EQ(parser.parseFromJson(parse(R"({"proxy":[]})"), QStringLiteral("xboard")).panelType,
              QStringLiteral("xboard"));
}

TEST(RemoteConfigDocument, SubscriptionAddresses)
{
    BuildValues::instance().set(QStringLiteral("PREFER_ENCRYPT"), QStringLiteral("yes"));
    OssModeManager::currentMode = 0;
    const Json section = parse(R"({"urls":[
        {"url":"https://plain.example/","endpoints":{"v1":{"path":"/s?token={token}"},"v2":{"path":"/e/{token}","isEncrypt":true}}},
        {"url":"https://enc.example","supportEncrypt":true,"endpoints":{"v1":{"path":"s/{token}"},"v2":{"path":"e/{token}","isEncrypt":true}}},
        {"url":"https://bare.example/x"}]})");
    SubscriptionInfo info = SubscriptionInfo::fromJson(section);
    ASSERT_EQ(info.urls.size(), 3);
    EXPECT_EQ(info.urls[0].buildSubscriptionUrl(QStringLiteral("T"), false),
              QStringLiteral("https://plain.example/s?token=T&flag=meta"));
    EXPECT_EQ(info.urls[0].buildSubscriptionUrl(QStringLiteral("T"), true),
              QStringLiteral("https://plain.example/e/T?flag=zuvi"));
    EXPECT_EQ(info.urls[1].buildSubscriptionUrl(QStringLiteral("T"), false),
              QStringLiteral("https://enc.example/s/T?flag=meta"));
    EXPECT_EQ(info.urls[2].buildSubscriptionUrl(QStringLiteral("T"), true), QStringLiteral("https://bare.example/x"));
    // The section's switch (on by default) picks the endpoint, the caller's preference the entry.
    EXPECT_EQ(info.buildSubscriptionUrl(QStringLiteral("T"), false),
              QStringLiteral("https://enc.example/e/T?flag=zuvi"));
    info.enableEncrypt = false;
    EXPECT_EQ(info.buildSubscriptionUrl(QStringLiteral("T"), true),
              QStringLiteral("https://enc.example/s/T?flag=meta"));
    EXPECT_EQ(info.buildSubscriptionUrl(QStringLiteral("T"), false),
              QStringLiteral("https://plain.example/s?token=T&flag=meta"));
    EXPECT_FALSE(SubscriptionInfo().buildSubscriptionUrl(QStringLiteral("T"), true));
    BuildValues::instance().set(QStringLiteral("PREFER_ENCRYPT"), QStringLiteral(" NO"));
    EXPECT_EQ(info.urls[1].buildSubscriptionUrl(QStringLiteral("T"), true),
              QStringLiteral("https://enc.example/e/T?flag=meta"));
}

TEST(RemoteConfigDocument, UpdateEntryForThisPlatform)
{
    const auto update = [](const char* text) { return UpdateRichConfig::fromJson(parse(text)); };
    EXPECT_EQ(update(R"({"latest":{"windows":{"version":"1"},"Linux":{"version":"2"}}})").platformInfo()->version,
              QStringLiteral("2"));
    EXPECT_EQ(update(R"({"latest":{"Linux":{"version":"2"},"linux":{"version":"3"}}})").platformInfo()->version,
              QStringLiteral("3"));
    EXPECT_FALSE(update(R"({"latest":{"Win64":{"version":"1"}}})").platformInfo());
    EXPECT_FALSE(update(R"({"latest":{"linux":{"sha256":"   "}}})").platformInfo()->sha256);
    EXPECT_TRUE(update(R"({"only_for":" ZUVI "})").appliesTo());
    EXPECT_FALSE(update(R"({"only_for":["other"]})").appliesTo());
    EXPECT_TRUE(update(R"({"only_for":5})").appliesTo());
    EXPECT_TRUE(update(R"({})").isEmpty());
}

TEST(RemoteConfigDocument, CleanPanelAddresses)
{
    EXPECT_EQ(splitPanelUrls(QStringList { QStringLiteral(
                  " https://a.example ;；b.example:8443\tftp://c.example,http://d_e.example,https://例子.cn") }),
              (QStringList { QStringLiteral("https://a.example"), QStringLiteral("b.example:8443") }));
    EXPECT_TRUE(isCleanPanelUrl(QStringLiteral("http://[::1]:8080")));
    EXPECT_FALSE(isCleanPanelUrl(QStringLiteral("https://")));
}
TEST(RemoteConfigDocument, ManyBadItemsGiveAShortMessage)
{
    // Well inside the body bound, two errors per item: the message names the
    // first ones only.
    std::string body = R"({"panels":{"x":[)";
    for (int i = 0; i < 200000; ++i)
        body += "{},";
    body += "{}]}}";
    try {
        ConfigurationParser().parseFromJson(Json::parse(body), QStringLiteral("x"));
        FAIL() << "accepted";
    } catch (const ConfigurationParseException& e) {
        EXPECT_LT(e.message().size(), 8000);
        EXPECT_TRUE(e.message().startsWith(
            QStringLiteral("Configuration validation failed: ValidationError(field: panels.x[0].url, ")));
        EXPECT_TRUE(e.message().contains(QStringLiteral("panels.x[9].description")));
        EXPECT_TRUE(e.message().endsWith(QStringLiteral(", …")));
    }
    EXPECT_FALSE(ConfigValidator().validateConfiguration(Json::parse(body)));
    EXPECT_EQ(ConfigValidator().getValidationErrors(Json::parse(body)).size(), 400002);
}
