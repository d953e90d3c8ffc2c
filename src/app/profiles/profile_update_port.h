#pragma once

// How a profile's subscription is downloaded again and its body stored. The
// controller's profile refresh sits on top of it (backup, fingerprint
// comparison, apply); the download itself, with its address choice and the
// checks of what came back, lives behind this interface.

#include "models/profile.h"

#include <QCoro/QCoroTask>

namespace kestivo {

class ProfileUpdatePort {
public:
    virtual ~ProfileUpdatePort() = default;

    /// Downloads the profile's subscription again (the signed-in user's
    /// current subscription address when there is one, else the profile's
    /// own address), stores the body in the profile's body file and returns
    /// the record with label, url, lastUpdateDate (now) and subscriptionInfo
    /// taken from the download; the other fields are the given ones. The old
    /// body stays as it was when the download or its checks fail; every
    /// failure passes on.
    virtual QCoro::Task<Profile> update(Profile profile) = 0;
};

} // namespace kestivo
