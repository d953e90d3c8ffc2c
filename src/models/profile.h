#pragma once

// A subscription imported into the client: where it comes from, what the user
// chose in it, the figures its provider reported and its rule override. The
// body (the subscription's own configuration) is a file of its own, named by
// the id, never part of the record.

#include "common/date_time.h"
#include "common/record.h"
#include "common/security/protected_url_codec.h"
#include "enum/enums.h"
#include "models/proxy_group.h"

#include <QList>
#include <QString>

#include <chrono>
#include <exception>
#include <optional>

namespace kestivo {

/// Traffic and expiry figures a provider reports. 0 means not reported.
struct SubscriptionInfo {
    qint64 upload = 0;
    qint64 download = 0;
    qint64 total = 0;
    /// Seconds since the Unix epoch.
    qint64 expire = 0;
    KESTIVO_RECORD(SubscriptionInfo, KESTIVO_FIELD(upload), KESTIVO_FIELD(download), KESTIVO_FIELD(total),
                   KESTIVO_FIELD(expire))

    /// Reads "upload=0; download=2048; total=10737418240; expire=0". Keys are
    /// exact and case-sensitive, a later key replaces an earlier one, and
    /// anything unreadable counts as 0. Never fails.
    static SubscriptionInfo formHString(const QString& text);
    /// Whether the figures say anything: an allowance or an expiry.
    bool isNotEmpty() const { return total > 0 || expire != 0; }
};

/// The "subscription-info" member of one of the core's providers ("Upload",
/// "Download", "Total", "Expire"); none for none. Unreadable values are 0.
std::optional<SubscriptionInfo> subscriptionInfoFormCore(const std::optional<Json>& map);

struct OverrideRule {
    OverrideRuleType type = OverrideRuleType::added;
    QList<Rule> overrideRules;
    QList<Rule> addedRules;
    KESTIVO_RECORD(OverrideRule, KESTIVO_FIELD(type), KESTIVO_FIELD(overrideRules), KESTIVO_FIELD(addedRules))

    /// The active list: overrideRules for override, addedRules for added.
    const QList<Rule>& rules() const { return type == OverrideRuleType::override ? overrideRules : addedRules; }
    /// A copy whose active list is change(active list); the other list and the
    /// type stay as they are.
    template <typename Change> [[nodiscard]] OverrideRule updateRules(Change&& change) const
    {
        return copyWith([&](OverrideRule& r) {
            auto& active = r.type == OverrideRuleType::override ? r.overrideRules : r.addedRules;
            active = change(std::as_const(active));
        });
    }
};

struct OverrideData {
    bool enable = false;
    OverrideRule rule;
    KESTIVO_RECORD(OverrideData, KESTIVO_FIELD(enable), KESTIVO_FIELD(rule))

    /// The rule texts the override puts into the configuration: none while
    /// it is off, else the values of the active list in order.
    QStringList runningRule() const;
};

struct Profile {
    QString id;
    std::optional<QString> label;
    std::optional<QString> currentGroupName;
    /// Source address; empty for a profile without one. It carries the
    /// subscription token: stored protected per user.
    QString url;
    std::optional<DateTime> lastUpdateDate;
    std::chrono::microseconds autoUpdateDuration = defaultAutoUpdateDuration;
    std::optional<SubscriptionInfo> subscriptionInfo;
    bool autoUpdate = true;
    OrderedMap<QString, QString> selectedMap;
    OrderedSet<QString> unfoldSet;
    OverrideData overrideData;
    KESTIVO_RECORD(Profile, KESTIVO_REQUIRED(id), KESTIVO_FIELD(label), KESTIVO_FIELD(currentGroupName),
                   KESTIVO_FIELD_CODEC(url, "url", ProtectedUrlCodec), KESTIVO_FIELD(lastUpdateDate),
                   KESTIVO_REQUIRED(autoUpdateDuration), KESTIVO_FIELD(subscriptionInfo), KESTIVO_FIELD(autoUpdate),
                   KESTIVO_FIELD(selectedMap), KESTIVO_FIELD(unfoldSet), KESTIVO_FIELD(overrideData))

    static constexpr std::chrono::microseconds defaultAutoUpdateDuration = std::chrono::hours(6);
    /// Nothing marks a stored profile as updating; the refresh in progress is
    /// tracked by its caller.
    static constexpr bool isUpdating = false;

    /// A new profile for the address, with the creation time in epoch
    /// milliseconds as its id. The id is raised past every id this process
    /// has handed out and every id of existing, so that two profiles made in
    /// the same millisecond never share a body file.
    static Profile normal(const QString& url, const QList<Profile>& existing = {});
};

/// The first profile with the id; none for no id or no such profile.
std::optional<Profile> getProfile(const QList<Profile>& profiles, const std::optional<QString>& id);

/// State of the profile override editor.
struct ProfileOverrideStateModel {
    std::optional<ClashConfigSnippet> snippet;
    OrderedSet<QString> selectedRules;
    std::optional<OverrideData> overrideData;
    KESTIVO_VALUE_RECORD(ProfileOverrideStateModel, KESTIVO_FIELD(snippet), KESTIVO_FIELD(selectedRules),
                         KESTIVO_FIELD(overrideData))
};

/// Raised when a prepared configuration holds no real node.
class ProfileHasNoNodes : public std::exception {
public:
    const char* what() const noexcept override { return "ProfileHasNoNodes"; }
    QString toString() const { return QStringLiteral("ProfileHasNoNodes"); }
};

} // namespace kestivo
