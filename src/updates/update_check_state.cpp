/*
 * Derives a new UpdateCheckState from an existing one without altering it; the overload with a
 * function lets it fill an empty Change and passes that on.
 */
#include "updates/update_check_state.h"

namespace kestivo {

QString failureText(UpdateCheckFailure failure)
{
    return enumText(failure);
}

UpdateCheckState UpdateCheckState::copyWith(const Change& change) const
{
    UpdateCheckState next = *this;
    if (change.isChecking)
        next.isChecking = *change.isChecking;
    if (change.hasUpdate)
        next.hasUpdate = *change.hasUpdate;
    // The outer optional says whether the field is changed, the inner one is the new value: a set
    // outer with an empty inner resets the version to none.
    if (change.currentVersion)
        next.currentVersion = *change.currentVersion;
    if (change.latestVersion)
        next.latestVersion = *change.latestVersion;
    if (change.updateUrl)
        next.updateUrl = *change.updateUrl;
    if (change.expectedSha256)
        next.expectedSha256 = *change.expectedSha256;
    if (change.releaseNotes)
        next.releaseNotes = *change.releaseNotes;
    if (change.forceUpdate)
        next.forceUpdate = *change.forceUpdate;
    next.failureReason = change.failureReason;
    next.error = change.error;
    return next;
}

UpdateCheckState UpdateCheckState::copyWith(const std::function<void(Change&)>& fill) const
{
    Change change;
    fill(change);
    return copyWith(change);
}

} // namespace kestivo
