#pragma once

// A list's remembered item extents for QML delegates: `extent(key, measure)`
// answers the stored extent of the key or runs `measure` once and keeps it;
// the tag's map holds at most `count` entries.

#include "widgets/list_memory.h"

#include <QJSValue>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kestivo {

class ItemExtents : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString tag READ tag WRITE setTag NOTIFY changed FINAL)
    Q_PROPERTY(int count READ count WRITE setCount NOTIFY changed FINAL)

public:
    explicit ItemExtents(QObject* parent = nullptr);

    QString tag() const { return m_tagName; }
    void setTag(const QString& tag);
    int count() const { return m_count; }
    void setCount(int count);

    Q_INVOKABLE double extent(const QString& key, QJSValue measure);

Q_SIGNALS:
    void changed();

private:
    ListMemory m_memory;
    QString m_tagName;
    CacheTag m_tag = CacheTag::rules;
    int m_count = 0;
};

} // namespace kestivo
