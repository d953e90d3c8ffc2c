#include "widgets/common_scaffold_state.h"

#include "common/async/detached_task.h"
#include "common/humanize_error.h"
#include "l10n/app_localizations.h"
#include "l10n/localization.h"
#include "ui/dialog_service.h"

#include <QQmlEngine>

namespace kestivo {

CommonScaffoldAttached::CommonScaffoldAttached(QObject* owner)
    : QObject(owner)
{
    // At creation the page is not yet in the frame: look again when it moves.
    if (auto* item = qobject_cast<QQuickItem*>(owner))
        connect(item, &QQuickItem::parentChanged, this, [this] {
            auto* found = CommonScaffoldState::of(qobject_cast<QQuickItem*>(parent()));
            if (found != m_state) {
                m_state = found;
                Q_EMIT stateChanged();
            }
        });
}

CommonScaffoldState* CommonScaffoldAttached::state()
{
    if (!m_state)
        m_state = CommonScaffoldState::of(qobject_cast<QQuickItem*>(parent()));
    return m_state;
}

CommonScaffoldState::CommonScaffoldState(QObject* parent)
    : QObject(parent)
{
    // The selection title is composed here, so it follows the language too.
    connect(&Localization::instance(), &Localization::languageChanged, this, &CommonScaffoldState::barChanged);
    // The page's title bindings follow the language within the change
    // itself; a title that did not (a fixed text) is taken as in the new
    // language from then on, so a later change of title is another page.
    connect(
        &Localization::instance(), &Localization::languageChanged, this,
        [this] { m_titleLanguage = Localization::instance().localeName(); }, Qt::QueuedConnection);
}

CommonScaffoldAttached* CommonScaffoldState::qmlAttachedProperties(QObject* owner)
{
    return new CommonScaffoldAttached(owner);
}

CommonScaffoldState* CommonScaffoldState::of(const QQuickItem* item)
{
    // The frame holds its state as a plain child object, there from the
    // frame's creation on (before any binding of the page runs).
    for (const QQuickItem* at = item; at; at = at->parentItem()) {
        for (QObject* child : at->children())
            if (auto* state = qobject_cast<CommonScaffoldState*>(child))
                return state;
    }
    return nullptr;
}

void CommonScaffoldState::setTitle(const QString& title)
{
    if (title == m_title)
        return;
    // The same page's title in another language keeps what the page set;
    // only a different page taking the frame starts afresh. The language is
    // compared rather than the moment of the change, so this holds whichever
    // of the page's bindings hears the change first.
    const QString language = Localization::instance().localeName();
    const bool retranslated = language != m_titleLanguage;
    const bool replaced = !m_title.isEmpty() && !retranslated;
    m_title = title;
    m_titleLanguage = language;
    if (replaced) {
        AppBarState fresh;
        setBar(fresh);
        setFloatingActionButton({});
        setSearchText({});
        setKeywords({});
        m_onKeywordsUpdate = nullptr;
    }
    Q_EMIT viewChanged();
    Q_EMIT barChanged();
}

void CommonScaffoldState::setViewActions(const QStringList& actions)
{
    if (actions == m_viewActions)
        return;
    m_viewActions = actions;
    Q_EMIT viewChanged();
    Q_EMIT barChanged();
}

void CommonScaffoldState::setViewEditState(const std::optional<AppBarEditState>& editState)
{
    AppBarState bar = m_bar;
    bar.editState = editState;
    setBar(std::move(bar));
}

CommonScaffoldState::LeadingKind CommonScaffoldState::leadingKind() const
{
    if (editing())
        return LeadingKind::CloseEdit;
    if (searching())
        return LeadingKind::LeaveSearch;
    return LeadingKind::View;
}

QString CommonScaffoldState::shownTitle() const
{
    if (editing())
        return appLocalizations().selectedCountTitle(m_bar.editState->editCount);
    return m_title;
}

QStringList CommonScaffoldState::shownActions() const
{
    if (searching())
        return {};
    return m_bar.actions.isEmpty() ? m_viewActions : QStringList(m_bar.actions);
}

void CommonScaffoldState::updateSearchState(
    const std::function<std::optional<AppBarSearchState>(const std::optional<AppBarSearchState>&)>& fn)
{
    AppBarState bar = m_bar;
    bar.searchState = fn(m_bar.searchState);
    setBar(std::move(bar));
}

void CommonScaffoldState::setActions(const QList<UiElement>& actions)
{
    AppBarState bar = m_bar;
    bar.actions = actions;
    setBar(std::move(bar));
}

void CommonScaffoldState::setLeading(const std::optional<UiElement>&)
{
    // The frame draws its own leading control; a page can only clear one.
    AppBarState bar = m_bar;
    bar.leading.reset();
    setBar(std::move(bar));
}

void CommonScaffoldState::setFloatingActionButton(const QString& button)
{
    if (button == m_floatingActionButton)
        return;
    m_floatingActionButton = button;
    Q_EMIT floatingActionButtonChanged();
}

void CommonScaffoldState::addKeyword(const QString& keyword)
{
    if (m_keywords.contains(keyword))
        return;
    setKeywords(m_keywords + QStringList { keyword });
}

void CommonScaffoldState::removeKeyword(const QString& keyword)
{
    const qsizetype at = m_keywords.indexOf(keyword);
    if (at < 0)
        return;
    QStringList next = m_keywords;
    next.removeAt(at);
    setKeywords(std::move(next));
}

void CommonScaffoldState::keywordsShown()
{
    if (m_onKeywordsUpdate)
        m_onKeywordsUpdate(m_keywords);
}

void CommonScaffoldState::setSearchText(const QString& text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    Q_EMIT searchTextChanged();
    callOnSearch(text);
}

void CommonScaffoldState::enterSearch()
{
    updateSearchState([](const std::optional<AppBarSearchState>& search) {
        std::optional<AppBarSearchState> next = search;
        if (next)
            next->isSearch = true;
        return next;
    });
}

void CommonScaffoldState::leaveSearch()
{
    if (!m_searchText.isEmpty()) {
        m_searchText.clear();
        Q_EMIT searchTextChanged();
    }
    callOnSearch(QString());
    updateSearchState([](const std::optional<AppBarSearchState>& search) {
        std::optional<AppBarSearchState> next = search;
        if (next)
            next->isSearch = false;
        return next;
    });
}

void CommonScaffoldState::clearSearch()
{
    if (!m_searchText.isEmpty()) {
        setSearchText(QString());
        return;
    }
    updateSearchState([](const std::optional<AppBarSearchState>& search) {
        std::optional<AppBarSearchState> next = search;
        if (next)
            next->isSearch = false;
        return next;
    });
}

void CommonScaffoldState::exitEdit()
{
    if (m_bar.editState && m_bar.editState->onExit)
        (*m_bar.editState->onExit)();
}

bool CommonScaffoldState::requestBack()
{
    if (!blocksBack())
        return true;
    leaveSearch();
    exitEdit();
    return false;
}

void CommonScaffoldState::setBar(AppBarState bar)
{
    if (bar == m_bar)
        return;
    m_bar = std::move(bar);
    Q_EMIT barChanged();
}

void CommonScaffoldState::setKeywords(QStringList keywords)
{
    if (keywords == m_keywords)
        return;
    m_keywords = std::move(keywords);
    Q_EMIT keywordsChanged();
}

void CommonScaffoldState::setLoading(bool loading)
{
    if (loading == m_loading)
        return;
    m_loading = loading;
    Q_EMIT loadingChanged();
}

void CommonScaffoldState::callOnSearch(const QString& text) const
{
    if (m_bar.searchState && m_bar.searchState->onSearch)
        (*m_bar.searchState->onSearch)(text);
}

void CommonScaffoldState::reportFailure(const std::exception_ptr& failure, const std::optional<QString>& title)
{
    const QString shownTitle = title.value_or(appLocalizations().text(msg::tip));
    // Shown without waiting: the caller goes on with no result.
    detachTask(DialogService::instance()->showMessage(shownTitle, humanizeError(failure)));
}

QList<ActionSlot> genActions(const QList<UiElement>& actions, int space)
{
    QList<ActionSlot> out;
    for (qsizetype i = 0; i < actions.size(); ++i) {
        if (i > 0)
            out.append(ActionSlot { std::nullopt, space });
        out.append(ActionSlot { actions[i], 0 });
    }
    out.append(ActionSlot { std::nullopt, 8 });
    return out;
}

} // namespace kestivo
