#pragma once

// The warning strip that says a chain the user set up carries no traffic,
// and why: a missing entry or exit, or an exit that only lives inside a
// provider's node set. On the home it is tappable and opens the chain page;
// on the chain page it is not. It takes no room while there is no issue.

#include "chains/proxy_chain_notifier.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestivo {

class ProxyChainIssueBannerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool tappable READ tappable WRITE setTappable NOTIFY changed FINAL)
    Q_PROPERTY(bool shown READ shown NOTIFY changed FINAL)
    Q_PROPERTY(QString message READ message NOTIFY changed FINAL)

public:
    /// Follows the application's notifier (none: never shown).
    explicit ProxyChainIssueBannerModel(QObject* parent = nullptr);
    ProxyChainIssueBannerModel(ProxyChainNotifier* notifier, bool tappable, QObject* parent = nullptr);

    /// The lines of the message, joined by line feeds.
    static QString messageOf(const ProxyChainIssue& issue, bool tappable);

    bool tappable() const { return m_tappable; }
    void setTappable(bool tappable);
    bool shown() const { return m_notifier && m_notifier->issue().has_value(); }
    QString message() const;

    /// A tap: the chain page opens above what is shown, when tappable.
    Q_INVOKABLE void open();

Q_SIGNALS:
    void changed();

private:
    void follow(ProxyChainNotifier* notifier);

    QPointer<ProxyChainNotifier> m_notifier;
    bool m_tappable = false;
};

} // namespace kestivo
