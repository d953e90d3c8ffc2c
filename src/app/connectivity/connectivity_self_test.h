#pragma once

// A plain-text diagnosis of "connected but no speed": the physical network,
// direct reachability of two well-known hosts, the subscription host, the
// exit through the selected (or the core's current) nodes, the routing the
// client intends against the desktop's actual proxy, and a verdict. Every
// step turns its own failure into a report line; the run never fails. The
// lines also go to the log file.

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

namespace kestivo {

class AppController;

class ConnectivitySelfTest {
public:
    explicit ConnectivitySelfTest(AppController& controller);

    /// The report, lines joined by line feeds.
    QCoro::Task<QString> run();

private:
    QCoro::Task<> network();
    QCoro::Task<> direct();
    QCoro::Task<> subscription();
    QCoro::Task<> nodes();
    QCoro::Task<QList<QPair<QString, QString>>> coreCurrentExit();
    QCoro::Task<> routing();
    QCoro::Task<std::optional<int>> exitThroughCore(int port);
    void interpretation();
    void writeToLog() const;

    bool connected() const;
    void add(const QString& line) { m_lines.append(line); }

    AppController& m_controller;
    QStringList m_lines;
    bool m_tun = false;
};

} // namespace kestivo
