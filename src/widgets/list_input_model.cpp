/*
 * Turns edits into proposed lists: operations change a copy of the entries and emit
 * changeRequested, leaving m_items alone until setItems is called. Moving and removing report at
 * once; adding and editing start a detached coroutine that opens the add dialog and reports once
 * it is answered.
 */
#include "widgets/list_input_model.h"

#include "common/async/detached_task.h"
#include "l10n/app_localizations.h"
#include "widgets/input_dialogs.h"

#include <QPointer>

#include <algorithm>

namespace kestivo {

namespace {

// Arguments are taken by value because the coroutine outlives the call that starts it; the
// QPointer turns null if the model is destroyed while the dialog is open.
QCoro::Task<> askEntry(QPointer<ListInputModel> model, QString title, QStringList items, std::optional<QString> editing)
{
    const auto& l10n = appLocalizations();
    const TextValidator unique
        = [items, editing](const QString& candidate) { return ListInputModel::uniqueness(items, candidate, editing); };
    const std::optional<QString> answer
        = co_await showAddDialog(std::move(title), l10n.text(msg::value), editing.value_or(QString()), unique);
    if (!answer || !model)
        co_return;
    // Applied to the list the page had when the dialog opened.
    QStringList next = items;
    if (editing) {
        const qsizetype at = next.indexOf(*editing);
        // Only the first match is replaced; if the entry is absent, the list is reported
        // unchanged.
        if (at >= 0)
            next[at] = *answer;
    } else {
        next.append(*answer);
    }
    Q_EMIT model->changeRequested(next);
}

} // namespace

void ListInputModel::setTitle(const QString& title)
{
    if (title == m_title)
        return;
    m_title = title;
    Q_EMIT titleChanged();
}

void ListInputModel::setItems(const QStringList& items)
{
    if (items == m_items)
        return;
    m_items = items;
    Q_EMIT itemsChanged();
}

void ListInputModel::reorder(int from, int to)
{
    if (from < 0 || from >= m_items.size())
        return;
    QStringList next = m_items;
    const QString entry = next.takeAt(from);
    // The bound is the size after removal: in [a, b, c], moving 0 to 2 leaves [b, c] and gives [b,
    // c, a].
    next.insert(std::clamp<qsizetype>(to, 0, next.size()), entry);
    Q_EMIT changeRequested(next);
}

void ListInputModel::remove(const QString& entry)
{
    QStringList next = m_items;
    next.removeOne(entry);
    Q_EMIT changeRequested(next);
}

void ListInputModel::add()
{
    ask(std::nullopt);
}

void ListInputModel::edit(const QString& entry)
{
    ask(entry);
}

void ListInputModel::ask(std::optional<QString> editing)
{
    detachTask(askEntry(this, m_title, m_items, std::move(editing)));
}

std::optional<QString> ListInputModel::uniqueness(const QStringList& items, const QString& candidate,
                                                  const std::optional<QString>& editing)
{
    // Editing a in [a, b] accepts a or c but refuses b; when adding, the empty optional equals no
    // candidate.
    if (!items.contains(candidate) || candidate == editing)
        return std::nullopt;
    const auto& l10n = appLocalizations();
    return l10n.existsTip(l10n.text(msg::value));
}

} // namespace kestivo
