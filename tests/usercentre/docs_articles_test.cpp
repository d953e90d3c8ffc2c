/*
 * Checks how help articles are read from the panel's JSON and prepared for display. A reply is
 * turned into a flat list of articles, which is then grouped by category; a separate reader takes
 * the body of one article from a detail reply. The replies come in several shapes, and wrong types
 * or missing fields must lead to empty results or skipped entries, not to an exception. The
 * language sent along and the date texts are covered as well.
 */
#include "support/qt_printers.h"
#include "usercentre/docs_articles.h"

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

using namespace usercentre;

TEST(DocsArticles, LanguageOfTheChosenOrPlatformLocale)
{
    struct Case {
        std::optional<QString> chosen;
        QLocale platform;
        const char* expected;
    };
    // A chosen language wins over the platform, as "en" does over German. Both no choice and an
    // empty one fall back to the platform's locale. More than two parts are cut, so en-GB-x gives
    // en-GB. Chinese without a region becomes zh-CN, and the platform's traditional script or
    // Taiwan gives zh-TW.
    const Case cases[] = {
        { QStringLiteral("zh_CN"), QLocale::c(), "zh-CN" },
        { QStringLiteral("zh_TW"), QLocale::c(), "zh-TW" },
        { QStringLiteral("en"), QLocale(QLocale::German, QLocale::Germany), "en" },
        { QStringLiteral("ja"), QLocale::c(), "ja" },
        { QStringLiteral("ru"), QLocale::c(), "ru" },
        { QStringLiteral("en-GB-x"), QLocale::c(), "en-GB" },
        { QStringLiteral("zh"), QLocale::c(), "zh-CN" },
        { std::nullopt, QLocale(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::AnyTerritory), "zh-TW" },
        { std::nullopt, QLocale(QLocale::Chinese, QLocale::AnyScript, QLocale::AnyTerritory), "zh-CN" },
        { std::nullopt, QLocale(QLocale::Chinese, QLocale::Taiwan), "zh-TW" },
        { QString(), QLocale(QLocale::English, QLocale::UnitedStates), "en-US" },
    };
    for (const Case& c : cases) {
        const QLocale platform = c.platform;
        EXPECT_EQ(docsLanguage(c.chosen, [platform] { return platform; }), QString::fromLatin1(c.expected))
            << c.chosen.value_or(QStringLiteral("(none)")).toStdString() << " " << platform.name().toStdString();
    }
}

QStringList titles(const QList<KnowledgeArticle>& articles)
{
    QStringList out;
    for (const auto& article : articles)
        out << article.title;
    return out;
}

TEST(DocsArticles, ListsAndGroupsKeepThePanelsOrder)
{
    // Under an object the lists are joined one after the other, and "note" is passed over because
    // it is no list.
    const Json byObject = Json::parse(R"({"data": {"first": [{"title": "a", "category": "X"},
        {"title": "b", "category": "X"}], "note": "skip", "second": [{"title": "c", "category": "Y"}]}})");
    // X, Y, X: the later X joins the first group, so groups stand in the order of their first
    // article.
    const Json byList = Json::parse(R"({"data": [{"title": "a", "category": "X"}, {"title": "c", "category": "Y"},
        {"title": "b", "category": "X"}]})");
    for (const Json& reply : { byObject, byList }) {
        const ArticleGroups groups = groupArticles(parseArticles(reply));
        // Fatal, since the groups are indexed right after.
        ASSERT_EQ(groups.size(), 2u);
        EXPECT_EQ(groups[0].first, QStringLiteral("X"));
        EXPECT_EQ(titles(groups[0].second), QStringList({ "a", "b" }));
        EXPECT_EQ(groups[1].first, QStringLiteral("Y"));
        EXPECT_EQ(titles(groups[1].second), QStringList({ "c" }));
    }
    for (const char* empty : { R"({})", R"({"data": null})", R"({"data": []})", R"({"data": "x"})", R"([1])" })
        EXPECT_TRUE(parseArticles(Json::parse(empty)).isEmpty()) << empty;
}

TEST(DocsArticles, ArticleFieldsAndUnreadableEntries)
{
    const QList<KnowledgeArticle> articles = parseArticles(Json::parse(R"({"data": [
        {"id": 7, "question": "Q", "answer": "A", "created_at": 5},
        {"title": "", "question": "Q2", "body": 3, "content": "C", "updated_at": 0, "created_at": 9},
        "not an object", {"id": "7"}, {"category": 1}, {"updated_at": 1.5},
        {"title": null}
    ]})"));
    // Of seven entries three remain. A string, a text as id, a number as category and a fractional
    // time each drop their entry. A number as body does not: the reader goes on to "content". A
    // null title is read as empty.
    ASSERT_EQ(articles.size(), 3);
    EXPECT_EQ(articles[0].id, 7);
    EXPECT_EQ(articles[0].title, QStringLiteral("Q"));
    EXPECT_EQ(articles[0].body, QStringLiteral("A"));
    EXPECT_EQ(articles[0].createdAt, 5);
    EXPECT_EQ(articles[0].category, QStringLiteral("Other"));
    EXPECT_EQ(articles[1].title, QStringLiteral("Q2"));
    EXPECT_EQ(articles[1].body, QStringLiteral("C"));
    EXPECT_EQ(articles[1].createdAt, 0); // "updated_at" present, even as 0
    EXPECT_EQ(articles[2].title, QString());
    EXPECT_EQ(articles[2].id, 0);
}

TEST(DocsArticles, DetailBodyFromEachReplyShape)
{
    // An empty body falls through to the answer. Inside an object a list is searched for its first
    // entry with a text, so the 3 and the bare title are passed over and "C" is found before "D".
    // When data itself is a list only its first entry counts: ["x", {"body": "G"}] gives nothing.
    const std::pair<const char*, const char*> cases[] = {
        { R"({"data": {"id": 1, "body": "B"}})", "B" },
        { R"({"data": {"id": 1, "body": "", "answer": "A"}})", "A" },
        { R"({"data": {"x": 1, "g": [3, {"title": "t"}, {"content": "C"}, {"body": "D"}]}})", "C" },
        { R"({"data": [{"answer": "F"}, {"body": "G"}]})", "F" },
        { R"({"data": ["x", {"body": "G"}]})", "" },
        { R"({"data": {"id": 1}})", "" },
        { R"({"data": "text"})", "" },
        { R"({})", "" },
    };
    for (const auto& [reply, body] : cases)
        EXPECT_EQ(parseDetailBody(Json::parse(reply)), QString::fromUtf8(body)) << reply;
}

TEST(DocsArticles, DatesInTheirTwoForms)
{
    // Built and formatted as local time, so the expected texts do not depend on the machine's
    // zone. The single digits show the padding.
    const QDateTime time(QDate(2024, 3, 5), QTime(9, 7));
    EXPECT_EQ(formatArticleDate(time), QStringLiteral("2024-03-05"));
    EXPECT_EQ(formatArticleDateTime(time), QStringLiteral("2024-03-05 09:07"));
}

} // namespace
} // namespace kestivo::test
