#pragma once

// The remote configuration's update section: the latest version per
// platform, the minimum version, and which brands the entry is for.

#include "common/json.h"
#include "common/ordered_map.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace kestivo::account {

struct UpdatePlatformInfo {
    QString version;
    QString url;
    bool force = false;
    /// None when absent or blank.
    std::optional<QString> sha256;

    static UpdatePlatformInfo fromJson(const Json& item);
    QString toString() const;
};

struct UpdateRichConfig {
    OrderedMap<QString, UpdatePlatformInfo> latest;
    std::optional<QString> minVersion;
    std::optional<QString> changelog;
    /// Lower-case brand identifiers; empty means no restriction.
    QStringList onlyFor;

    static UpdateRichConfig fromJson(const Json& object);
    /// The entry of the platform this client runs on: the "linux" key, else
    /// the first key whose canonical name is linux.
    std::optional<UpdatePlatformInfo> platformInfo() const;
    bool appliesTo() const;
    bool isEmpty() const { return latest.isEmpty(); }
    bool isNotEmpty() const { return !latest.isEmpty(); }
    QString toString() const;

    static QString canonicalPlatform(const QString& name);
};

} // namespace kestivo::account
