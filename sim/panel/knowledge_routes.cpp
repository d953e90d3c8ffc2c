/*
 * Serves a fixed set of articles and two pictures from data built into the program. One handler
 * either lists articles grouped by category for a language or, when the query has an id, returns a
 * single article with its body; the other handler sends the pictures. The English guide's body
 * carries a placeholder that becomes the address of one of those pictures at request time, so the
 * two handlers must agree on its path.
 */
#include "knowledge_routes.h"

namespace sim {

namespace {

// The pointers refer to string literals, so an article owns nothing. The texts are UTF-8 and the
// bodies are decoded as such when served.
struct Article {
    int id;
    const char* language;
    const char* category;
    const char* title;
    const char* body;
};

// IMAGE_URL is no address: the handler replaces it in every body it sends, so the word must not be
// used in an article for anything else.
const char* const kGuideBody = R"ART(# Importing the subscription

Open **Settings**, then *Subscription*, and paste the address the panel shows.

:::tip
The address is copied with one tap on the home page.
:::

::: warning Keep it private
Anyone with the address can use your plan.
:::

## Supported systems

| System | Version | Notes |
|---|---|---|
| Linux | 6.x | Desktop |
| Windows | 10, 11 | |

```
zuvi --import "https://panel.example/sub?token=…"
```

![Where the button is](IMAGE_URL)

Read [the full guide](https://docs.kestivo.test/guide) or write to [support](mailto:support@kestivo.test).
A [local file](file:///etc/passwd) opens nothing.
)ART";

const char* const kTroubleBody = R"ART(## When nothing connects

1. Check the clock of the computer.
2. Switch the node.

- Try another network
- Restart the application

> The panel shows the plan's state.
> Expired plans do not connect.

:::danger
Never share your password.
:::

:::info Need help?
Open a ticket from the account page.
:::
)ART";

// Script, event handlers, script links (one in mixed case with a character reference), embedded
// and remote images and a frame, next to a plain gradient. The text goes out unfiltered, so
// whatever draws it has to do the filtering.
const char* const kHostileBody = R"ART(<p>Security notes.</p><script>alert(1)</script>
<p onclick="alert(2)" class="note">Tap here.</p>
<a href="javascript:alert(3)">A link that runs nothing</a>
<a href="JaVa&#115;cript:alert(4)">Encoded</a>
<img src="data:image/png;base64,AAAA" alt="data image">
<div style="background-image:url(http://127.0.0.1:9/tracker.png)">styled</div>
<iframe src="https://evil.test/"></iframe>
<span style="background: linear-gradient(90deg, #ff0000, #0000ff)">gradient</span>
)ART";

// Ids must be unique, since the lookup stops at the first match. Articles of one category are
// listed in the order they have here: a Chinese list puts 1 and 6 together, with 2 in its own
// group.
const Article kArticles[] = {
    { 1, "zh-CN", "入门", "如何导入订阅", "## 导入订阅\n\n打开 **设置**，粘贴订阅地址。\n\n:::tip\n首页一键复制。\n:::\n" },
    { 2, "zh-CN", "常见问题", "常见问题", "**无法连接？** 先检查系统时间。\n" },
    { 3, "en-US", "Getting started", "Importing the subscription", kGuideBody },
    { 4, "en-US", "Troubleshooting", "When nothing connects", kTroubleBody },
    { 5, "en-US", "Troubleshooting", "Security notes", kHostileBody },
    { 6, "zh-CN", "入门", "客户端下载", "从官网下载客户端。\n" },
};

// Matches whole language names only. "en" counts as "en-US", but "zh" or an absent language
// matches nothing.
bool listedFor(const Article& article, const QString& language)
{
    if (language == QLatin1String("zh-CN"))
        return qstrcmp(article.language, "zh-CN") == 0;
    if (language == QLatin1String("en-US") || language == QLatin1String("en"))
        return qstrcmp(article.language, "en-US") == 0;
    return false;
}

// Used for the list and for the single article, which adds its body afterwards. The update time
// grows by a day per id: article 3 gets 1716259200.
Json listed(const Article& article)
{
    return Json { { "id", article.id },
                  { "language", article.language },
                  { "category", article.category },
                  { "title", article.title },
                  { "updated_at", 1716000000 + article.id * 86400 } };
}

} // namespace

std::optional<PanelReply> KnowledgeRoutes::handle(const PanelCall& call)
{
    if (!call.is("GET", "/user/knowledge/fetch"))
        return std::nullopt;
    // An id takes precedence over the language: the article is returned whichever language it is
    // in.
    if (call.query.hasQueryItem(QStringLiteral("id"))) {
        // An id that is no number parses as 0, which no article has, so it ends in the same
        // failure as an unknown id.
        const int id = call.queryValue(QStringLiteral("id")).toInt();
        for (const Article& article : kArticles) {
            if (article.id != id)
                continue;
            Json one = listed(article);
            QString body = QString::fromUtf8(article.body);
            // Beside the API's routes, where this family serves it.
            const QString api = call.subscribeBase.chopped(QStringLiteral("/client/subscribe").size());
            // The base must end in "/client/subscribe", because that many characters are cut off
            // without a check. A base ending in "/api/v1/client/subscribe" gives a picture path of
            // "/api/v1/guide/knowledge.png".
            body.replace(QLatin1String("IMAGE_URL"), api + QStringLiteral("/guide/knowledge.png"));
            one["body"] = body.toStdString();
            return success(m_kind, one);
        }
        return failure(m_kind, 500, QStringLiteral("文章不存在"));
    }
    // Grouped by category in the panel's order, bodies left out; a language
    // without articles gets an empty list.
    const QString language = call.queryValue(QStringLiteral("language"));
    Json groups = Json::object();
    for (const Article& article : kArticles) {
        // The first article of a category creates its member as null, and push_back turns that
        // into an array. Categories without a matching article therefore do not appear.
        if (listedFor(article, language))
            groups[article.category].push_back(listed(article));
    }
    // The data changes its type here: an object keyed by category when there are articles, an
    // array when there are none.
    return success(m_kind, groups.empty() ? Json::array() : groups);
}

std::optional<PanelReply> KnowledgeImageRoutes::handle(const PanelCall& call)
{
    // The card payment method's icon in the panel's list of methods.
    if (call.is("GET", "/guide/stripe.svg")) {
        PanelReply reply;
        reply.contentType = "image/svg+xml";
        reply.body = QByteArrayLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"32\">"
                                       "<rect width=\"32\" height=\"32\" rx=\"6\" fill=\"#635bff\"/></svg>");
        return reply;
    }
    if (!call.is("GET", "/guide/knowledge.png"))
        return std::nullopt;
    PanelReply reply;
    reply.contentType = "image/png";
    // The adjacent literals join into one base64 string before decoding, so they must stay in this
    // order with nothing between them.
    reply.body = QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAKAAAAA8CAIAAABuCSZCAAAAtklEQVR42u3cwQnEIBRFUduwUQu1BTvIXrACdWEQlQN3PQ/+2YVkQvmqHi44"
        "AWABFmABFmABFmDAAqxHgGPKvVaGBz87zS5gu4ABAwbs0IAdGjBgwHYB2/39SRakE3YBA3ZowA4NGDBgwIDtArYLGDBgwA4N2KEBAwZsF7Bd"
        "wIABA3ZowA4NGPBVwJC8VenQgAEDBgzYLmC7gAEDBuzQgB36+q8L5Y/QBFiABViAAQuwAAuwttUANFeEoJHxT1oAAAAASUVORK5CYII=");
    return reply;
}

} // namespace sim
