/*
 * Launches the ZuviCore program on a config and a behaviours file written into a temporary
 * directory, and holds start() back until the core accepts clients. The constructor settles the
 * TCP port and the pipe name once, so a stop() followed by another start() comes back on the same
 * addresses. The config is the text of document(), what the core writes to standard error gathers
 * in m_errors across runs, and the destructor ends a core that still runs.
 */
#include "zuvi_core_fixture.h"
#include "support/child_process.h"

#include "core/mihomo/pipe/core_pipe.h"
#include "scripted_server_fixture.h"
#include "support/async_test.h"

#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>

namespace kestivo::test {

ZuviCoreFixture::ZuviCoreFixture()
    : m_port(unusedPort())
{
    const auto directory = CorePipeDirectory::ensureAt(m_dir.filePath("run"));
    m_socketPath
        = newCorePipeName(directory.value_or(m_dir.path()), QCoreApplication::applicationPid(), [] { return 10; });
    m_process.setProgram(KESTIVO_BIN_DIR "/ZuviCore");
    test::endWithTestProgram(m_process);
    QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process,
                     [this] { m_errors += m_process.readAllStandardError(); });
    m_process.setStandardOutputFile(QProcess::nullDevice());
}

ZuviCoreFixture::~ZuviCoreFixture()
{
    // m_errors is declared after m_process and so destroyed before it. Ending the core here keeps
    // the slot that appends to m_errors from running once it is gone.
    stop();
}

Json ZuviCoreFixture::document() const
{
    return {
        { "mixed-port", 0 },
        { "mode", "rule" },
        { "log-level", "debug" },
        { "external-controller", "127.0.0.1:" + std::to_string(m_port) },
        { "secret", secret },
        { "external-controller-pipe", m_socketPath.toStdString() },
        { "proxies",
          { { { "name", "A" }, { "type", "ss" }, { "server", "127.0.0.1" }, { "port", 1 } },
            { { "name", "B" }, { "type", "vmess" }, { "server", "127.0.0.1" }, { "port", 2 } } } },
        { "proxy-groups",
          { { { "name", "My/Group 1" }, { "type", "select" }, { "proxies", { "A", "B", "DIRECT" } } },
            { { "name", "Smart" }, { "type", "smart" }, { "proxies", { "A", "B" } } } } },
        { "rules", { "MATCH,My/Group 1" } },
    };
}

bool ZuviCoreFixture::start(const Json& behaviours)
{
    QFile config(m_dir.filePath("running_config.yaml"));
    config.open(QIODevice::WriteOnly);
    config.write(QByteArray::fromStdString(document().dump()));
    config.close();
    QFile behaviourFile(m_dir.filePath("zuvicore-behaviours.json"));
    behaviourFile.open(QIODevice::WriteOnly);
    behaviourFile.write(QByteArray::fromStdString(behaviours.dump()));
    behaviourFile.close();

    m_process.setArguments({ "-d", m_dir.path(), "-f", config.fileName() });
    m_process.start();
    if (!m_process.waitForStarted(5000))
        return false;
    // With failBind among the behaviours the socket file is enough; otherwise the TCP port has to
    // accept a connection as well.
    const bool tcpWanted = !behaviours.contains("failBind");
    return waitUntil([&] {
        if (!QFileInfo::exists(m_socketPath))
            return false;
        if (!tcpWanted)
            return true;
        QTcpSocket probe;
        probe.connectToHost("127.0.0.1", m_port);
        return probe.waitForConnected(100);
    });
}

void ZuviCoreFixture::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // A core that does not follow the polite request within 3 s is killed, so stop() can block for
    // about 6 s at worst.
    m_process.terminate();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

} // namespace kestivo::test
