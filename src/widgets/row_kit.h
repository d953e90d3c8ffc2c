#pragma once

// The settings-row kit of the active skin as QML sees it: a row, header,
// group or toggle component when the skin has a kit, empty for the default
// look.

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace kestivo {

class RowKit : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool hasKit READ hasKit NOTIFY changed FINAL)
    Q_PROPERTY(QUrl row READ row NOTIFY changed FINAL)
    Q_PROPERTY(QUrl header READ header NOTIFY changed FINAL)
    Q_PROPERTY(QUrl group READ group NOTIFY changed FINAL)
    Q_PROPERTY(QUrl toggle READ toggle NOTIFY changed FINAL)

public:
    static RowKit* create(QQmlEngine*, QJSEngine*);

    bool hasKit() const;
    QUrl row() const;
    QUrl header() const;
    QUrl group() const;
    QUrl toggle() const;

Q_SIGNALS:
    void changed();

private:
    RowKit();
};

} // namespace kestivo
