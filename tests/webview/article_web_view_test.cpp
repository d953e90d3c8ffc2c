// An article's document in the real web engine, over a page area in a
// window: a tapped link goes to the page model and the article stays.

#include "support/async_test.h"
#include "views/usercentre/article_page_model.h"
#include "webview/article_web_view.h"
#include "webview/web_engine_as_root.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace kestivo;
using kestivo::test::waitUntil;
using namespace std::chrono_literals;

namespace {

QCoro::Task<NetDiagnosis> noDiagnosis()
{
    co_return NetDiagnosis {};
}

const char* const kBody = R"ART(# Links

Read [the web guide](https://docs.kestivo.test/guide), write to
[support](mailto:support@kestivo.test) or [the channel](tg://resolve?domain=kestivo).
)ART";

class ArticleWebViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::allowWebEngineAsRoot(); }
    void SetUp() override
    {
        window.resize(390, 700);
        area = new QQuickItem(window.contentItem());
        area->setSize(QSizeF(390, 600));
        window.show();
        model = std::make_unique<ArticlePageModel>(ArticlePageDeps {
            .article = { .id = 3,
                         .category = QStringLiteral("Guides"),
                         .title = QStringLiteral("Links"),
                         .body = QString::fromUtf8(kBody),
                         .createdAt = 0 },
            .detail = [](qint64) { return PanelValueSource {}; },
            .isDark = [] { return false; },
            .webViewAvailable = [] { return true; },
            .openLink = [this](const QString& address) { links << address; },
            .diagnose = noDiagnosis,
            .convert = [](std::function<void()> work) -> QCoro::Task<> {
                work();
                co_return;
            },
        });
        ASSERT_EQ(model->face(), QStringLiteral("web"));
        view = new ArticleWebView(area, model.get());
    }
    void TearDown() override
    {
        if (view)
            view->close();
        waitUntil([&] { return view.isNull(); }, 5s);
        model.reset();
    }
    /// Taps the n-th link of the document, as a user's click would.
    void tapLink(int index)
    {
        // The page runs no script of its own; the test's runs beside it.
        std::optional<QVariant> done;
        view->webView()->page()->runJavaScript(
            QStringLiteral("document.querySelectorAll('a')[%1].click(); true").arg(index),
            QWebEngineScript::ApplicationWorld, [&done](const QVariant& value) { done = value; });
        ASSERT_TRUE(waitUntil([&] { return done.has_value(); }, 10s));
    }

    /// Whether the page gave up its web view within the time.
    bool left(std::chrono::milliseconds within)
    {
        return waitUntil([&] { return model->face() != QLatin1String("web") || view.isNull(); }, within);
    }

    QQuickWindow window;
    QQuickItem* area = nullptr;
    std::unique_ptr<ArticlePageModel> model;
    QPointer<ArticleWebView> view;
    QStringList links;
};

TEST_F(ArticleWebViewTest, ATappedWebLinkGoesToTheBrowserAndTheArticleStays)
{
    std::optional<bool> loaded;
    QObject::connect(view->webView(), &QWebEngineView::loadFinished, view, [&](bool ok) { loaded = ok; });
    ASSERT_TRUE(waitUntil([&] { return loaded.has_value(); }, 30s));
    ASSERT_TRUE(*loaded);

    tapLink(0);
    ASSERT_TRUE(waitUntil([&] { return !links.isEmpty(); }, 10s));
    EXPECT_EQ(links, QStringList({ "https://docs.kestivo.test/guide" }));
    // The refused move reports its end a moment later; it is no failure.
    EXPECT_FALSE(left(1s));

    // Mail and chat links are not the browser's: nothing opens, nothing breaks.
    tapLink(1);
    tapLink(2);
    EXPECT_FALSE(left(1s));
    EXPECT_EQ(links, QStringList({ "https://docs.kestivo.test/guide" }));

    // The same link again still opens.
    tapLink(0);
    ASSERT_TRUE(waitUntil([&] { return links.size() == 2; }, 10s));
}

} // namespace
