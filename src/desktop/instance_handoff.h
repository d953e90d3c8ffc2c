#pragma once

// Start-up of one copy per home directory: the first copy takes the lock and
// listens for later starts; a later start hands its link (or only a request
// to show the window) to the first and is then done. The first copy listens
// a moment after it took the lock, so a later start that comes in that
// moment tries the hand-over again for a short while.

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
    enum class Outcome {
        /// This is the first copy; it listens and its own link is queued.
        first,
        /// Another copy runs and took the link (or the request for its window).
        handedOver,
        /// Another copy holds the lock but never answered: nothing reached it.
        unanswered,
    };

    SingleInstanceLock& lock;
    ActivationServer& server;
    AppLinks& links;
    QString serverPath;
    /// Brings the first copy's window forward.
    std::function<void()> showWindow;

    /// The first command-line argument that reads as a link.
    static std::optional<QString> linkFromArguments(const QStringList& arguments);

    /// Anything but first: another copy runs, end with code 0.
    QCoro::Task<Outcome> start(std::optional<QString> link);
};

} // namespace kestivo
