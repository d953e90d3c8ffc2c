#pragma once

// Starts a downloaded, checked package without a shell; its first bytes,
// not its name, choose how. A Debian archive is installed through
// "pkexec /usr/bin/apt-get install -y --no-remove <path>" (pkexec found on
// the PATH asks the user for the right). An AppImage takes the place of the
// running one when that one's folder is the user's, and starts once this
// client has left (the new one could not take the single-instance lock
// before). Anything else is not started.

#include "common/required.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>

namespace kestivo {

enum class PackageKind { debian, appImage, unknown };

class InstallerLauncher {
public:
    struct Outcome {
        bool started = false;
        /// The name of what failed to start it.
        QString launcher;
    };
    struct Deps {
        /// Leaves the client through its exit sequence and starts the
        /// program (without arguments) once the single-instance lock is
        /// free.
        Required<void(QString program)> startAfterExit;
        /// The running AppImage; empty means $APPIMAGE.
        QString runningAppImage = {};
        /// How long apt-get may take under pkexec.
        int installLimitMs = 30 * 60 * 1000;
    };

    explicit InstallerLauncher(Deps deps);

    static PackageKind kindOf(const QString& path);
    /// The argv after the program name for a Debian archive.
    static QStringList debianInstallArguments(const QString& path);

    QCoro::Task<Outcome> launch(QString path) const;

private:
    QCoro::Task<Outcome> installDebian(QString path) const;
    Outcome replaceAppImage(const QString& path) const;

    Deps m_deps;
};

} // namespace kestivo
