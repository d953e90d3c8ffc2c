#pragma once

// The subscription import's neighbours as plain in-memory state: a profile
// list, a current id, an apply that can be made to fail, body files in a
// private folder, and records of what the import asked of them.

#include "app/import/board_profile_import_service.h"

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

namespace kestivo::test {

/// The import's neighbours as plain in-memory state.
struct FakeApp {
    QList<Profile> profiles;
    std::optional<QString> current;
    bool importFlag = false;
    QList<bool> importFlagDuringApply;
    std::function<void()> onApply;
    bool groups = true;
    QStringList cleared;
    QStringList reports;
    QStringList watcher;
    QTemporaryDir dir;

    BoardProfileImportService::Services services()
    {
        return {
            .app = {
                .profiles = [this] { return profiles; },
                .currentProfileId = [this] { return current; },
                .setCurrentProfileId = [this](const std::optional<QString>& id) { current = id; },
                .setProfile =
                    [this](const Profile& p) {
                        for (Profile& existing : profiles)
                            if (existing.id == p.id) {
                                existing = p;
                                return;
                            }
                        profiles.append(p);
                    },
                .deleteProfileById
                = [this](const QString& id) { profiles.removeIf([&](const Profile& p) { return p.id == id; }); },
                .setImportInProgress = [this](bool on) { importFlag = on; },
                .applyProfile = [this]() -> QCoro::Task<> {
                    importFlagDuringApply.append(importFlag);
                    if (onApply)
                        onApply();
                    co_return;
                },
                .coreHasGroups = [this] { return groups; },
                .profilePath = [this](const QString& id) { return dir.filePath(id + QStringLiteral(".yaml")); },
                .clearEffect = [this](QString id) -> QCoro::Task<> {
                    cleared.append(id);
                    co_return;
                },
                .deleteProfile = [](QString) -> QCoro::Task<> { co_return; },
                .inheritFavorites = [](QString, QString) -> QCoro::Task<> { co_return; },
                .accountExpiry = [] { return std::optional<qint64>(); },
                .accountBanned = [] { return false; },
                .preferEncrypt = []() -> QCoro::Task<bool> { co_return false; },
                .fallbackProxyUrl = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; },
                .reportIssue = [this](QString type, QString detail) { reports.append(type + u' ' + detail); },
            },
            .subscription = quietSubscriptionSide(),
            .undoAppliedAfterLogout = []() -> QCoro::Task<> { co_return; },
        };
    }

    /// No pool, no reachable origin, nothing blocked locally; the node change
    /// watcher's brackets are recorded in watcher.
    BoardProfileImportService::SubscriptionSide quietSubscriptionSide()
    {
        return {
            .reachableOrigins = [] { return QStringList(); },
            .poolRace = [](QString, QString) -> QCoro::Task<std::optional<subscription::SubscribeDownloadResult>> {
                co_return std::nullopt;
            },
            .poolReportContentInvalid = [](QString) {},
            .rebase = [this] { watcher.append(QStringLiteral("rebase")); },
            .commitRebase = [this] { watcher.append(QStringLiteral("commit")); },
            .discardRebase = [this] { watcher.append(QStringLiteral("discard")); },
            .subscriptionBlockedLocally = [] { return false; },
        };
    }

    QStringList bodyFiles() const { return QDir(dir.path()).entryList(QDir::Files); }
};

/// The application's own side of the import (importServicesFor a
/// controller) without a pool, a reachable origin, a node change watcher,
/// a local verdict or a session to undo through.
inline BoardProfileImportService::Services importServicesOver(BoardProfileImportService::AppSide app)
{
    return {
        .app = std::move(app),
        .subscription = {
            .reachableOrigins = [] { return QStringList(); },
            .poolRace = [](QString, QString) -> QCoro::Task<std::optional<subscription::SubscribeDownloadResult>> {
                co_return std::nullopt;
            },
            .poolReportContentInvalid = [](QString) {},
            .rebase = [] {},
            .commitRebase = [] {},
            .discardRebase = [] {},
            .subscriptionBlockedLocally = [] { return false; },
        },
        .undoAppliedAfterLogout = []() -> QCoro::Task<> { co_return; },
    };
}

} // namespace kestivo::test
