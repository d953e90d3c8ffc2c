#pragma once

// The subscription imports as the state holders publish them: the one import
// notifier of the application, whether the account's subscription can be
// used at all, which of its three reasons a node list without groups gives,
// and the retry those views offer after a failed import.

#include "account/models/domain_subscription.h"
#include "app/import/import_state.h"
#include "app/import/profile_import_notifier.h"
#include "common/enum_traits.h"
#include "common/holder_container.h"
#include "common/reactive.h"
#include "models/profile.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace kestivo {

/// The application's import notifier. It starts without its service;
/// start-up attaches the service (ProfileImportNotifier::attachService).
extern const Provider<ProfileImportNotifier> profileImportProvider;

/// Why a list of proxy groups is empty: an import runs, the last import
/// failed, or there is nothing to show.
KESTIVO_ENUM(NodeEmptyStatus, loading, loadFailed, empty)

/// An empty list of groups is the failure only when the last import failed
/// for a subscription that could be used; a subscription without plan,
/// expired or used up has nothing to load.
NodeEmptyStatus nodeEmptyStatus(const ImportState& import, bool subscriptionUnusable);

/// The account's subscription gives nothing to connect with: no plan, past
/// its end (the later of the panel's and the profile header's dates, on the
/// panel's clock), or all of its traffic used. Without a subscription record
/// nothing is known, so it is not unusable; a total of 0 is unlimited.
bool isSubscriptionUnusable(const std::optional<account::DomainSubscription>& subscription,
                            const std::optional<SubscriptionInfo>& profileInfo);

/// isSubscriptionUnusable over the account's record and the current
/// profile's header, following both.
std::shared_ptr<reactive::Value<bool>> watchSubscriptionUnusable(HolderContainer& holders);

/// The Retry of the views that show a failed import: the account's
/// subscription address imported afresh; without one, the last address
/// imported again; without that, the session reads the subscription from the
/// panel again (which imports what it finds).
QCoro::Task<> retryNodeImport(HolderContainer& holders);

} // namespace kestivo
