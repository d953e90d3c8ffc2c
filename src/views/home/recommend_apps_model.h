#pragma once

// The row of apps the provider recommends on the account home, read from the
// remote configuration again whenever panel initialisation completes. A tap
// opens an app's download address in the browser, http(s) only; a failure
// shows nothing.

#include "common/reactive.h"
#include "common/required.h"

#include <QObject>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace kestivo {

namespace account {
struct RecommendApp;
}

struct RecommendAppsDeps {
    /// Panel initialisation done (the configuration and its list are read).
    std::shared_ptr<reactive::Value<bool>> initialized;
    Required<QList<account::RecommendApp>()> apps;
    /// Opens an address in the external browser.
    // optional: the system's browser when empty (tests record the addresses)
    std::function<bool(const QUrl&)> opener = {};
};

class RecommendAppsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the account home")
    /// One map an app: name, logo, url, initial and the avatar's fill and ink
    /// for the light and the dark theme.
    Q_PROPERTY(QVariantList apps READ apps NOTIFY changed FINAL)

public:
    explicit RecommendAppsModel(RecommendAppsDeps deps, QObject* parent = nullptr);

    QVariantList apps() const { return m_apps; }
    Q_INVOKABLE void open(const QString& address);

Q_SIGNALS:
    void changed();

private:
    void reload();

    RecommendAppsDeps m_deps;
    reactive::Subscription m_watch;
    QVariantList m_apps;
};

} // namespace kestivo
