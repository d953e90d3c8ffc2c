#pragma once

// A profile's subscription downloaded again: from the signed-in account's
// current subscription address when the panel gives one (so the profile
// follows it), else from the profile's own address, with the downloader's
// fallback routes, and stored through the body gate.

#include "app/profiles/profile_update_port.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace kestivo {

class SubscriptionProfileUpdate : public ProfileUpdatePort {
public:
    struct Services {
        /// The body file of a profile id; throws for an id that is not plain.
        std::function<QString(const QString& id)> profilePath;
        /// The account's subscription address as the panel gives it now;
        /// empty for none. A failure keeps the profile's own address.
        std::function<QCoro::Task<QString>()> panelSubscribeUrl;
        /// The built-in fallback proxy; none when there is none.
        std::function<QCoro::Task<std::optional<QString>>()> fallbackProxyUrl;
        /// Empty: the wall clock.
        std::function<DateTime()> now;
    };

    /// Services left empty take the panel client and the built-in proxy.
    explicit SubscriptionProfileUpdate(Services services);

    QCoro::Task<Profile> update(Profile profile) override;

private:
    QCoro::Task<QString> chooseAddress(QString own);

    Services m_services;
};

} // namespace kestivo
