/*
 * Turns the state of an asynchronous article list into what the page shows: progress, a failure
 * view, an empty notice or sections. Reads are started without waiting for their result; it comes
 * back through the watch on the source's node, and update() is the one place that interprets it.
 * Whether a list is kept during a new read depends on the refresh flag. The grouped articles stay
 * stored beside the maps built for the view, so a section and row number lead back to an article.
 */
#include "views/usercentre/docs_page_model.h"

#include "common/async/detached_task.h"
#include "common/humanize_error.h"
#include "common/localized_text_source.h"
#include "common/text_keys.h"
#include "views/signin/load_failed_model.h"

namespace kestivo {

namespace {

QCoro::Task<> readIgnoringFailure(std::function<QCoro::Task<Json>()> future)
{
    try {
        co_await future();
    } catch (...) {
        // The failure is the value's own state, which the page shows.
    }
}

} // namespace

// Unlike loadPanelValue, this lets the exception through, so the retry that awaits it learns of
// the failure. The source is taken by value because the coroutine can outlive the caller's object.
QCoro::Task<> readAgain(PanelValueSource source)
{
    source.invalidate();
    co_await source.future();
}

LoadFailedModel* docsLoadFailed(const PanelValueSource& source, const std::exception_ptr& error,
                                std::function<QCoro::Task<NetDiagnosis>()> diagnose, QObject* parent)
{
    LoadFailedSettings settings {
        .title = localizedText(msg::mineDocsLoadFailed),
        .error = humanizeError(error),
        .onRetry = [source] { return readAgain(source); },
        .diagnose = std::move(diagnose),
    };
    return new LoadFailedModel(std::move(settings), parent);
}

void loadPanelValue(const PanelValueSource& source)
{
    detachTask(readIgnoringFailure(source.future));
}

DocsPageModel::DocsPageModel(DocsPageDeps deps, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{
    // Chosen once at construction; the page keeps this language and its source for its whole life.
    m_language = usercentre::docsLanguage(m_deps.chosenLocale(), m_deps.platformLocale);
    m_source = m_deps.articles(m_language);
    // The watch comes before the load so that no change of state is missed. The direct update()
    // afterwards takes over whatever the node already holds, such as a list read earlier.
    m_watch = reactive::watch(m_source.node, [this](const auto&, const AsyncValue<Json>& now) { update(now); });
    loadPanelValue(m_source);
    update(m_source.node->get());
}

DocsPageModel::~DocsPageModel() = default;

QString DocsPageModel::face() const
{
    // A list wins over a failure. While a retry runs without a list, the failure view is still
    // set, so the face stays "failed" instead of going back to "loading".
    if (m_hasList)
        return m_groups.empty() ? QStringLiteral("empty") : QStringLiteral("list");
    return m_loadFailed ? QStringLiteral("failed") : QStringLiteral("loading");
}

void DocsPageModel::refresh()
{
    if (m_loading)
        return;
    // Must be set before the invalidation: an update that reports loading without this flag would
    // drop the list from the screen.
    m_refreshing = true;
    m_source.invalidate();
    loadPanelValue(m_source);
}

void DocsPageModel::open(int section, int row)
{
    // The numbers come from the maps made in show(): section 1, row 0 is the first article of the
    // second group. The range checks cover numbers left over from a longer, earlier list.
    if (section < 0 || size_t(section) >= m_groups.size())
        return;
    const auto& articles = m_groups[size_t(section)].second;
    if (row < 0 || row >= articles.size())
        return;
    m_deps.openArticle(articles[row]);
}

void DocsPageModel::update(const AsyncValue<Json>& value)
{
    m_loading = value.isLoading;
    if (value.isLoading) {
        // Fetched again for another account: the old list is not theirs.
        if (!m_refreshing)
            m_hasList = false;
    } else if (value.value) {
        m_refreshing = false;
        // This can run while the view's own retry is still in progress, so the deletion waits for
        // the event loop.
        if (m_loadFailed)
            m_loadFailed->deleteLater();
        m_loadFailed = nullptr;
        show(usercentre::parseArticles(*value.value));
    } else if (value.error) {
        m_refreshing = false;
        // With a list on screen the failure changes nothing visible. Without one, the view is
        // built once and kept through repeated failures until a value arrives.
        if (!m_hasList && !m_loadFailed) {
            m_loadFailed = docsLoadFailed(m_source, value.error, m_deps.diagnose.function(), this);
        }
    }
    Q_EMIT changed();
}

void DocsPageModel::show(const QList<usercentre::KnowledgeArticle>& articles)
{
    // Groups and sections are rebuilt together, since open() looks up in the groups the positions
    // stored in the sections.
    m_groups = usercentre::groupArticles(articles);
    m_sections.clear();
    for (size_t s = 0; s < m_groups.size(); ++s) {
        QVariantList rows;
        const auto& list = m_groups[s].second;
        for (int r = 0; r < list.size(); ++r)
            rows.append(
                QVariantMap { { QStringLiteral("section"), int(s) },
                              { QStringLiteral("row"), r },
                              { QStringLiteral("title"), list[r].title },
                              { QStringLiteral("date"), usercentre::formatArticleDate(list[r].createdDate()) } });
        m_sections.append(
            QVariantMap { { QStringLiteral("name"), m_groups[s].first }, { QStringLiteral("articles"), rows } });
    }
    // Set for a list without articles too, which makes the face "empty" rather than "loading".
    m_hasList = true;
}

} // namespace kestivo
