#pragma once

// The two questions of the per-application routing page: the process name
// of a program, and the outbound its traffic takes.

#include "models/group.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kestivo {

class ProcessNameDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the per-application routing page")
    Q_PROPERTY(QString title READ title CONSTANT FINAL)
    Q_PROPERTY(QString explanation READ explanation CONSTANT FINAL)

public:
    using QObject::QObject;
    QString title() const;
    QString explanation() const;
};

class OutboundPickerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the per-application routing page")
    Q_PROPERTY(QString groupsCaption READ groupsCaption CONSTANT FINAL)
    Q_PROPERTY(QString nodesCaption READ nodesCaption CONSTANT FINAL)
    // String lists are declared as QList<QString>, the same type: QML tooling
    // matches that spelling, not QStringList, with list<string>.
    Q_PROPERTY(QList<QString> groups READ groups CONSTANT FINAL)
    /// [{name, type}]
    Q_PROPERTY(QVariantList nodes READ nodes CONSTANT FINAL)

public:
    OutboundPickerModel(QStringList groups, QList<Proxy> nodes, QObject* parent = nullptr);
    QString groupsCaption() const;
    QString nodesCaption() const;
    QStringList groups() const { return m_groups; }
    QVariantList nodes() const;

private:
    QStringList m_groups;
    QList<Proxy> m_nodes;
};

} // namespace kestivo
