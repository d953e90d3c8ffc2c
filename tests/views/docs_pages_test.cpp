/*
 * Drives the document list page and the article page through their models, feeding each one a
 * reactive value that the test sets by hand. The fixture holds one such value for the list and one
 * for a single article, and its dependency lambdas record the languages asked for, the titles
 * opened and the links handed out. Most of the flow is the same: pick a look, build a model,
 * expose it as pageModel, load the QML, set the value, then compare face(), the model's word for
 * what the page shows. The QML reads the model, so a test that loads a page puts a guard after the
 * model to drop the page first.
 */
#include "l10n/localization.h"
#include "support/async_test.h"
#include "support/qt_printers.h"
#include "ui/theme.h"
#include "ui/zuvi_ui_skin.h"
#include "views/usercentre/article_page_model.h"
#include "views/usercentre/docs_page_model.h"
#include "views/views_state_fixture.h"

#include <QElapsedTimer>
#include <QMetaProperty>
#include <QQuickItem>
#include <QScopeGuard>
#include <QTimer>

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

/// A panel value the test sets by hand.
struct FakeValue {
    // Shared with the source handed to the model, so a set() made later reaches a model that is
    // already built.
    std::shared_ptr<reactive::Source<AsyncValue<Json>>> node = reactive::Source<AsyncValue<Json>>::make();
    int invalidations = 0;

    // The last function captures this, so the FakeValue has to outlive the model holding the
    // source; as fixture members, list and detail outlive the models local to a test body. The
    // middle function finishes at once with a null Json, so the values the tests look for come
    // through node.
    PanelValueSource source()
    {
        return { node, []() -> QCoro::Task<Json> { co_return Json(); }, [this] { ++invalidations; } };
    }
    void loading() { node->set(AsyncValue<Json> {}); }
    void value(const Json& json) { node->set(AsyncValue<Json> { false, json, nullptr }); }
    // The text travels as a runtime_error in an exception pointer, beside an absent value and with
    // the loading flag off: a read that ended with nothing to show.
    void fail(const char* text)
    {
        node->set(AsyncValue<Json> { false, std::nullopt, std::make_exception_ptr(std::runtime_error(text)) });
    }
};

// Four articles in two groups make three sections: ids 1 and 2 share a category, id 3 has the long
// one, and id 4, with no category, an empty title and a zero time, falls under "Other". The long
// title and category are there to be cut in the pictures.
const char* const kReply = R"({"data": {"a": [
    {"id": 1, "category": "Getting started", "title": "Importing the subscription", "updated_at": 1716000000},
    {"id": 2, "category": "Getting started", "title": "A title long enough to be cut at the end of the card, which it is", "updated_at": 1716086400}],
  "b": [{"id": 3, "category": "常见问题 and a very long category name that does not fit", "title": "无法连接怎么办", "created_at": 1716172800},
    {"id": 4, "title": "", "updated_at": 0}]}})";

/// The load-failure view's check finds nothing wrong: the read's own reason shows.
QCoro::Task<NetDiagnosis> noDiagnosis()
{
    co_return NetDiagnosis {};
}

class DocsPages : public ViewsStateFixture {
protected:
    void TearDown() override
    {
        root.reset();
        ViewsStateFixture::TearDown();
        // Language and theme live in singletons that outlast the test, so they go back to English
        // and light for the next one.
        Localization::instance().applyLanguageSetting(QStringLiteral("en"));
        Theme::instance()->setDark(false);
    }
    // Call it before building a model or loading a page. refresh() comes last, when the skin id
    // and the brightness are both in place.
    void look(bool dark, const QString& language)
    {
        Localization::instance().applyLanguageSetting(language);
        ZuviUi::overrideIdForTesting(QStringLiteral("ios"));
        Theme::instance()->setDark(dark);
        Theme::instance()->refresh();
    }
    // Gives "_dark_zh_CN" for dark and zh_CN. It ends the picture names, so one round does not
    // overwrite the picture of another, and it labels failures in the loops.
    static QString suffix(bool dark, const QString& language)
    {
        return (dark ? QStringLiteral("_dark_") : QStringLiteral("_light_")) + language;
    }
    // chosenLocale answers zh_CN whatever language look() has set, so a test can tell the language
    // asked of the panel from the language of the window.
    DocsPageDeps docsDeps()
    {
        return DocsPageDeps {
            .articles =
                [this](const QString& language) {
                    // Every request is noted, so a list with one entry also says that the articles
                    // were asked for once.
                    languages << language;
                    return list.source();
                },
            .chosenLocale = [] { return std::optional<QString>(QStringLiteral("zh_CN")); },
            .openArticle = [this](const usercentre::KnowledgeArticle& article) { opened << article.title; },
            .diagnose = noDiagnosis,
        };
    }
    // With an empty body the model has to get the text through detail; with a body it goes on
    // without it. The web view is reported as absent, which leads to rich text; a test of the web
    // path replaces webViewAvailable before it moves the deps into the model.
    ArticlePageDeps articleDeps(const QString& body)
    {
        return ArticlePageDeps {
            .article = { .id = 3,
                         .category = QStringLiteral("Getting started"),
                         .title = QStringLiteral("Importing the subscription"),
                         .body = body,
                         .createdAt = 1716000000 },
            .detail = [this](qint64) { return detail.source(); },
            .isDark = [] { return Theme::instance()->dark(); },
            .webViewAvailable = [] { return false; },
            .openLink = [this](const QString& address) { links << address; },
            .diagnose = noDiagnosis,
        };
    }
    // A missing item counts as not shown, so expecting false passes for an item that was not
    // created as well as for a hidden one.
    bool shown(const char* name) { return find(name) && find(name)->isVisible(); }

    FakeValue list;
    FakeValue detail;
    QStringList languages;
    QStringList opened;
    QStringList links;
};

// One model goes through loading, list, refresh, failed refresh, another fetch and an empty
// answer. The two reloads differ only in whether refresh() was called before the value went back
// to loading. The failure ends the refresh, so the next loading() counts as a new fetch.
TEST_F(DocsPages, ARefreshKeepsTheListAndAnotherAccountsFetchDoesNot)
{
    look(false, QStringLiteral("en"));
    DocsPageModel model(docsDeps());
    // Declared after the model and so destroyed before it: the page goes while the model it reads
    // still exists, even when an ASSERT leaves the test early.
    const auto viewFirst = qScopeGuard([this] { root.reset(); });
    expose(QStringLiteral("pageModel"), &model);
    ASSERT_TRUE(load("DocsPage { model: pageModel }"));
    // The window is in English, but the request follows chosenLocale, with zh_CN written as zh-CN.
    EXPECT_EQ(languages, QStringList({ "zh-CN" }));
    EXPECT_TRUE(shown("docs-loading"));
    EXPECT_FALSE(find("docs-refresh")->isEnabled());

    list.value(Json::parse(kReply));
    // face() changes as soon as the value is set; the items need the event loop to run before the
    // list can be visible.
    settle(50);
    EXPECT_EQ(model.face(), QStringLiteral("list"));
    EXPECT_TRUE(shown("docs-list"));
    ASSERT_EQ(model.sections().size(), 3);
    // Article 4 carries no category, and the section for such articles is named by the model.
    EXPECT_EQ(model.sections()[2].toMap().value("name"), QStringLiteral("Other"));

    // A refresh: the list stays while it loads; its failure leaves it too.
    model.refresh();
    // The fake only counts the invalidation, so the reload that follows it is played by hand in
    // the next steps.
    EXPECT_EQ(list.invalidations, 1);
    list.loading();
    EXPECT_EQ(model.face(), QStringLiteral("list"));
    EXPECT_TRUE(model.loading());
    list.fail("down");
    EXPECT_EQ(model.face(), QStringLiteral("list"));

    // Fetched again because the account changed: the spinner replaces it.
    list.loading();
    EXPECT_EQ(model.face(), QStringLiteral("loading"));
    // An answer without articles is a face of its own, not a failure and not an empty list.
    list.value(Json::parse(R"({"data": []})"));
    EXPECT_EQ(model.face(), QStringLiteral("empty"));

    list.value(Json::parse(kReply));
    settle(50);
    QQuickItem* card = find("docs-article");
    ASSERT_NE(card, nullptr);
    // The card found is that of article 1, the first in kReply, and its title is what openArticle
    // records.
    tap(card);
    EXPECT_EQ(opened, QStringList({ "Importing the subscription" }));
}

TEST_F(DocsPages, APanelListingTensOfThousandsOfArticlesGetsABoundedList)
{
    // Each in a category of its own: grouped and laid out whole, 60,000 of
    // them (3 MB, well within an answer's size) held the window for minutes
    // and took gigabytes.
    Json articles = Json::array();
    // 3,000 categories with one article each would make 3,000 sections if nothing cut the list.
    for (int i = 0; i < 3000; ++i)
        articles.push_back(Json { { "id", i }, { "category", "C" + std::to_string(i) }, { "title", "T" } });
    DocsPageModel model(docsDeps());
    const auto viewFirst = qScopeGuard([this] { root.reset(); });
    expose(QStringLiteral("pageModel"), &model);
    ASSERT_TRUE(load("DocsPage { model: pageModel }"));
    list.value(Json { { "data", articles } });
    settle(50);
    EXPECT_EQ(model.face(), QStringLiteral("list"));
    // With one article to a section, the number of sections equals the number of articles kept.
    // The equality needs kMaxListedArticles to stay at or below the 3,000 sent.
    EXPECT_EQ(model.sections().size(), usercentre::kMaxListedArticles);
    // C0 in front shows that the cut keeps the start of the answer.
    EXPECT_EQ(model.sections().front().toMap().value("name"), QStringLiteral("C0"));
}

TEST_F(DocsPages, GrabsTheListEmptyAndFailedInBothThemesAndLanguages)
{
    // Two languages, two themes and three faces give twelve pictures.
    for (const QString& language : { QStringLiteral("en"), QStringLiteral("zh_CN") }) {
        for (bool dark : { false, true }) {
            SCOPED_TRACE(suffix(dark, language).toStdString());
            look(dark, language);
            // The first member serves twice, as the face() to expect and as part of the picture's
            // name, such as docs_failed_light_en.
            const std::pair<const char*, std::function<void()>> faces[] = {
                { "list", [this] { list.value(Json::parse(kReply)); } },
                { "empty", [this] { list.value(Json::parse(R"({"data": {}})")); } },
                { "failed", [this] { list.fail("Connection refused"); } },
            };
            for (const auto& [face, set] : faces) {
                // The value is shared by all rounds, so what the round before left in it is wiped
                // before a new model reads it.
                list.loading();
                DocsPageModel model(docsDeps());
                const auto viewFirst = qScopeGuard([this] { root.reset(); });
                expose(QStringLiteral("pageModel"), &model);
                ASSERT_TRUE(load("DocsPage { model: pageModel }", QSize(390, 640)));
                set();
                EXPECT_EQ(model.face(), QString::fromLatin1(face));
                // Lets the page come to rest, so that the picture shows the new face and not the
                // change to it.
                settle(400);
                grab(QStringLiteral("docs_") + QLatin1String(face) + suffix(dark, language));
            }
        }
    }
}

// Holds the pieces the article tests look for: a tip and a warning, whose tints depend on the
// theme, and a script element, which must not survive the conversion. The table, code block, list,
// link and Chinese text are there for the pictures.
const char* const kArticle = R"ART(# Importing the subscription

Open **Settings**, then *Subscription*, and paste the address. 打开设置，粘贴订阅地址。

:::tip
The address is copied with one tap on the home page.
:::

::: warning Keep it private
Anyone with the address can use your plan.
:::

| System | Version |
|---|---|
| Linux | 6.x |

```
zuvi --import "https://panel.example/sub"
```

- one
- two

Read [the guide](https://docs.kestivo.test/guide).<script>alert(1)</script>
)ART";

TEST_F(DocsPages, AWebArticleOpenedInDarkHasDarkNotes)
{
    // The notes' light tints under the dark page's light text left them
    // unreadable in the web view.
    for (bool dark : { false, true }) {
        look(dark, QStringLiteral("en"));
        ArticlePageDeps deps = articleDeps(QString::fromUtf8(kArticle));
        // Overrides the fixture's answer, so the article becomes a web document and not rich text.
        deps.webViewAvailable = [] { return true; };
        ArticlePageModel model(std::move(deps));
        // The conversion is still running when the constructor returns, so the face has to be
        // waited for.
        ASSERT_TRUE(waitUntil([&] { return model.face() == QLatin1String("web"); }));
        // Both are the notes' light tints. One comparison covers both themes: in light each must
        // be in the document, in dark neither may be.
        for (const char* light : { "background:#e8f5e9", "background:#fff8e1" })
            EXPECT_EQ(model.documentHtml().contains(QLatin1String(light)), !dark) << light << " dark " << dark;
    }
}

// The converted fragment has its colours written into it, so the model keeps reporting the
// brightness it was built for after the theme changes around it.
TEST_F(DocsPages, AnArticleInRichTextKeepsTheThemeItOpenedIn)
{
    for (const QString& language : { QStringLiteral("en"), QStringLiteral("zh_CN") }) {
        for (bool dark : { false, true }) {
            SCOPED_TRACE(suffix(dark, language).toStdString());
            look(dark, language);
            ArticlePageModel model(articleDeps(QString::fromUtf8(kArticle)));
            const auto viewFirst = qScopeGuard([this] { root.reset(); });
            expose(QStringLiteral("pageModel"), &model);
            ASSERT_TRUE(load("ArticlePage { model: pageModel }", QSize(390, 760)));
            ASSERT_TRUE(waitUntil([&] { return model.face() == QLatin1String("rich"); }));
            EXPECT_FALSE(model.fragmentHtml().contains(QStringLiteral("<script")));
            // The same note is tinted #1e3a22 in dark and #e8f5e9 in light, so this tells which
            // theme the conversion used.
            EXPECT_TRUE(model.fragmentHtml().contains(dark ? QStringLiteral("#1e3a22") : QStringLiteral("#e8f5e9")));
            EXPECT_EQ(model.dark(), dark);
            // Flips the theme under the open article; dark() must not follow. It is flipped back
            // afterwards, so the picture is taken in the theme its name gives.
            Theme::instance()->setDark(!dark);
            EXPECT_EQ(model.dark(), dark);
            Theme::instance()->setDark(dark);
            settle(400);
            grab(QStringLiteral("article_rich") + suffix(dark, language));
        }
    }
}

// The first model goes from loading to a failure and then to an answer with an empty body. The
// second gets its text, under another key, and is checked without a page.
TEST_F(DocsPages, AnArticleFetchedByIdFailsHasNoBodyOrShows)
{
    look(false, QStringLiteral("en"));
    {
        // No body is given, so the model waits for detail.
        ArticlePageModel model(articleDeps({}));
        const auto viewFirst = qScopeGuard([this] { root.reset(); });
        expose(QStringLiteral("pageModel"), &model);
        ASSERT_TRUE(load("ArticlePage { model: pageModel }", QSize(390, 640)));
        EXPECT_EQ(model.face(), QStringLiteral("loading"));
        detail.fail("Connection refused");
        EXPECT_EQ(model.face(), QStringLiteral("failed"));
        settle(300);
        grab(QStringLiteral("article_failed_light_en"));
        // The same model takes a value after its failure, without being rebuilt. An empty body
        // then counts as an article without content, not as an error.
        detail.value(Json::parse(R"({"data": {"id": 3, "body": ""}})"));
        EXPECT_EQ(model.face(), QStringLiteral("noContent"));
        settle(100);
        EXPECT_TRUE(shown("article-no-content"));
        grab(QStringLiteral("article_no_content_light_en"));
    }
    // detail still holds the empty body from the block above; without this the second model would
    // start from that answer.
    detail.loading();
    ArticlePageModel model(articleDeps({}));
    // The text comes under "content" here and under "body" above; the model reads either.
    detail.value(Json::parse(R"({"data": {"id": 3, "content": "**bold**"}})"));
    ASSERT_TRUE(waitUntil([&] { return model.face() == QLatin1String("rich"); }));
    EXPECT_TRUE(model.fragmentHtml().contains(QStringLiteral("<strong>bold</strong>")));
    // The answer has no title, so the one the article was opened with stays.
    EXPECT_EQ(model.title(), QStringLiteral("Importing the subscription"));
    model.openLink(QStringLiteral("https://x.test/"));
    EXPECT_EQ(links, QStringList({ "https://x.test/" }));
}

TEST_F(DocsPages, AHostileArticleIsConvertedWhileTheWindowKeepsResponding)
{
    // 20,000 unclosed tags and 5 MB: converted on the UI thread this froze
    // the window for the whole conversion.
    QString hostile;
    // Makes b0 to b19999, all different names and none of them closed, each with an event handler
    // that has to be removed.
    for (int i = 0; i < 20000; ++i)
        hostile += QStringLiteral("<b%1 onmouseover=\"x\">").arg(i);
    // Adds the other two things the filter must take out, an inline image and a script link, and
    // then the bulk of the text.
    hostile += QStringLiteral("<img src=\"data:image/png;base64,AA\"><a href=\"javascript:alert(1)\">x</a>")
        + QString(5'000'000, u'a');
    // The timer can fire only while this thread's event loop runs, so the ticks show whether the
    // window could still respond during the conversion.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(5);
    ArticlePageDeps deps = articleDeps(hostile);
    deps.webViewAvailable = [] { return true; };
    ArticlePageModel model(std::move(deps));
    // Right after construction the article is still being prepared, so the conversion was not done
    // inside the constructor.
    EXPECT_EQ(model.face(), QStringLiteral("preparing"));
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(waitUntil([&] { return model.face() == QLatin1String("web"); }, std::chrono::seconds(60)));
    // A fast conversion may end before the timer has fired three times, so the ticks are checked
    // only above 100 ms. A free event loop could have fired about 20 times by then, at one tick
    // every 5 ms.
    if (timer.elapsed() > 100) {
        EXPECT_GT(ticks, 2);
    }
    EXPECT_FALSE(model.documentHtml().contains(QStringLiteral("onmouseover")));
    EXPECT_FALSE(model.documentHtml().contains(QStringLiteral("javascript:")));
    EXPECT_FALSE(model.documentHtml().contains(QStringLiteral("data:image")));

    // The web view fails: the rich text, within a notice's length, takes over.
    model.webViewFailed();
    // Giving up the web view starts a second conversion, which is waited for in the same way.
    ASSERT_TRUE(waitUntil([&] { return model.face() == QLatin1String("rich"); }, std::chrono::seconds(60)));
    // The body is over 5 million characters long, so a result below 200,000 means the text was
    // cut.
    EXPECT_LT(model.fragmentHtml().size(), 200'000);
}

/// Counts every change of the text format of the text items it watches.
class FormatWatch : public QObject {
    Q_OBJECT
public:
    // Call it once for each item, since a second call would count that item's changes twice. Items
    // of other types are passed over, and inherits() goes by class name, so types derived from the
    // two are watched as well.
    void watch(QQuickItem* item)
    {
        if (!item->inherits("QQuickTextEdit") && !item->inherits("QQuickText"))
            return;
        const QMetaObject* type = item->metaObject();
        const QMetaProperty format = type->property(type->indexOfProperty("textFormat"));
        // The notify signal is known only as a QMetaMethod, so the slot has to be given as one
        // too. It is looked up by its text at run time: a renamed changed() would still compile
        // but would no longer be connected.
        connect(item, format.notifySignal(), this, metaObject()->method(metaObject()->indexOfSlot("changed()")));
        ++watched;
    }
    // Lets a test make sure that something was watched; with no items, zero changes would prove
    // nothing.
    int watched = 0;
    int changes = 0;
public Q_SLOTS:
    void changed() { ++changes; }
};

// Goes through the item and all its visual children, hidden ones included. Items created after the
// call are not watched, so the page has to be loaded first.
void watchAll(QQuickItem* item, FormatWatch& watch)
{
    watch.watch(item);
    for (QQuickItem* child : item->childItems())
        watchAll(child, watch);
}

TEST_F(DocsPages, TheWebViewGivingWayToRichTextNeverShowsTheRawBodyAsMarkup)
{
    // A text item whose format followed the page's face parsed the raw body
    // as rich text (fetching what the filter removes) whenever its format
    // binding ran before its text binding; each item keeps one format now.
    look(false, QStringLiteral("en"));
    ArticlePageDeps deps = articleDeps(QString::fromUtf8(kArticle));
    // The model has to start on the web path, or there would be no change to rich text to observe.
    deps.webViewAvailable = [] { return true; };
    ArticlePageModel model(std::move(deps));
    const auto viewFirst = qScopeGuard([this] { root.reset(); });
    expose(QStringLiteral("pageModel"), &model);
    ASSERT_TRUE(load("ArticlePage { model: pageModel }", QSize(390, 760)));
    FormatWatch watch;
    // Watching begins after the load and before the rich text takes over: formats set while the
    // items are built do not count, a later change does.
    watchAll(root.get(), watch);
    ASSERT_GT(watch.watched, 2);
    // Without a web view module the area hands the page to the rich text.
    ASSERT_TRUE(waitUntil([&] { return model.face() == QLatin1String("rich"); }));
    settle(200);
    EXPECT_EQ(watch.changes, 0);
    EXPECT_TRUE(shown("article-text"));
    EXPECT_FALSE(shown("article-plain-text"));
    EXPECT_FALSE(model.fragmentHtml().contains(QStringLiteral("<script")));
}

TEST_F(DocsPages, OnlyAnArticlesWebLinksAreHandedToTheBrowser)
{
    ArticlePageModel model(articleDeps(QStringLiteral("body")));
    for (const char* refused : { "mailto:support@kestivo.test", "tg://resolve?domain=x", "javascript:alert(1)",
                                 "file:///etc/passwd", "https://", "/relative/page", "", "data:text/html,<b>x</b>" })
        model.openLink(QString::fromUtf8(refused));
    EXPECT_TRUE(links.isEmpty()) << links.join(u' ').toStdString();
    // The address is tidied before it is handed on: the outer spaces go and the scheme becomes
    // lower case, while the query and the fragment stay.
    model.openLink(QStringLiteral(" HTTPS://docs.kestivo.test/guide?a=1#top "));
    // Plain http, a numeric host and a port are accepted too.
    model.openLink(QStringLiteral("http://127.0.0.1:8080/x"));
    EXPECT_EQ(links, QStringList({ "https://docs.kestivo.test/guide?a=1#top", "http://127.0.0.1:8080/x" }));
}

} // namespace
} // namespace kestivo::test

#include "docs_pages_test.moc"
