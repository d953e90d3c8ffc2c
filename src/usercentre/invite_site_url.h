#pragma once

// The panel's public site address, the base of invite links: "app_url" of
// the panel's guest configuration, normalised. A found address is kept until
// the panel client changes; an empty one (none configured, a failure, no
// answer within 6 s) is asked for again by the next reader.

#include "common/async/owner_token.h"
#include "common/holder_container.h"
#include "common/json.h"
#include "common/reactive.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kestivo::usercentre {

class PanelSiteUrl {
public:
    /// The decoded guest configuration, once the panel client is ready.
    using Fetch = std::function<QCoro::Task<Json>()>;

    /// `clientChanges` counts new panel clients; null: the address never goes stale.
    PanelSiteUrl(Fetch fetch, std::shared_ptr<reactive::Value<quint64>> clientChanges,
                 std::chrono::milliseconds limit = std::chrono::seconds(6));
    PanelSiteUrl(const PanelSiteUrl&) = delete;
    PanelSiteUrl& operator=(const PanelSiteUrl&) = delete;

    /// The kept address, if one is kept.
    std::optional<QString> known() const { return m_known; }
    /// The kept address, else one lookup; never fails, empty when none.
    QCoro::Task<QString> lookup();

private:
    Fetch m_fetch;
    std::chrono::milliseconds m_limit;
    std::optional<QString> m_known;
    quint64 m_generation = 0;
    reactive::Subscription m_watch;
    OwnerToken m_owner;
};

/// "app_url" of a guest configuration answer, normalised; empty without one.
QString siteUrlOfGuestConfig(const Json& answer);

extern const Provider<PanelSiteUrl> panelSiteUrlProvider;

} // namespace kestivo::usercentre
