#pragma once

// The plain form of a profile refresh: one direct GET of the subscription,
// the body kept only when it holds at least one real node, then written
// encrypted over the old body in one atomic replace. Anything that goes
// wrong before that replace leaves the old body as it was.

#include "app/profiles/profile_update_port.h"
#include "common/required.h"

#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace kestivo {

/// A download that came back without a usable subscription body.
class SubscriptionDownloadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class DirectProfileUpdate : public ProfileUpdatePort {
public:
    static constexpr qint64 kMaxBodyBytes = 32 * 1024 * 1024;

    struct Services {
        /// The body file of a profile id; throws for an id that is not plain.
        Required<QString(const QString& id)> profilePath;
        // optional: the profile's own address when empty (no signed-in user to ask)
        std::function<std::optional<QString>()> subscribeUrl = {};
        // optional: the wall clock when empty (tests fix the time)
        std::function<DateTime()> now = {};
        std::chrono::milliseconds timeout { 30000 };
    };

    explicit DirectProfileUpdate(Services services);

    QCoro::Task<Profile> update(Profile profile) override;

private:
    QString sourceOf(const Profile& profile) const;

    Services m_services;
};

} // namespace kestivo
