#pragma once

// Runs the ZuviCore stand-in on loopback with its controller on a TCP port
// and on a Unix socket in a private directory, and restarts it on the same
// addresses.

#include "common/json.h"

#include <QProcess>
#include <QTemporaryDir>

namespace kestivo::test {

class ZuviCoreFixture {
public:
    static constexpr const char* secret = "s3cret-t0ken";

    ZuviCoreFixture();
    ~ZuviCoreFixture();

    quint16 port() const { return m_port; }
    QString socketPath() const { return m_socketPath; }
    QString home() const { return m_dir.path(); }
    Json document() const;

    /// Starts the core and waits until its listeners are up; behaviours go
    /// into its behaviours file.
    bool start(const Json& behaviours = Json::object());
    void stop();
    QByteArray errors() const { return m_errors; }

private:
    QTemporaryDir m_dir;
    QString m_socketPath;
    quint16 m_port;
    QProcess m_process;
    QByteArray m_errors;
};

} // namespace kestivo::test
