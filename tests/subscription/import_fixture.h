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
        BoardProfileImportService::Services s;
        s.profiles = [this] { return profiles; };
        s.currentProfileId = [this] { return current; };
        s.setCurrentProfileId = [this](const std::optional<QString>& id) { current = id; };
        s.setProfile = [this](const Profile& p) {
            for (Profile& existing : profiles)
                if (existing.id == p.id) {
                    existing = p;
                    return;
                }
            profiles.append(p);
        };
        s.deleteProfileById
            = [this](const QString& id) { profiles.removeIf([&](const Profile& p) { return p.id == id; }); };
        s.setImportInProgress = [this](bool on) { importFlag = on; };
        s.applyProfile = [this]() -> QCoro::Task<> {
            importFlagDuringApply.append(importFlag);
            if (onApply)
                onApply();
            co_return;
        };
        s.coreHasGroups = [this] { return groups; };
        s.profilePath = [this](const QString& id) { return dir.filePath(id + QStringLiteral(".yaml")); };
        s.clearEffect = [this](QString id) -> QCoro::Task<> {
            cleared.append(id);
            co_return;
        };
        s.fallbackProxyUrl = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        s.preferEncrypt = []() -> QCoro::Task<bool> { co_return false; };
        s.rebase = [this] { watcher.append(QStringLiteral("rebase")); };
        s.commitRebase = [this] { watcher.append(QStringLiteral("commit")); };
        s.discardRebase = [this] { watcher.append(QStringLiteral("discard")); };
        s.reportIssue = [this](QString type, QString detail) { reports.append(type + u' ' + detail); };
        return s;
    }

    QStringList bodyFiles() const { return QDir(dir.path()).entryList(QDir::Files); }
};

} // namespace kestivo::test
