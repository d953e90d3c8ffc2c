// The chat panel's loopback pages: vendor values that try to end the script
// element or the string they sit in change nothing, and only web addresses
// become script sources.

#include "account/panel/chat_pages.h"
#include "support/qt_printers.h"

#include <QJSEngine>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::account;

namespace {

const ChatPageTexts kTexts { QStringLiteral("加载中…"), QStringLiteral("Load failed"),
                             QStringLiteral("Timed out </script>") };

/// The inline scripts of a page.
QStringList scripts(const QString& page)
{
    QStringList found;
    static const QRegularExpression inlineScript(QStringLiteral("<script>(.*?)</script>"),
                                                 QRegularExpression::DotMatchesEverythingOption);
    for (auto it = inlineScript.globalMatch(page); it.hasNext();)
        found << it.next().captured(1);
    return found;
}

/// True when the script parses (it is wrapped, not run).
bool parses(const QString& script)
{
    QJSEngine engine;
    const QJSValue result = engine.evaluate(QStringLiteral("(function(){") + script + QStringLiteral("\n})"));
    return !result.isError();
}

TEST(ChatPages, OnlyWebAddresses)
{
    const std::pair<const char*, bool> cases[] = {
        { "https://chat.example.com", true },
        { "HTTP://chat.example.com/widget.js", true },
        { "  https://chat.example.com/x  ", true },
        { "javascript:alert(1)", false },
        { "file:///etc/passwd", false },
        { "data:text/javascript,alert(1)", false },
        { "//chat.example.com/x.js", false },
        { "https://", false },
        { "", false },
    };
    for (const auto& [text, web] : cases)
        EXPECT_EQ(chatWebAddress(QString::fromUtf8(text)).has_value(), web) << text;
    EXPECT_FALSE(buildSalesmartlyChatPage(QStringLiteral("javascript:alert(1)"), std::nullopt, kTexts));
    EXPECT_FALSE(buildChatwootChatPage(QStringLiteral("file:///x"), QStringLiteral("t"), {}, kTexts));
}

TEST(ChatPages, HostileVendorValuesStayInsideTheirLiterals)
{
    const QString hostile = QStringLiteral("a'b\"c\\d\ne</script><script>alert(1)</script>\u2028f");
    Json record = Json::object();
    record["email"] = hostile.toStdString();
    const auto salesmartly
        = buildSalesmartlyChatPage(QStringLiteral("https://cdn.example.com/ss.js?x=</script><b>"), record, kTexts);
    ASSERT_TRUE(salesmartly);
    const auto chatwoot = buildChatwootChatPage(QStringLiteral("https://chat.example.com/ \t"), hostile,
                                                QStringLiteral("var who = \"</script>\";"), kTexts);
    ASSERT_TRUE(chatwoot);
    for (const QString& page : { *salesmartly, *chatwoot }) {
        // One script element, ending where the page ends it.
        EXPECT_EQ(page.count(QStringLiteral("</script>")), 1) << page.toStdString();
        EXPECT_FALSE(page.contains(QChar(0x2028)));
        const QStringList found = scripts(page);
        ASSERT_EQ(found.size(), 1);
        EXPECT_TRUE(parses(found.first())) << found.first().toStdString();
    }
    EXPECT_TRUE(salesmartly->contains(QStringLiteral("<div id=\"ss_loading\">加载中…</div>")));
    EXPECT_TRUE(chatwoot->contains(QStringLiteral("var base=\"https://chat.example.com\"")));
    // The script address is percent-encoded, so it cannot close the tag.
    EXPECT_TRUE(salesmartly->contains(QStringLiteral("ss.js?x=%3C/script%3E%3Cb%3E")));
}

} // namespace
