#pragma once

// An article's document in a web view placed over the article page's content
// area, as a native window inside the main window that follows the area's
// place and size and goes with it. The page runs no script, no plugin and
// reads no local file; it is granted no permission. Every navigation passes
// the embedded views' policy: the document itself loads once, links the
// policy lets out go to the page model (which opens web links in the
// browser), the rest is refused. A failed load of the document hands the
// page over to its rich text; a refused navigation is no such failure, and
// the article stays.

#include <QPointer>
#include <QWidget>

#include <QSet>
#include <QUrl>

class QQuickItem;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

namespace kestivo {

class ArticlePageModel;

class ArticleWebView : public QWidget {
    Q_OBJECT
public:
    /// Shown over area at once; deletes itself when the area or the model goes.
    ArticleWebView(QQuickItem* area, ArticlePageModel* model);
    ~ArticleWebView() override;

    QWebEngineView* webView() const { return m_view; }

private:
    void follow();
    // The host window goes before a deferred delete of this view can run (at
    // quit, or a window closed right after the article): its native child
    // must leave it first, or deleting the view later touches a dead window.
    void leaveHost();
    /// Whether the engine may go to target; links leave here.
    bool navigate(const QUrl& target);

    QPointer<QQuickItem> m_area;
    QPointer<ArticlePageModel> m_model;
    QWebEngineProfile* m_profile = nullptr;
    QWebEngineView* m_view = nullptr;
    bool m_firstLoadDone = false;
    /// The document finished loading once: later loads are refused moves.
    bool m_documentLoaded = false;
    /// Addresses refused: their aborted loads are not the document's.
    QSet<QUrl> m_refused;
};

} // namespace kestivo
