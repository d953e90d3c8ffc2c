#pragma once

// The run-time state of a page frame: the bar's actions, search and
// selection modes, the keyword chips, the floating button and the progress
// line. A page shown inside a `CommonScaffold` reaches it through the
// attached `CommonScaffoldState.state` and configures the frame after its
// first frame; C++ view models get it handed over.

#include "models/view_states.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <optional>

namespace kestivo {

class CommonScaffoldState;

/// What a page sees of the nearest frame above it.
class CommonScaffoldAttached : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(kestivo::CommonScaffoldState* state READ state NOTIFY stateChanged FINAL)

public:
    explicit CommonScaffoldAttached(QObject* owner);
    CommonScaffoldState* state();

Q_SIGNALS:
    void stateChanged();

private:
    QPointer<CommonScaffoldState> m_state;
};

class CommonScaffoldState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_ATTACHED(kestivo::CommonScaffoldAttached)

    // What the view was built with.
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY viewChanged FINAL)
    // String lists are declared as QList<QString>, the same type: QML tooling
    // matches that spelling, not QStringList, with list<string>.
    Q_PROPERTY(QList<QString> viewActions READ viewActions WRITE setViewActions NOTIFY viewChanged FINAL)

    // The bar as it is drawn now.
    Q_PROPERTY(LeadingKind leadingKind READ leadingKind NOTIFY barChanged FINAL)
    Q_PROPERTY(bool searching READ searching NOTIFY barChanged FINAL)
    Q_PROPERTY(bool editing READ editing NOTIFY barChanged FINAL)
    Q_PROPERTY(bool hasSearch READ hasSearch NOTIFY barChanged FINAL)
    /// The title text outside search mode (the view's title or the count).
    Q_PROPERTY(QString shownTitle READ shownTitle NOTIFY barChanged FINAL)
    /// The action components after the search or clear button.
    Q_PROPERTY(QList<QString> shownActions READ shownActions NOTIFY barChanged FINAL)
    /// While searching or editing, back and window close end the mode.
    Q_PROPERTY(bool blocksBack READ blocksBack NOTIFY barChanged FINAL)

    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged FINAL)
    Q_PROPERTY(QList<QString> keywords READ keywords NOTIFY keywordsChanged FINAL)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged FINAL)
    Q_PROPERTY(QString floatingActionButton READ floatingActionButton WRITE setFloatingActionButton NOTIFY
                   floatingActionButtonChanged FINAL)

public:
    // Capitalised: QML reads enumerators only with a capital first letter.
    enum class LeadingKind { View, CloseEdit, LeaveSearch };
    Q_ENUM(LeadingKind)

    explicit CommonScaffoldState(QObject* parent = nullptr);

    static CommonScaffoldAttached* qmlAttachedProperties(QObject* owner);
    /// The state of the nearest frame above an item, or null.
    static CommonScaffoldState* of(const QQuickItem* item);

    QString title() const { return m_title; }
    /// Another page took the frame: everything the last one set goes. The
    /// same title in a new interface language keeps the page's settings.
    void setTitle(const QString& title);
    QStringList viewActions() const { return m_viewActions; }
    void setViewActions(const QStringList& actions);
    /// The page's selection as it sees it now (none: no selection mode).
    void setViewEditState(const std::optional<AppBarEditState>& editState);

    const AppBarState& appBarState() const { return m_bar; }
    LeadingKind leadingKind() const;
    bool searching() const { return m_bar.searchState && m_bar.searchState->isSearch; }
    bool editing() const { return m_bar.editState && m_bar.editState->isEdit; }
    bool hasSearch() const { return m_bar.searchState.has_value(); }
    QString shownTitle() const;
    QStringList shownActions() const;
    bool blocksBack() const { return searching() || editing(); }

    /// The page's search hook: `fn` gets the current search state and
    /// returns the new one; actions and selection stay.
    void updateSearchState(
        const std::function<std::optional<AppBarSearchState>(const std::optional<AppBarSearchState>&)>& fn);
    /// The page's actions; an empty list brings back the view's own.
    void setActions(const QList<UiElement>& actions);
    /// Drops a leading control a page set; pages pass none.
    void setLeading(const std::optional<UiElement>& leading);

    QString floatingActionButton() const { return m_floatingActionButton; }
    void setFloatingActionButton(const QString& button);

    QStringList keywords() const { return m_keywords; }
    Q_INVOKABLE void addKeyword(const QString& keyword);
    /// A chip's delete: the first occurrence goes.
    Q_INVOKABLE void removeKeyword(const QString& keyword);
    /// Told once the strip with the current keywords is on screen.
    Q_INVOKABLE void keywordsShown();
    void setOnKeywordsUpdate(std::function<void(const QStringList&)> hook) { m_onKeywordsUpdate = std::move(hook); }

    QString searchText() const { return m_searchText; }
    /// The search field changed: the page hears the whole text.
    void setSearchText(const QString& text);
    /// The search button.
    Q_INVOKABLE void enterSearch();
    /// The back arrow of search mode.
    Q_INVOKABLE void leaveSearch();
    /// The clear button: empties the text, or leaves search when empty.
    Q_INVOKABLE void clearSearch();
    /// The close button of selection mode.
    Q_INVOKABLE void exitEdit();
    /// A back request: true when it may go ahead, else the modes end.
    Q_INVOKABLE bool requestBack();

    bool loading() const { return m_loading; }
    /// Shows the progress line while `task` runs. A failure is shown in the
    /// message dialog (titled `title` or "Tip") and gives none.
    template <typename T>
    QCoro::Task<std::optional<T>> loadingRun(std::function<QCoro::Task<T>()> task,
                                             std::optional<QString> title = std::nullopt)
    {
        QPointer<CommonScaffoldState> self(this);
        setLoading(true);
        std::exception_ptr failure;
        std::optional<T> result;
        try {
            QCoro::Task<T> running = task();
            T value = co_await std::move(running);
            result.emplace(std::move(value));
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            reportFailure(failure, title);
        if (self)
            self->setLoading(false);
        co_return result;
    }

Q_SIGNALS:
    void viewChanged();
    void barChanged();
    void searchTextChanged();
    void keywordsChanged();
    void loadingChanged();
    void floatingActionButtonChanged();

private:
    void setBar(AppBarState bar);
    void setKeywords(QStringList keywords);
    void setLoading(bool loading);
    static void reportFailure(const std::exception_ptr& failure, const std::optional<QString>& title);
    void callOnSearch(const QString& text) const;

    QString m_title;
    /// The interface language the title was last set in.
    QString m_titleLanguage;
    QStringList m_viewActions;
    AppBarState m_bar;
    QString m_searchText;
    QStringList m_keywords;
    bool m_loading = false;
    QString m_floatingActionButton;
    std::function<void(const QStringList&)> m_onKeywordsUpdate;
};

/// One place in a bar's action row: a control or a gap of `gap` pixels.
struct ActionSlot {
    std::optional<UiElement> control;
    int gap = 0;
    friend bool operator==(const ActionSlot&, const ActionSlot&) = default;
};

/// The given controls with `space` between neighbours and 8 after the last.
QList<ActionSlot> genActions(const QList<UiElement>& actions, int space = 4);

} // namespace kestivo
