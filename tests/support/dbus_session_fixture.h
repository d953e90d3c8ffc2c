#pragma once

// Runs this test program again inside a desktop session of its own: a private
// D-Bus session with an unlocked GNOME Keyring, a private D-Bus session with no
// secret store on it, or no session bus at all. The in-session tests of the
// program read the environment variable kInSessionEnv and skip otherwise.

#include <QString>
#include <QStringList>

namespace kestivo::test {

inline constexpr const char* kInSessionEnv = "KESTIVO_TEST_IN_SESSION";

enum class DesktopSession {
    keyring, ///< a session bus with GNOME Keyring's Secret Service, unlocked
    busWithoutStore, ///< a session bus on which no secret store runs or can start
    noBus, ///< no session bus at all
};

struct SessionRun {
    int exitCode = -1;
    QString output;
};

/// Runs the given gtest filters of this program one after another, each as a
/// new process, within one session of the given kind (the runs of a keyring
/// session share its daemon). `home` becomes HOME and the XDG directories;
/// every run sees kInSessionEnv=1 and KESTIVO_TEST_STEP=<its index>.
SessionRun runInSession(DesktopSession kind, const QString& home, const QStringList& filters);

/// True when the output shows `tests` in-session tests passed and none skipped.
bool sessionPassed(const SessionRun& run, int tests);

} // namespace kestivo::test
