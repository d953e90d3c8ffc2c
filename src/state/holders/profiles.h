#pragma once

// The profile list of the configuration. A profile changes only by storing a
// whole new record; labels stay unique among the profiles.

#include "state/holders/app_config_notifier.h"

namespace kestivo {

class Profiles : public ConfigField<QList<Profile>> {
public:
    Profiles(AppConfigNotifier& whole, QList<Profile> Config::*member)
        : ConfigField(whole, member)
    { }

    void setValue(const QList<Profile>& profiles) { setField(profiles); }
    /// Replaces the profile with the same id in place, or appends it; the
    /// stored copy carries a label no other profile has.
    void setProfile(const Profile& profile);
    void deleteProfileById(const QString& id);
    /// Replaces the first profile with the id by fn of it; an unknown id
    /// changes nothing.
    void updateProfile(const QString& id, const std::function<Profile(const Profile&)>& fn);

private:
    std::optional<QString> uniqueLabel(const std::optional<QString>& label, const QString& id) const;
};

inline const auto profilesProvider = configFieldProvider<Profiles>("profilesProvider", &Config::profiles);

} // namespace kestivo
