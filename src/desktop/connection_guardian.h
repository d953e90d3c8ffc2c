#pragma once

// A small process of ours that outlives the client while it is connected:
// the running program started again with a hidden first argument, reading
// from a pipe whose other end only the client holds. When the client ends
// without saying the word (a crash, kill -9), the pipe breaks and the
// guardian ends the cores of the client's home that run at that moment and
// gives back the desktop's proxy by the client's marker, as the end of a
// session does. Told the word, it ends without acting.

#include <QByteArray>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace kestivo {

/// What a guardian watches over: where the client's marker lives and whose
/// it is, and which cores are the client's.
struct GuardedSession {
    /// The file of the marker's store (IniRegistry).
    QString registryPath;
    /// The client's executable: the marker's value name comes from it.
    QString executablePath;
    QString corePath;
    QString homeDir;

    /// The first argument that makes the program a guardian.
    static inline const QString kArgument = QStringLiteral("--connection-guardian");
    /// The words on the pipe: the client ended the session itself.
    static inline const QByteArray kStandDown = QByteArrayLiteral("disconnected");

    /// kArgument followed by the four paths.
    QStringList arguments() const;
    /// The session named after kArgument in a command line; none when it
    /// names none.
    static std::optional<GuardedSession> fromArguments(const QStringList& arguments);
    /// The running client's own: its marker store, executable, core and home.
    static GuardedSession ofThisClient();

    friend bool operator==(const GuardedSession&, const GuardedSession&) = default;
};

/// The client's side: starts the guardian at a connect and tells it to stand
/// down when the session ends as it should.
class ConnectionGuardian {
public:
    /// program: what runs the guardian (this executable); leadingArguments
    /// go before the session's (a test program's own choice of test).
    ConnectionGuardian(QString program, GuardedSession session, QStringList leadingArguments = {});
    /// Stands down a guardian still armed.
    ~ConnectionGuardian();
    ConnectionGuardian(const ConnectionGuardian&) = delete;
    ConnectionGuardian& operator=(const ConnectionGuardian&) = delete;

    /// Starts a guardian unless one is armed. Never throws; a guardian that
    /// cannot start is logged, and the next start cleans up after a crash.
    void arm();
    /// Tells the armed guardian to end without acting.
    void standDown();
    bool armed() const { return m_process != nullptr; }
    /// The armed guardian's process id; 0 without one.
    qint64 processId() const;

private:
    QString m_program;
    GuardedSession m_session;
    QStringList m_leadingArguments;
    QPointer<QProcess> m_process;
};

/// How long the cores have after SIGTERM before SIGKILL.
inline constexpr std::chrono::milliseconds kGuardianCoreGrace { 800 };

/// Reads inFd until the stand-down words (0, nothing done) or until it
/// breaks: then ends the session's cores that run at that moment and gives
/// back the desktop's proxy by the marker (1). Runs its own event loop;
/// hang-ups, ^C and broken pipes are ignored from then on.
int guardSession(const GuardedSession& session, int inFd, std::chrono::milliseconds coreGrace = kGuardianCoreGrace);

/// Whether the command line asks for the guardian.
bool isConnectionGuardianCall(int argc, char** argv);
/// The guardian's whole run as the program's entry: its own application
/// object, then guardSession on standard input; the exit code.
int runConnectionGuardian(int argc, char** argv);

} // namespace kestivo
