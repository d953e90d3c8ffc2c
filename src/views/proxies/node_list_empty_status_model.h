#pragma once

// What a node list without groups says: an import running (a spinner), the
// last import failed for a subscription that could be used (a Retry), or
// simply nothing to show. It follows the subscription imports and the
// account's subscription as they change.

#include "app/import/import_state.h"
#include "common/reactive.h"
#include "common/required.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <vector>

namespace kestivo {

class HolderContainer;

class NodeListEmptyStatusModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the page that shows a node list")
    /// "loading", "loadFailed" or "empty".
    Q_PROPERTY(QString status READ status NOTIFY changed FINAL)

public:
    struct Deps {
        std::shared_ptr<reactive::Value<ImportState>> importState;
        /// The account's subscription gives nothing to load.
        std::shared_ptr<reactive::Value<bool>> unusable;
        /// Runs the import again; the import state shows its progress.
        Required<void()> retry;
    };

    NodeListEmptyStatusModel(Deps deps, QObject* parent = nullptr);

    QString status() const;
    Q_INVOKABLE void retry();

Q_SIGNALS:
    void changed();

private:
    Deps m_deps;
    std::shared_ptr<reactive::Value<QString>> m_status;
    reactive::Subscription m_watch;
};

/// The placeholder over the application's imports and account: the holders'
/// import notifier, the unusable verdict and the node-list Retry.
NodeListEmptyStatusModel* makeNodeListEmptyStatus(HolderContainer& holders, QObject* parent = nullptr);

} // namespace kestivo
