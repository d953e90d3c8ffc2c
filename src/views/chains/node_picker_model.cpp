/*
 * Turns the notifier's own nodes and subscription names into one flat row list for an entry or
 * exit slot, and turns the user's choices into notifier operations. A data or name change runs
 * rebuild, which recomputes the rows and the other slot's node; pick then checks against that same
 * node. Operations are started as detached tasks, so their effect comes back through the
 * notifier's signals and not through a return value. The add-node sheet is a child object that
 * reports back through closeRequested.
 */
#include "views/chains/node_picker_model.h"

#include "chains/proxy_chain_notifier.h"
#include "common/async/detached_task.h"
#include "l10n/localization.h"
#include "ui/zuvi_toast.h"
#include "views/chains/add_node_sheet_model.h"

#include <QSet>

namespace kestivo {

namespace {

// Strings give their plain text, a missing or null value gives an empty string, and other values
// give their JSON text: the number 443 becomes "443". Testing for a string first keeps dump from
// adding quotes to names.
QString textOf(const Json& node, const char* key)
{
    if (!node.is_object())
        return {};
    const auto it = node.find(key);
    if (it == node.end())
        return {};
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    if (it->is_null())
        return {};
    return QString::fromStdString(it->dump());
}

} // namespace

NodePickerModel::NodePickerModel(ProxyChainNotifier* notifier, bool isEntry, QObject* parent)
    : QAbstractListModel(parent)
    , m_notifier(notifier)
    , m_isEntry(isEntry)
{
    if (notifier) {
        connect(notifier, &ProxyChainNotifier::dataChanged, this, &NodePickerModel::rebuild);
        connect(notifier, &ProxyChainNotifier::namesChanged, this, &NodePickerModel::rebuild);
    }
    // The first fill is made by hand, since the signals only report later changes. Without a
    // notifier the list stays empty, with no headers.
    rebuild();
}

NodePickerModel::~NodePickerModel() = default;

QString NodePickerModel::title() const
{
    return Localization::instance().t(m_isEntry ? QStringLiteral("selectEntryNode") : QStringLiteral("selectExitNode"));
}

void NodePickerModel::rebuild()
{
    QList<Row> rows;
    QStringList custom;
    QStringList provider;
    m_other.clear();
    if (m_notifier) {
        const ProxyChainData& data = m_notifier->data();
        // An entry picker blocks the chain's exit, and an exit picker its entry. An unset slot
        // becomes an empty string, so the comparisons test for empty first; otherwise a node
        // without a name would count as taken.
        m_other = (m_isEntry ? data.exit() : data.entry()).value_or(QString());
        rows.append({ MyHeader, {}, {}, false });
        QSet<QString> own;
        for (const Json& node : data.nodes()) {
            const QString name = textOf(node, "name");
            own.insert(name);
            rows.append({ CustomNode, name,
                          textOf(node, "type").toUpper() + QStringLiteral(" · ") + textOf(node, "server"),
                          !m_other.isEmpty() && name == m_other });
        }
        if (data.nodes().empty())
            rows.append({ CustomEmpty, {}, {}, false });
        rows.append({ ProviderHeader, {}, {}, false });
        const QStringList names = m_notifier->subscriptionNames();
        for (const QString& name : names)
            rows.append({ ProviderNode, name, {}, (!m_other.isEmpty() && name == m_other) || own.contains(name) });
        if (names.isEmpty())
            rows.append({ ProviderEmpty, {}, {}, false });
    }
    // Equal rows skip the reset, which would make the view drop its delegates and position.
    // m_other is already up to date here, so pick works with the new value even when no row
    // changed.
    if (rows == m_rows)
        return;
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int NodePickerModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant NodePickerModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows.at(index.row());
    switch (role) {
    case KindRole:
        return int(row.kind);
    case NameRole:
    case Qt::DisplayRole:
        return row.name;
    case SubtitleRole:
        return row.subtitle;
    case DisabledRole:
        return row.disabled;
    default:
        return {};
    }
}

QHash<int, QByteArray> NodePickerModel::roleNames() const
{
    return { { KindRole, "kind" }, { NameRole, "name" }, { SubtitleRole, "subtitle" }, { DisabledRole, "disabled" } };
}

bool NodePickerModel::pick(const QString& name)
{
    if (!m_notifier)
        return false;
    if (!m_other.isEmpty() && name == m_other) {
        ZuviToast::error(Localization::instance().t(QStringLiteral("entryExitSameNode")));
        return false;
    }
    if (m_isEntry)
        detachTask(m_notifier->setEntry(name));
    else
        detachTask(m_notifier->setExit(name));
    // The page answers by closing the picker, which frees this object with deleteLater, so the
    // return still runs on a live object. True means the change was started, not that it was
    // stored.
    Q_EMIT closeRequested();
    return true;
}

void NodePickerModel::removeNode(const QString& name)
{
    if (m_notifier)
        detachTask(m_notifier->removeNode(name));
}

void NodePickerModel::renameNode(const QString& oldName, const QString& newName)
{
    if (!m_notifier)
        return;
    // Pointer and names are parameters taken by value, so they live in the coroutine's frame until
    // it ends; captures would die with the lambda. The QPointer turns null if the notifier is gone
    // before the body runs.
    auto run = [](QPointer<ProxyChainNotifier> notifier, QString from, QString to) -> QCoro::Task<> {
        if (notifier)
            co_await notifier->renameNode(from, to);
    };
    detachTask(run(m_notifier, oldName, newName));
}

void NodePickerModel::openAddNode()
{
    if (m_addNode)
        return;
    m_addNode = new AddNodeSheetModel(m_notifier, this);
    connect(m_addNode, &AddNodeSheetModel::closeRequested, this, &NodePickerModel::closeAddNode);
    Q_EMIT addNodeChanged();
}

void NodePickerModel::closeAddNode()
{
    if (!m_addNode)
        return;
    // The sheet is told first, so a running add shows no toast. The pointer is cleared before the
    // signal, so that listeners read null. Deletion is deferred because the sheet's own
    // closeRequested may have led here.
    AddNodeSheetModel* sheet = m_addNode;
    sheet->dismissed();
    m_addNode = nullptr;
    Q_EMIT addNodeChanged();
    sheet->deleteLater();
}

} // namespace kestivo
