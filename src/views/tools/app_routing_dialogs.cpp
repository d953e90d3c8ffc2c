/*
 * Supplies the localized texts and choices for two dialogs, one asking for a process name and one
 * for an outbound. OutboundPickerModel keeps its own groups and nodes, fixed at construction, so
 * an open picker does not follow later changes.
 */
#include "views/tools/app_routing_dialogs.h"

#include "l10n/app_localizations.h"

namespace kestivo {

QString ProcessNameDialogModel::title() const
{
    return appLocalizations().text(QStringLiteral("appRoutingAddProcess"));
}

QString ProcessNameDialogModel::explanation() const
{
    return appLocalizations().text(QStringLiteral("appRoutingProcessHint"));
}

OutboundPickerModel::OutboundPickerModel(QStringList groups, QList<Proxy> nodes, QObject* parent)
    : QObject(parent)
    , m_groups(std::move(groups))
    , m_nodes(std::move(nodes))
{ }

QString OutboundPickerModel::groupsCaption() const
{
    return appLocalizations().text(QStringLiteral("proxyGroup"));
}

QString OutboundPickerModel::nodesCaption() const
{
    return appLocalizations().text(QStringLiteral("appRoutingNodes"));
}

// Reduces each node to the name and type the picker needs, in the given order.
QVariantList OutboundPickerModel::nodes() const
{
    QVariantList list;
    for (const Proxy& node : m_nodes)
        list.append(QVariantMap { { QStringLiteral("name"), node.name }, { QStringLiteral("type"), node.type } });
    return list;
}

} // namespace kestivo
