#pragma once

// One knowledge-base article: its header from the list, its body from the
// list or fetched by id, converted off the UI thread into the web view's
// document, or into rich text when there is no web view or it fails. The
// theme of the moment the body is converted stays until the page goes.

#include "usercentre/docs_articles.h"
#include "views/usercentre/docs_page_model.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace kestivo {

struct ArticlePageDeps {
    usercentre::KnowledgeArticle article;
    /// The reply to the query of one article by id.
    Required<PanelValueSource(qint64 id)> detail;
    Required<bool()> isDark;
    /// Whether the article web view can be shown.
    Required<bool()> webViewAvailable;
    /// A tapped link of the article, in either view, when it is http(s)
    /// (the safe launcher).
    Required<void(const QString& address)> openLink;
    Required<QCoro::Task<NetDiagnosis>()> diagnose;
    /// Where the conversion runs.
    // optional: a pool thread when empty (tests convert in place)
    std::function<QCoro::Task<>(std::function<void()>)> convert = {};
};

class ArticlePageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the router")
    Q_PROPERTY(QString title READ title CONSTANT FINAL)
    Q_PROPERTY(QString category READ category CONSTANT FINAL)
    Q_PROPERTY(QString date READ date CONSTANT FINAL)
    /// "loading", "failed", "preparing", "noContent", "web", "rich" or "plain".
    Q_PROPERTY(QString face READ face NOTIFY changed FINAL)
    Q_PROPERTY(bool dark READ dark NOTIFY changed FINAL)
    Q_PROPERTY(QString documentHtml READ documentHtml NOTIFY changed FINAL)
    /// Rich text without images; the images' http(s) addresses apart.
    Q_PROPERTY(QString fragmentHtml READ fragmentHtml NOTIFY changed FINAL)
    Q_PROPERTY(QStringList images READ images NOTIFY changed FINAL)
    Q_PROPERTY(QString plainText READ plainText NOTIFY changed FINAL)
    Q_PROPERTY(kestivo::LoadFailedModel* loadFailed READ loadFailed NOTIFY changed FINAL)

public:
    explicit ArticlePageModel(ArticlePageDeps deps, QObject* parent = nullptr);
    ~ArticlePageModel() override;

    QString title() const { return m_deps.article.title; }
    QString category() const { return m_deps.article.category; }
    QString date() const { return usercentre::formatArticleDateTime(m_deps.article.createdDate()); }
    QString face() const;
    bool dark() const { return m_dark; }
    QString documentHtml() const { return m_documentHtml; }
    QString fragmentHtml() const { return m_fragmentHtml; }
    QStringList images() const { return m_images; }
    QString plainText() const { return m_body.value_or(QString()); }
    LoadFailedModel* loadFailed() const { return m_loadFailed; }

    /// The web view could not load the document: the rich text replaces it.
    Q_INVOKABLE void webViewFailed();
    /// Hands an http(s) link to the browser; the page stays.
    Q_INVOKABLE void openLink(const QString& address);

    /// The rich-text form of a body, within the lengths a text layout copes
    /// with, its tints darkened on the dark page.
    struct Fragment {
        QString html;
        QStringList images;
    };
    static Fragment richTextOf(const QString& body, bool dark);

Q_SIGNALS:
    void changed();

private:
    void update(const AsyncValue<Json>& value);
    void setBody(const QString& body);
    static QCoro::Task<> prepare(QPointer<ArticlePageModel> self, QString body, bool dark, bool web);
    static QCoro::Task<> prepareFragment(QPointer<ArticlePageModel> self, QString body);
    QCoro::Task<> runConversion(std::function<void()> work);

    ArticlePageDeps m_deps;
    PanelValueSource m_source;
    reactive::Subscription m_watch;
    std::optional<QString> m_body;
    bool m_preparing = true;
    bool m_useWebView = false;
    bool m_webViewFailed = false;
    bool m_fragmentPending = false;
    bool m_dark = false;
    QString m_documentHtml;
    QString m_fragmentHtml;
    QStringList m_images;
    QPointer<LoadFailedModel> m_loadFailed;
};

} // namespace kestivo
