#pragma once

// What every skin's bottom navigation bar receives from the shell: the
// selected tab, the tabs and whether the logs tab is shown; it reports a tap
// with selected(tab). Each skin's bar derives from this type.

#include "ui/router.h"

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace kestivo {

class MobileNavBase : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY currentIndexChanged FINAL)
    Q_PROPERTY(kestivo::NavItemsModel* items READ items WRITE setItems NOTIFY itemsChanged FINAL)
    Q_PROPERTY(bool logsVisible READ logsVisible WRITE setLogsVisible NOTIFY logsVisibleChanged FINAL)

public:
    using QQuickItem::QQuickItem;

    /// Negative values count as the first tab.
    int currentIndex() const { return m_currentIndex < 0 ? 0 : m_currentIndex; }
    void setCurrentIndex(int index)
    {
        if (index == m_currentIndex)
            return;
        m_currentIndex = index;
        Q_EMIT currentIndexChanged();
    }
    NavItemsModel* items() const { return m_items; }
    void setItems(NavItemsModel* items)
    {
        if (items == m_items)
            return;
        m_items = items;
        Q_EMIT itemsChanged();
    }
    bool logsVisible() const { return m_logsVisible; }
    void setLogsVisible(bool visible)
    {
        if (visible == m_logsVisible)
            return;
        m_logsVisible = visible;
        Q_EMIT logsVisibleChanged();
    }

Q_SIGNALS:
    void currentIndexChanged();
    void itemsChanged();
    void logsVisibleChanged();
    /// A tap on tab index.
    void selected(int tab);

private:
    int m_currentIndex = 0;
    NavItemsModel* m_items = nullptr;
    bool m_logsVisible = false;
};

} // namespace kestivo
