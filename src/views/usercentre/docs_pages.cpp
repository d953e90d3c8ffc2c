/*
 * Registers the two knowledge base routes and builds what each page model needs. Each route
 * handler fills a set of callbacks over the holder container and router, then returns the QML
 * address with a new model. Panel reads are not started here: a model gets a source it can fetch
 * or invalidate itself. Opening an article pushes the article route with the list's copy of the
 * article as a variant map, which the article route turns back into a struct.
 */
#include "views/usercentre/docs_pages.h"

#include "account/providers/knowledge_base.h"
#include "common/async/detached_task.h"
#include "desktop/web_view_environment.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/holder_container.h"
#include "ui/page_installers.h"
#include "ui/router.h"
#include "ui/theme.h"
#include "views/signin/panel_failure_services.h"
#include "views/usercentre/article_page_model.h"
#include "views/usercentre/article_web_view_hook.h"
#include "views/usercentre/docs_page_model.h"

namespace kestivo {

namespace {

const QUrl kDocsPage(QStringLiteral("qrc:/qt/qml/Kestivo/views/usercentre/DocsPage.qml"));
const QUrl kArticlePage(QStringLiteral("qrc:/qt/qml/Kestivo/views/usercentre/ArticlePage.qml"));
const QString kArticleLocation = QStringLiteral("/docs/article");

// Both callbacks capture the shared pointer, so the read stays alive as long as the source does,
// even if its provider lets go of it.
PanelValueSource sourceOf(std::shared_ptr<account::PanelRead<Json>> read)
{
    return { read->node(), [read] { return read->future(); }, [read] { read->invalidate(); } };
}

// A coroutine, not a plain forward of the inner task, because services must live in this frame
// until the diagnosis has finished.
QCoro::Task<NetDiagnosis> diagnosePanel()
{
    PanelFailureServices services;
    co_return co_await services.diagnosePanelUnreachable();
}

// The address is taken by value: the task is detached, so the caller's string may be gone while
// the launch is still awaited.
QCoro::Task<> openOutside(QString address)
{
    try {
        co_await launchExternalSafely(address);
    } catch (const std::exception&) {
        // A refused or failed link does nothing visible.
    }
}

// The keys must stay the same as in articleFromVariant, since the article crosses the router as
// this map.
QVariantMap articleToVariant(const usercentre::KnowledgeArticle& article)
{
    return { { QStringLiteral("id"), article.id },
             { QStringLiteral("category"), article.category },
             { QStringLiteral("title"), article.title },
             { QStringLiteral("body"), article.body },
             { QStringLiteral("createdAt"), article.createdAt } };
}

usercentre::KnowledgeArticle articleFromVariant(const QVariant& extra)
{
    // An extra that holds no map gives an empty one, so the article comes out with id 0 and empty
    // texts instead of failing.
    const QVariantMap map = extra.toMap();
    usercentre::KnowledgeArticle article;
    article.id = map.value(QStringLiteral("id")).toLongLong();
    article.category = map.value(QStringLiteral("category")).toString();
    article.title = map.value(QStringLiteral("title")).toString();
    article.body = map.value(QStringLiteral("body")).toString();
    article.createdAt = map.value(QStringLiteral("createdAt")).toLongLong();
    return article;
}

} // namespace

// The handlers keep references to router and holders, so both must outlive the registered pages.
void registerDocsPages(Router& router, HolderContainer& holders)
{
    router.registerPage(QStringLiteral("docs"), [&holders, &router](const QString&, const QVariant&) {
        DocsPageDeps deps {
            .articles =
                [&holders](const QString& language) {
                    return sourceOf(holders.get(account::knowledgeBaseProvider).articles(language));
                },
            .chosenLocale = [&holders] { return holders.get(appSettingProvider).state().locale; },
            .openArticle =
                [&router](const usercentre::KnowledgeArticle& article) {
                    detachTask(router.push(kArticleLocation, articleToVariant(article)));
                },
            .diagnose = &diagnosePanel,
        };
        return RoutePage { kDocsPage, new DocsPageModel(std::move(deps)) };
    });
    router.registerPage(QStringLiteral("docs_article"), [&holders](const QString&, const QVariant& extra) {
        ArticlePageDeps deps {
            .article = articleFromVariant(extra),
            .detail
            = [&holders](qint64 id) { return sourceOf(holders.get(account::knowledgeBaseProvider).article(id)); },
            .isDark = [] { return Theme::instance() && Theme::instance()->dark(); },
            .webViewAvailable =
                [] {
                    // Both hooks must be set before available is called; with either one missing
                    // the answer is false.
                    return ArticleWebViewHook::available && ArticleWebViewHook::attach
                        && ArticleWebViewHook::available();
                },
            .openLink = [](const QString& address) { detachTask(openOutside(address)); },
            .diagnose = &diagnosePanel,
        };
        return RoutePage { kArticlePage, new ArticlePageModel(std::move(deps)) };
    });
}

namespace {

// The initializer runs during static initialization and hands the registration over for later.
// Nothing reads the variable, hence the attribute.
[[maybe_unused]] const bool installed
    = addPageInstaller([](const PageInstallContext& context) { registerDocsPages(context.router, context.holders); });

} // namespace

} // namespace kestivo
