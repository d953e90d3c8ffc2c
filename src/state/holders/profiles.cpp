/*
 * Edits the profile list by copying it, changing the copy and writing the whole list back through
 * setValue.
 */
#include "state/holders/profiles.h"

#include "common/utils.h"

namespace kestivo {

// An absent label stands for the id, so the id is what gets compared; without a clash the absence
// itself is returned. The profile's own entry is skipped, so storing a profile again does not
// clash with itself.
std::optional<QString> Profiles::uniqueLabel(const std::optional<QString>& label, const QString& id) const
{
    std::optional<QString> candidate = label;
    // Each round either returns or moves to a label with a higher number, and
    // only as many labels as profiles can clash.
    for (;;) {
        const QString wanted = candidate.value_or(id);
        const bool taken = std::any_of(state().begin(), state().end(),
                                       [&](const Profile& p) { return p.label == wanted && p.id != id; });
        if (!taken)
            return candidate;
        candidate = utils().getOverwriteLabel(wanted);
    }
}

void Profiles::setProfile(const Profile& profile)
{
    QList<Profile> profiles = state();
    Profile stored = profile.copyWith([&](Profile& p) { p.label = uniqueLabel(profile.label, profile.id); });
    const auto it
        = std::find_if(profiles.begin(), profiles.end(), [&](const Profile& p) { return p.id == profile.id; });
    // Replacing in place keeps the profile's position in the list; a new id goes to the end.
    if (it == profiles.end())
        profiles.append(stored);
    else
        *it = stored;
    setValue(profiles);
}

void Profiles::deleteProfileById(const QString& id)
{
    QList<Profile> profiles = state();
    profiles.removeIf([&](const Profile& p) { return p.id == id; });
    setValue(profiles);
}

void Profiles::updateProfile(const QString& id, const std::function<Profile(const Profile&)>& fn)
{
    QList<Profile> profiles = state();
    const auto it = std::find_if(profiles.begin(), profiles.end(), [&](const Profile& p) { return p.id == id; });
    if (it != profiles.end())
        *it = fn(*it);
    // For an unknown id this writes back an equal list.
    setValue(profiles);
}

} // namespace kestivo
