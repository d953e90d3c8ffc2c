#pragma once

// A profile's subscription downloaded again: from the signed-in account's
// current subscription address when the panel gives one (so the profile
// follows it), else from the profile's own address, with the downloader's
// fallback routes, and stored through the body gate.

#include "app/profiles/profile_update_port.h"
#include "common/required.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace kestivo {

class SubscriptionProfileUpdate : public ProfileUpdatePort {
public:
    struct Services {
        /// The body file of a profile id; throws for an id that is not plain.
        Required<QString(const QString& id)> profilePath;
        /// The account's subscription address as the panel gives it now;
        /// empty for none. A failure keeps the profile's own address.
        Required<QCoro::Task<QString>()> panelSubscribeUrl;
        // optional: the process's built-in fallback proxy when empty (the controller has no other to give)
        std::function<QCoro::Task<std::optional<QString>>()> fallbackProxyUrl = {};
        Required<DateTime()> now;
    };

    explicit SubscriptionProfileUpdate(Services services);

    QCoro::Task<Profile> update(Profile profile) override;

private:
    QCoro::Task<QString> chooseAddress(QString own);

    Services m_services;
};

} // namespace kestivo
