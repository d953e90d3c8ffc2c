/*
 * Shows an article in a script-free web engine page and keeps its native window on top of the
 * article's area. The constructor wires the profile, page and signals first and starts the load
 * last. Navigation requests pass through navigate(), which notes refused addresses in m_refused so
 * that the load handler can tell their aborted loads from a failure of the document. follow()
 * copies the area's place and visibility, and closes the view, which also deletes it, once the
 * area has no window.
 */
#include "webview/article_web_view.h"

#include "desktop/web_view_environment.h"
#include "views/usercentre/article_page_model.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWindow>

namespace kestivo {

namespace {

// Asks the policy callback about a navigation whatever its type or frame, and drops the page's
// console output.
class ArticleWebPage : public QWebEnginePage {
public:
    ArticleWebPage(QWebEngineProfile* profile, std::function<bool(const QUrl&)> policy, QObject* parent)
        : QWebEnginePage(profile, parent)
        , m_policy(std::move(policy))
    { }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override { return m_policy(url); }
    // A second window would escape the policy: a link to one goes the same way.
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override { }

private:
    std::function<bool(const QUrl&)> m_policy;
};

} // namespace

ArticleWebView::ArticleWebView(QQuickItem* area, ArticlePageModel* model)
    : m_area(area)
    , m_model(model)
{
    setAttribute(Qt::WA_DeleteOnClose);
    // Memory only: nothing an article loads stays on disk.
    m_profile = new QWebEngineProfile(this);
    m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    // The page's callbacks hold a guarded pointer: once the view is gone it reads null, and the
    // policy then answers no.
    QPointer<ArticleWebView> self(this);
    // The page's parent is this widget, not the QWebEngineView, so deleting that view leaves the
    // page for the destructor to delete.
    auto* page = new ArticleWebPage(
        m_profile, [self](const QUrl& target) { return self && self->navigate(target); }, this);
    QWebEngineSettings* settings = page->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    settings->setAttribute(QWebEngineSettings::ShowScrollBars, true);
    connect(page, &QWebEnginePage::featurePermissionRequested, page,
            [page](const QUrl& origin, QWebEnginePage::Feature feature) {
                page->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
            });
    page->setBackgroundColor(model && model->dark() ? QColor(0x1e, 0x1e, 0x1e) : QColor(Qt::white));
    connect(page, &QWebEnginePage::loadingChanged, this, [self](const QWebEngineLoadingInfo& info) {
        // Only main-frame loads report here; the document's images do not.
        // A tapped link that the policy refused ends as an aborted load of
        // the link's address while the document stays shown.
        if (!self || !self->m_model)
            return;
        if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus)
            self->m_documentLoaded = true;
        // Three cases leave the article open: the load did not fail, the document was already
        // shown once, or navigate() refused this very address.
        if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus || self->m_documentLoaded
            || self->m_refused.contains(info.url()))
            return;
        self->m_model->webViewFailed();
        self->close();
    });

    m_view = new QWebEngineView(this);
    m_view->setPage(page);
    m_view->setZoomFactor(1.0);
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    if (area) {
        for (auto signal : { &QQuickItem::xChanged, &QQuickItem::yChanged, &QQuickItem::widthChanged,
                             &QQuickItem::heightChanged, &QQuickItem::visibleChanged })
            connect(area, signal, this, &ArticleWebView::follow);
        connect(area, &QObject::destroyed, this, &QWidget::close);
        // The page slides in and out with the route stack: the area moves
        // with items above it, so its place is read again every frame.
        if (QQuickWindow* window = area->window())
            connect(window, &QQuickWindow::afterAnimating, this, &ArticleWebView::follow);
    }
    if (model)
        connect(model, &QObject::destroyed, this, &QWidget::close);

    // Comes last because the load reports to navigate() and to the handlers connected above.
    page->setHtml(model ? model->documentHtml() : QString());
    follow();
}

ArticleWebView::~ArticleWebView()
{
    // The page goes before its profile: a profile released while a page
    // still uses it is never freed, and the engine warns of trouble ahead.
    QWebEnginePage* page = m_view ? m_view->page() : nullptr;
    // The page pointer is read while the view still exists; the profile, a child of this widget,
    // is deleted only after this body.
    delete m_view;
    m_view = nullptr;
    delete page;
}

bool ArticleWebView::navigate(const QUrl& target)
{
    const std::optional<QUrl> uri = target.isValid() ? std::optional<QUrl>(target) : std::nullopt;
    // The second argument is true until the first "stay" answer, so a link tapped after the
    // document's own load is judged with false.
    switch (webViewNavAction(uri, !m_firstLoadDone)) {
    case WebViewNavAction::stay:
        m_firstLoadDone = true;
        return true;
    case WebViewNavAction::openExternal:
        m_refused.insert(target);
        if (m_model)
            m_model->openLink(target.toString(QUrl::FullyEncoded));
        return false;
    case WebViewNavAction::block:
        m_refused.insert(target);
        return false;
    }
    return false;
}

void ArticleWebView::leaveHost()
{
    hide();
    // The host emits destroyed before it deletes its children, so taking the native window out
    // here keeps it from being deleted with them.
    if (QWindow* own = windowHandle())
        own->setParent(nullptr);
    deleteLater();
}

void ArticleWebView::follow()
{
    if (!m_area || !m_area->window()) {
        close();
        return;
    }
    QWindow* host = m_area->window();
    // Forces the native window to exist; windowHandle() may be null before this.
    winId();
    if (windowHandle()->parent() != host) {
        windowHandle()->setParent(host);
        // The view can come back to a host it had before; the unique connection keeps leaveHost()
        // from being connected to it twice.
        connect(host, &QObject::destroyed, this, &ArticleWebView::leaveHost, Qt::UniqueConnection);
    }
    // Rounds outwards so that the area's edges stay covered: x 10.4 with width 99.2 ends at 109.6
    // and becomes x 10, width 100.
    const QRect rect = m_area->mapRectToScene(QRectF(0, 0, m_area->width(), m_area->height())).toAlignedRect();
    // This runs every frame, so the window is touched only when something differs.
    if (geometry() != rect)
        setGeometry(rect);
    const bool shown = m_area->isVisible() && rect.width() > 0 && rect.height() > 0;
    if (isVisible() != shown)
        setVisible(shown);
}

} // namespace kestivo
