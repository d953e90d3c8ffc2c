// The direct object-storage fetch of the panel list and the diagnostic
// probe's lines, against stand-in object storage.

#include "../config/board_log_capture.h"
#include "account/config/board_config.h"
#include "account/panel/diagnostic_file.h"
#include "account/panel/direct_oss_fetch.h"
#include "common/build_values.h"
#include "panel_fixture.h"
#include "support/async_test.h"
#include "support/qt_printers.h"

using namespace kestivo;
using namespace kestivo::account;
using kestivo::test::await;

namespace {

struct Issue {
    QString type;
    QString detail;
    CrashTags tags;
};

// Each test starts with a configuration that lists no panels, so panels seen after a run must have
// come from the direct fetch.
class DirectOssFetchTest : public test::PanelFixture {
protected:
    void SetUp() override
    {
        PanelFixture::SetUp();
        // Takes the place of the real sink, which lets a test check both what was reported and
        // that nothing was.
        DirectOssFetch::issueSink = [this](const QString& type, const QString& detail, const CrashTags& tags) {
            issues.push_back({ type, detail, tags });
        };
        // A remote configuration with no panels to apply the fetched one to.
        configure(oss.document(QStringLiteral("missing")));
    }
    // Read from the build values at each call, so documents are enciphered with the key that the
    // run itself finds there.
    static QString key() { return BuildValues::instance().value(QStringLiteral("XOR_KEY")); }
    // Runs one fetch and splits its outcome: the parsed document goes to the member, overwritten
    // by each call and empty on failure, while the returned tally holds the reasons and the count
    // of sources reached.
    std::shared_ptr<DirectOssFetch::Tally> fetch(const QString& url, const QString& withKey)
    {
        auto tally = std::make_shared<DirectOssFetch::Tally>();
        document = await(DirectOssFetch::fetchOne(url, withKey, tally));
        return tally;
    }

    std::vector<Issue> issues;
    std::optional<Json> document;
};

TEST_F(DirectOssFetchTest, ReadsPlainEncipheredAndHostListDocuments)
{
    // No key is passed, so a plain document has to be readable without one.
    auto tally = fetch(oss.document(QStringLiteral("full")), {});
    ASSERT_TRUE(document);
    EXPECT_TRUE(DirectOssFetch::hasPanels(*document));
    EXPECT_TRUE(tally->reasons.isEmpty());
    EXPECT_EQ(tally->reached, 1);

    fetch(oss.document(QStringLiteral("full"), key()), key());
    ASSERT_TRUE(document);
    EXPECT_TRUE(DirectOssFetch::hasPanels(*document));

    // A host list without a panel kind becomes xboard panels.
    const Json hostList = DirectOssFetch::fromHostList(
        Json { { "domains", Json::array({ "https://a.example, https://b.example", "https://a.example" }) } });
    EXPECT_EQ(hostList.at("panelType"), "xboard");
    // One entry holds two addresses separated by a comma and the next repeats the first.
    // Splitting, trimming and dropping the duplicate turns three mentions into two panels.
    ASSERT_EQ(hostList.at("panels").at("xboard").size(), 2u);
    EXPECT_EQ(hostList.at("panels").at("xboard").at(1).at("url"), "https://b.example");
    // A host list has no descriptions, so the address serves as its own.
    EXPECT_EQ(hostList.at("panels").at("xboard").at(1).at("description"), "https://b.example");
    // An empty list, or a panel kind with no list at all, converts without an error but counts as
    // having no panels.
    EXPECT_FALSE(DirectOssFetch::hasPanels(DirectOssFetch::fromHostList(Json { { "domains", Json::array() } })));
    EXPECT_FALSE(DirectOssFetch::hasPanels(DirectOssFetch::fromHostList(Json { { "panel_type", "v2board" } })));
}

TEST_F(DirectOssFetchTest, EachFailureGivesItsReason)
{
    struct Row {
        QString url;
        QString key;
        QStringList reasons;
        int reached;
    };
    // Has 32 characters like the real key, so it is the content and not the length that makes
    // deciphering fail.
    const QString wrongKey = QStringLiteral("Another-Key_0123456789abcdefghij");
    // A source counts as reached once it delivers a successful answer, even a useless one: the
    // blank document gives 1, while the 404 and the closed port give 0. An enciphered document
    // without a key gives two reasons, since the missing key may explain the unreadable content.
    const Row rows[] = {
        { oss.document(QStringLiteral("missing")), key(), { "http_404" }, 0 },
        { oss.document(QStringLiteral("blank")), key(), { "empty_response" }, 1 },
        { oss.document(QStringLiteral("full"), key()), wrongKey, { "invalid_config" }, 1 },
        { oss.document(QStringLiteral("full"), key()), {}, { "invalid_config", "missing_xor_key" }, 1 },
        { oss.document(QStringLiteral("garbage")), key(), { "invalid_config" }, 1 },
        { QStringLiteral("http://127.0.0.1:%1/host.json").arg(test::closedPort()), key(), { "network_error" }, 0 },
    };
    for (const Row& row : rows) {
        test::BoardLogCapture log;
        auto tally = fetch(row.url, row.key);
        EXPECT_FALSE(document) << row.url.toStdString();
        QStringList reasons(tally->reasons.begin(), tally->reasons.end());
        // Sorted so that the comparison does not depend on the order in which reasons are held.
        reasons.sort();
        EXPECT_EQ(reasons, row.reasons) << row.url.toStdString();
        EXPECT_EQ(tally->reached, row.reached) << row.url.toStdString();
        if (row.reasons.contains("invalid_config")) {
            EXPECT_TRUE(log.anyContains("解密/解析失败（XOR 密钥不匹配或文件内容异常）")) << row.url.toStdString();
        }
    }
}

TEST_F(DirectOssFetchTest, TheFirstSourceInTheListWinsNotTheFirstToAnswer)
{
    test::OssStandIn second;
    // The first source answers late and lists the first stand-in; the second
    // answers at once and lists itself.
    BuildValues::instance().set(QStringLiteral("OSS_URL_1"), oss.document(QStringLiteral("host-list"), key(), 400));
    BuildValues::instance().set(QStringLiteral("OSS_URL_2"), second.document(QStringLiteral("host-list"), key()));
    test::BoardLogCapture log;
    await(DirectOssFetch::run());
    // The second source answers about 400 ms sooner, yet only the first one's panel is listed: the
    // run waits for the earlier source and does not merge the two lists.
    EXPECT_EQ(BoardConfig::allPanelUrls(), QStringList { oss.url() });
    EXPECT_TRUE(log.anyContains("[Fallback] ✅ 注入面板URL: 1（来自 OSS_URL_1）"));
    // The log may give the key's presence and length but never the key, which the next check makes
    // sure of.
    EXPECT_TRUE(log.anyContains("[Fallback] XOR_KEY: ✅ 已注入(32字符)"));
    EXPECT_FALSE(log.anyContains(key()));
    EXPECT_TRUE(issues.empty());
}

TEST_F(DirectOssFetchTest, NoUsableSourceReportsTheReasons)
{
    // No source address has been set at this point, so the run has nothing to ask and reports that
    // as a reason of its own.
    await(DirectOssFetch::run());
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].type, "oss_config_unreachable");
    EXPECT_EQ(issues[0].detail, "no_sources");

    issues.clear();
    BuildValues::instance().set(QStringLiteral("OSS_URL_1"), oss.document(QStringLiteral("missing")));
    BuildValues::instance().set(QStringLiteral("OSS_URL_2"), oss.document(QStringLiteral("blank")));
    await(DirectOssFetch::run());
    ASSERT_EQ(issues.size(), 1u);
    // The reasons of all sources are joined in sorted order, so the text is the same whichever
    // source fails first.
    EXPECT_EQ(issues[0].detail, "sources=2|empty_response,http_404");
    // Only the blank document counts as reached; the missing one answered 404. Tag values are
    // strings, numbers included.
    const CrashTags expected { { "oss_sources", "2" },
                               { "oss_reached", "1" },
                               { "oss_failures", "empty_response,http_404" },
                               { "oss_xor_key", "present" } };
    EXPECT_EQ(issues[0].tags, expected);
    EXPECT_TRUE(BoardConfig::allPanelUrls().isEmpty());
}

TEST(DiagnosticProbe, CutsTheBodyAndDeciphersAsUtf8WithDomainsMasked)
{
    DirectGetResult answer;
    answer.status = 200;
    // One byte over the limit is cut to 50, and the 50-byte body below passes whole. The head is
    // the third line, hence index 2.
    answer.body = QByteArray(51, 'x');
    EXPECT_EQ(DiagnosticFile::probeLines(answer, {}).at(2), "  前50字符: " + QString(50, 'x'));
    answer.body = QByteArray(50, 'y');
    EXPECT_EQ(DiagnosticFile::probeLines(answer, {}).at(2), "  前50字符: " + QString(50, 'y'));
    // A plain document's head shows its addresses masked.
    answer.body = R"({"domains":["https://secret-panel.example.org"]})";
    EXPECT_FALSE(DiagnosticFile::probeLines(answer, {}).at(2).contains("secret-panel"));

    // A deciphered document with non-ASCII text reads as UTF-8; its domains
    // appear masked.
    const QByteArray key = "k3y";
    QByteArray plain = QByteArray(R"({"name":"面板","domains":["https://secret-panel.example.org"]})");
    // Enciphers by XOR with the key repeated: byte 0 meets 'k', byte 2 'y', and byte 3 'k' again.
    // It works on UTF-8 bytes, so text may be decoded only after the XOR has been undone.
    for (qsizetype i = 0; i < plain.size(); ++i)
        plain[i] = char(plain[i] ^ key[i % key.size()]);
    answer.body = plain.toBase64();
    const QStringList lines = DiagnosticFile::probeLines(answer, QString::fromLatin1(key));
    EXPECT_TRUE(lines.contains("  内容类型: XOR+Base64 加密"));
    EXPECT_TRUE(lines.contains("  解密: 成功")) << lines.join('\n').toStdString();
    // After a successful deciphering the domains close the list; after a failed one the failure
    // line stands last instead.
    const QString domains = lines.last();
    EXPECT_TRUE(domains.startsWith("  domains: [")) << domains.toStdString();
    EXPECT_FALSE(domains.contains("secret-panel")) << domains.toStdString();

    answer.body = plain.toBase64();
    EXPECT_TRUE(DiagnosticFile::probeLines(answer, QStringLiteral("wrong")).last().startsWith("  解密: 失败 — "));

    DirectGetResult failed;
    failed.error = QStringLiteral("Connection refused");
    // A request that failed outright gives this single line, without status, length or head.
    EXPECT_EQ(DiagnosticFile::probeLines(failed, {}), QStringList { "  请求失败: Connection refused" });
}

TEST(DiagnosticProbe, AnAnswerThatBreaksOffAfterItsHeadIsAFailedRequest)
{
    // The head came (so a status is known), then the body timed out, broke
    // off or outgrew the bound: no body to show, and the failure is the news.
    const std::pair<DirectGetFailure, QString> cases[] = {
        { DirectGetFailure::timeout, QStringLiteral("TimeoutException: 读取响应超时") },
        { DirectGetFailure::network, QStringLiteral("Remote host closed the connection") },
        { DirectGetFailure::tooLarge, QStringLiteral("响应体超过 1048576 字节") },
    };
    for (const auto& [failure, error] : cases) {
        DirectGetResult answer;
        answer.status = 200;
        answer.failure = failure;
        answer.error = error;
        // The whole list is compared, so the known status of 200 must not add a line of its own.
        EXPECT_EQ(DiagnosticFile::probeLines(answer, {}), QStringList { "  请求失败: " + error });
    }
}

TEST(DiagnosticProbe, BareHostNamesAreMaskedInTheHeadAndTheRequestError)
{
    // The short host-list form names its panels without a scheme.
    DirectGetResult answer;
    answer.status = 200;
    answer.body = R"({"domains":["secret-panel.example.org","10.20.30.40"]})";
    const QString head = DiagnosticFile::probeLines(answer, {}).at(2);
    EXPECT_FALSE(head.contains("secret-panel")) << head.toStdString();
    EXPECT_FALSE(head.contains("20.30")) << head.toStdString();
    // Masking leaves the JSON around the names alone, so the kind of document can still be
    // recognised.
    EXPECT_TRUE(head.startsWith(R"(  前50字符: {"domains":[")")) << head.toStdString();

    // The network layer names the host it could not resolve.
    DirectGetResult failed;
    failed.error = QStringLiteral("Host secret-oss.example.net not found");
    const QStringList lines = DiagnosticFile::probeLines(failed, {});
    ASSERT_EQ(lines.size(), 1);
    EXPECT_FALSE(lines.first().contains("secret-oss")) << lines.first().toStdString();
    // Only the name is replaced; the words before it still tell what went wrong.
    EXPECT_TRUE(lines.first().startsWith("  请求失败: Host ")) << lines.first().toStdString();
}

} // namespace

namespace {

TEST_F(DirectOssFetchTest, TheDiagnosticFileMasksAddressesInTheError)
{
    BuildValues::instance().set(QStringLiteral("OSS_URL_1"), oss.document(QStringLiteral("blank")));
    // The text handed in becomes the error entry, and the same call probes the configured source
    // for the status and length checked below.
    await(DiagnosticFile::write(QStringLiteral("连接 https://secret-panel.example.org/api/v1 失败")));
    const QString text = diagnosticText();
    EXPECT_TRUE(text.contains("错误: 连接 https://")) << text.toStdString();
    EXPECT_FALSE(text.contains("secret-panel")) << text.toStdString();
    EXPECT_TRUE(text.contains("  HTTP 状态码: 200"));
    // The fetch classes this document as an empty response, yet the file reports the 4 characters
    // that actually arrived.
    EXPECT_TRUE(text.contains("  响应长度: 4 字符"));
}

TEST_F(DirectOssFetchTest, TheDiagnosticFileMasksBareHostNamesInTheError)
{
    BuildValues::instance().set(QStringLiteral("OSS_URL_1"), oss.document(QStringLiteral("blank")));
    // There is no scheme here to mark where an address begins, so the name has to be recognised by
    // its own form.
    await(DiagnosticFile::write(QStringLiteral("Host secret-panel.example.org not found")));
    const QString text = diagnosticText();
    EXPECT_TRUE(text.contains("错误: Host ")) << text.toStdString();
    EXPECT_FALSE(text.contains("secret-panel")) << text.toStdString();
}

} // namespace
