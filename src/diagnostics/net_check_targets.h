#pragma once

// What the network check tests: the host offered in its field and the three
// connectivity-check addresses it fetches. The build may replace the public
// defaults (the build value NET_CHECK_TARGETS).

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace kestivo {

struct NetCheckTargets {
    /// The field's first text and its hint.
    QString defaultHost;
    /// Fetched in this order, once per pass.
    QList<QUrl> probes;

    static constexpr int kProbeCount = 3;
    /// The build value: a JSON object {"host": "…", "probes": ["https://…", …]}
    /// with exactly three http(s) addresses.
    static constexpr const char* kBuildValueKey = "NET_CHECK_TARGETS";

    /// A public search site and three public connectivity checks.
    static NetCheckTargets defaults();
    /// The targets a value of that key names. An absent or blank value gives
    /// the defaults; a value of another shape (a host with a path or a space
    /// in it, an address that is not http(s) with a host, not three of them)
    /// gives none and its reason in `error`.
    static std::optional<NetCheckTargets> fromSetting(const QString& text, QString* error = nullptr);
    /// From the build values; a refused value is logged and the defaults
    /// stay.
    static NetCheckTargets fromBuildValues();
};

} // namespace kestivo
