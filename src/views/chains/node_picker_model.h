#pragma once

// The node picker of one slot (entry or exit) of the current chain: the
// user's own nodes ("My Nodes") above the subscription's node names
// ("Provider Nodes"), each section with its empty state. The list is one
// model with fixed row heights, so that a long provider list makes
// delegates only for the rows in view. A node the other slot holds cannot
// be picked; a provider node named like an own node cannot either (a chain
// naming it reaches the own node). The own nodes the core lists beside the
// provider's show once, under "My Nodes".

#include "views/chains/add_node_sheet_model.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace kestivo {

class ProxyChainNotifier;

class NodePickerModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the chain page")
    Q_PROPERTY(bool isEntry READ isEntry CONSTANT FINAL)
    Q_PROPERTY(QString title READ title CONSTANT FINAL)
    /// The add-node sheet while it is open above the picker; null otherwise.
    Q_PROPERTY(kestivo::AddNodeSheetModel* addNode READ addNode NOTIFY addNodeChanged FINAL)

public:
    enum Kind { MyHeader, CustomNode, CustomEmpty, ProviderHeader, ProviderNode, ProviderEmpty };
    Q_ENUM(Kind)
    enum Roles { KindRole = Qt::UserRole + 1, NameRole, SubtitleRole, DisabledRole };

    struct Row {
        Kind kind;
        QString name;
        QString subtitle;
        bool disabled = false;
        bool operator==(const Row&) const = default;
    };

    NodePickerModel(ProxyChainNotifier* notifier, bool isEntry, QObject* parent = nullptr);
    ~NodePickerModel() override;

    bool isEntry() const { return m_isEntry; }
    QString title() const;
    AddNodeSheetModel* addNode() const { return m_addNode; }
    const QList<Row>& rows() const { return m_rows; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    /// Sets the slot and answers true (the sheet closes), or refuses the
    /// other slot's node with a toast and answers false.
    Q_INVOKABLE bool pick(const QString& name);
    Q_INVOKABLE void removeNode(const QString& name);
    Q_INVOKABLE void renameNode(const QString& oldName, const QString& newName);
    Q_INVOKABLE void openAddNode();
    Q_INVOKABLE void closeAddNode();

Q_SIGNALS:
    void addNodeChanged();
    /// The picked node is set: the sheet closes.
    void closeRequested();

private:
    void rebuild();

    QPointer<ProxyChainNotifier> m_notifier;
    bool m_isEntry;
    QString m_other;
    QList<Row> m_rows;
    QPointer<AddNodeSheetModel> m_addNode;
};

} // namespace kestivo
