#pragma once

// A private home directory for launches of the ZuviCore stand-in, a small
// profile document for it, and its behaviours file. While the fixture lives,
// XDG_RUNTIME_DIR names a private directory of its own, so that the core's
// local sockets never land in the user's runtime directory.

#include "common/json.h"
#include "core/mihomo/core_error.h"

#include <QString>
#include <QTemporaryDir>

#include <ostream>

namespace kestivo {

/// A refused request readable in a failure message.
inline void PrintTo(const CoreError& error, std::ostream* os)
{
    *os << error.errClass.value_or(QStringLiteral("no class")).toStdString() << ": " << error.message.toStdString();
}

} // namespace kestivo

namespace kestivo::test {

class CoreRuntimeFixture {
public:
    CoreRuntimeFixture();
    ~CoreRuntimeFixture();
    CoreRuntimeFixture(const CoreRuntimeFixture&) = delete;
    CoreRuntimeFixture& operator=(const CoreRuntimeFixture&) = delete;

    /// A copy of the stand-in of this fixture's own, so that processes of
    /// other tests never match its path.
    QString corePath() const { return m_dir.filePath(QStringLiteral("bin/ZuviCore")); }
    QString home() const { return m_dir.path(); }
    QString configPath() const { return m_dir.filePath(QStringLiteral("running_config.yaml")); }
    /// The runtime directory in force: private, mode 0700.
    QString runtimeDir() const { return m_runtimeDir; }
    /// Makes path (created with mode 0700) the runtime directory.
    void useRuntimeDir(const QString& path);

    /// Two nodes, a selector "Proxy" (A, B, DIRECT), an automatic group
    /// "Auto". No mixed inbound by default: a port picked here stays unbound
    /// until the core starts, long enough under a loaded parallel run for
    /// another test to take it. Tests that make the stand-in refuse the mixed
    /// bind pass a nominal port (nothing binds it).
    static Json profile(int mixedPort = 0);
    static constexpr int kRefusedMixedPort = 7890;
    void setBehaviours(const Json& behaviours) const;
    void clearBehaviours() const;
    /// The running configuration file as JSON (null when unreadable).
    Json runningConfig() const;
    /// Writes an executable shell script and returns its path.
    QString script(const QString& name, const QByteArray& body) const;
    /// Ids of live processes whose executable is this fixture's core.
    QList<qint64> standInProcesses() const { return processesOf(corePath()); }
    /// Those of them past their test run ("-t"): the cores that serve.
    QList<qint64> servingProcesses() const;
    /// Ids of live processes whose executable is the file at path.
    static QList<qint64> processesOf(const QString& path);
    /// The built stand-in's bytes, for copies of it elsewhere.
    static QByteArray standInCore();

private:
    QTemporaryDir m_dir;
    QString m_runtimeDir;
    QByteArray m_previousRuntimeDir;
    bool m_hadRuntimeDir = false;
};

} // namespace kestivo::test
