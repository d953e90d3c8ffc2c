/*
 * Turns an article's body into what the page draws, with face() telling which view applies. A body
 * that came with the list entry is used at once; otherwise the detail query is watched until it
 * brings a value. setBody then fixes the theme and the kind of view and detaches a conversion,
 * whose result is stored and announced by the changed signal. When the web view fails later, a
 * second conversion makes the rich text. The conversions work on copies and hold the model weakly,
 * since the page can close while they run.
 */
#include "views/usercentre/article_page_model.h"

#include "common/async/detached_task.h"
#include "common/async/off_thread.h"
#include "common/html_sanitizer.h"
#include "common/humanize_error.h"
#include "common/localized_text_source.h"
#include "common/text_keys.h"
#include "usercentre/article_converter.h"
#include "views/home/notice_content.h"
#include "views/signin/load_failed_model.h"

#include <QUrl>

#include <memory>

namespace kestivo {

ArticlePageModel::ArticlePageModel(ArticlePageDeps deps, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{
    if (!m_deps.article.body.isEmpty()) {
        setBody(m_deps.article.body);
        return;
    }
    m_source = m_deps.detail(m_deps.article.id);
    // The watch stands before the load starts, so no reply slips past it. The update after the
    // load takes in a value the node already holds.
    m_watch = reactive::watch(m_source.node, [this](const auto&, const AsyncValue<Json>& now) { update(now); });
    loadPanelValue(m_source);
    update(m_source.node->get());
}

ArticlePageModel::~ArticlePageModel() = default;

QString ArticlePageModel::face() const
{
    // The order of the tests matters. A failed web view drops out of the web branch and falls
    // through to the fragment, showing "preparing" while that is converted. "plain" is left for a
    // finished conversion that gave no HTML.
    if (!m_body)
        return m_loadFailed ? QStringLiteral("failed") : QStringLiteral("loading");
    if (m_body->isEmpty())
        return QStringLiteral("noContent");
    if (m_useWebView && !m_webViewFailed)
        return m_documentHtml.isEmpty() ? QStringLiteral("preparing") : QStringLiteral("web");
    if (!m_fragmentHtml.isEmpty())
        return QStringLiteral("rich");
    return m_preparing || m_fragmentPending ? QStringLiteral("preparing") : QStringLiteral("plain");
}

void ArticlePageModel::update(const AsyncValue<Json>& value)
{
    // The first body stays: later replies change nothing.
    if (m_body)
        return;
    // A value is taken even when the query is still loading or also carries an error.
    if (value.value) {
        m_watch = {};
        if (m_loadFailed)
            m_loadFailed->deleteLater();
        m_loadFailed = nullptr;
        setBody(usercentre::parseDetailBody(*value.value));
        return;
    }
    // The failure model is made once and kept through a retry, so the face stays "failed" until a
    // value arrives.
    if (!value.isLoading && value.error && !m_loadFailed) {
        m_loadFailed = docsLoadFailed(m_source, value.error, m_deps.diagnose.function(), this);
    }
    Q_EMIT changed();
}

namespace {

/// The converter's light tints (notes, code, table heads, quotes) on the
/// dark page, in the fragment and in the web document: its text is light
/// there.
QString darkened(QString html)
{
    // These are literal matches, so each entry must equal the converter's output character for
    // character. The closing quote in the last three limits them to the end of an attribute. No
    // dark value is also a light one, so the order of the entries does not matter.
    static const std::pair<const char*, const char*> tints[] = {
        { "background:#e8f5e9", "background:#1e3a22" },
        { "background:#fff8e1", "background:#3d3320" },
        { "background:#fce4ec", "background:#3d1f29" },
        { "background:#e3f2fd", "background:#1a3046" },
        { "background:#f5f5f5", "background:#2d2d2d" },
        { "background:#f4f4f4", "background:#2d2d2d" },
        { "solid #333\"", "solid #bbb\"" },
        { "color:#333\"", "color:#bbb\"" },
        { "color:#555\"", "color:#aaa\"" },
    };
    for (const auto& [light, dark] : tints)
        html.replace(QLatin1String(light), QLatin1String(dark));
    return html;
}

} // namespace

// Reads no member, so it can run on a pool thread. The body is shortened before the conversion and
// sanitised after it, so the sanitiser sees the final markup; the tints are replaced last.
ArticlePageModel::Fragment ArticlePageModel::richTextOf(const QString& body, bool dark)
{
    // Qt's text layout is what a notice is drawn with: the same limits hold.
    const HtmlWithoutImages clean = sanitizeUntrustedHtmlImagesApart(
        usercentre::articleFragmentHtml(cappedNoticeText(body, kMaxNoticeContentLength)));
    Fragment out { dark ? darkened(clean.html) : clean.html, {} };
    for (const QString& source : clean.imageSources) {
        // Only absolute http(s) addresses with a host are kept: a "data:" source or a relative
        // path such as "img/a.png" is dropped.
        const QUrl url(source, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
            && !url.host().isEmpty())
            out.images.append(source);
    }
    return out;
}

void ArticlePageModel::setBody(const QString& body)
{
    m_body = body;
    // An empty body needs no conversion: face() answers "noContent" from here on.
    if (body.isEmpty()) {
        m_preparing = false;
        Q_EMIT changed();
        return;
    }
    // Both are read before the signal, because face() and dark() depend on them, and passed on by
    // value so that the worker does not touch the model.
    m_dark = m_deps.isDark();
    m_useWebView = m_deps.webViewAvailable();
    Q_EMIT changed();
    detachTask(prepare(this, body, m_dark, m_useWebView));
}

QCoro::Task<> ArticlePageModel::runConversion(std::function<void()> work)
{
    if (m_deps.convert)
        return m_deps.convert(std::move(work));
    return runOffThread(std::move(work));
}

QCoro::Task<> ArticlePageModel::prepare(QPointer<ArticlePageModel> self, QString body, bool dark, bool web)
{
    // The worker writes into shared results instead of members, so they outlive the model if the
    // page closes first.
    auto document = std::make_shared<QString>();
    auto fragment = std::make_shared<Fragment>();
    // Named first: a temporary inside the awaited expression would be
    // destroyed twice by the compiler's coroutine lowering.
    std::function<void()> work = [body, dark, web, document, fragment] {
        if (web)
            *document = dark ? darkened(usercentre::articleDocumentHtml(body, true))
                             : usercentre::articleDocumentHtml(body, false);
        else
            *fragment = richTextOf(body, dark);
    };
    // Used without a test, since a QCoro task runs in its caller's call up to the first wait.
    // After that wait the pointer has to be tested.
    QCoro::Task<> converting = self->runConversion(std::move(work));
    co_await std::move(converting);
    if (!self)
        co_return; // the page closed meanwhile
    self->m_preparing = false;
    if (web) {
        self->m_documentHtml = *document;
    } else {
        self->m_fragmentHtml = fragment->html;
        self->m_images = fragment->images;
    }
    Q_EMIT self->changed();
}

void ArticlePageModel::webViewFailed()
{
    // Repeated reports are ignored, as is one that comes when no web view is in use.
    if (!m_useWebView || m_webViewFailed)
        return;
    m_webViewFailed = true;
    if (m_fragmentHtml.isEmpty() && m_body && !m_body->isEmpty()) {
        // Set before the signal, so that the face goes to "preparing" and does not flash "plain"
        // in between.
        m_fragmentPending = true;
        detachTask(prepareFragment(this, *m_body));
    }
    Q_EMIT changed();
}

QCoro::Task<> ArticlePageModel::prepareFragment(QPointer<ArticlePageModel> self, QString body)
{
    auto fragment = std::make_shared<Fragment>();
    // The theme stored by setBody, not the present one, so the rich text agrees with the dark
    // property.
    const bool dark = self->m_dark;
    std::function<void()> work = [body, dark, fragment] { *fragment = richTextOf(body, dark); };
    QCoro::Task<> converting = self->runConversion(std::move(work));
    co_await std::move(converting);
    if (!self)
        co_return;
    self->m_fragmentPending = false;
    self->m_fragmentHtml = fragment->html;
    self->m_images = fragment->images;
    Q_EMIT self->changed();
}

void ArticlePageModel::openLink(const QString& address)
{
    // An article is read in the browser's world: its web links go there,
    // mail, chat and every other scheme stay unopened.
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return;
    m_deps.openLink(url.toString(QUrl::FullyEncoded));
}

} // namespace kestivo
