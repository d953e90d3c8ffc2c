#pragma once

// Start-up of one copy per home directory: the first copy takes the lock and
// listens for later starts; a later start hands its link (or only a request
// to show the window) to the first and is then done.

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kestivo {

class ActivationServer;
class AppLinks;
class SingleInstanceLock;

struct InstanceHandoff {
    SingleInstanceLock& lock;
    ActivationServer& server;
    AppLinks& links;
    QString serverPath;
    /// Brings the first copy's window forward.
    std::function<void()> showWindow;

    /// The first command-line argument that reads as a link.
    static std::optional<QString> linkFromArguments(const QStringList& arguments);

    /// true: this is the first copy; it listens and its own link is queued.
    /// false: another copy runs and has been handed the link; end with code 0.
    QCoro::Task<bool> start(std::optional<QString> link);
};

} // namespace kestivo
