#pragma once

// Keeps a growing list at its end while the user leaves it there: notes
// where each user scroll ends (per list tag), and on new data takes the list
// to its end in 200 ms unless the user scrolled away. Equal data never
// scrolls.

#include "widgets/list_memory.h"

#include <QObject>
#include <QPointer>
#include <QPropertyAnimation>
#include <QQuickItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kestivo {

class ScrollToEndBox : public QObject {
    Q_OBJECT
    QML_ELEMENT
    /// The list (a Flickable or ListView).
    Q_PROPERTY(QQuickItem* target READ target WRITE setTarget NOTIFY targetChanged FINAL)
    Q_PROPERTY(QString tag READ tag WRITE setTag NOTIFY tagChanged FINAL)
    /// The items the list shows, compared in order.
    Q_PROPERTY(QVariantList dataSource READ dataSource WRITE setDataSource NOTIFY dataSourceChanged FINAL)

public:
    explicit ScrollToEndBox(QObject* parent = nullptr);
    /// Tests hand their own stores.
    ScrollToEndBox(ListMemory memory, QObject* parent);

    QQuickItem* target() const { return m_target; }
    void setTarget(QQuickItem* target);
    QString tag() const { return m_tagName; }
    void setTag(const QString& tag);
    QVariantList dataSource() const { return m_data; }
    void setDataSource(const QVariantList& data);

Q_SIGNALS:
    void targetChanged();
    void tagChanged();
    void dataSourceChanged();

private Q_SLOTS:
    void noteUserScroll();

private:
    void followIfLeftAtEnd();
    double maxExtent() const;

    ListMemory m_memory;
    QPointer<QQuickItem> m_target;
    QString m_tagName;
    CacheTag m_tag = CacheTag::rules;
    QVariantList m_data;
    QPropertyAnimation m_animation;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace kestivo
