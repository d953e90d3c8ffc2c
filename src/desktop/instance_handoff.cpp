/*
 * Settles at start-up whether this process is the first copy or must pass its link on. The lock
 * decides: the loser sends the link to the socket path, with retries, while the winner connects
 * the activation server to the window and the link handler and then listens. A link handed over
 * later takes the same way into the link handler as the first copy's own.
 */
#include "desktop/instance_handoff.h"

#include "common/async/flow_await.h"
#include "common/log/common_print.h"
#include "desktop/activation_channel.h"
#include "desktop/app_links.h"
#include "desktop/single_instance_lock.h"

#include <QDeadlineTimer>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace kestivo {

namespace {

// How long a later start keeps trying to reach the first copy.
constexpr std::chrono::milliseconds kHandOverPatience { 3000 };
constexpr std::chrono::milliseconds kHandOverRetry { 100 };

enum class SocketFile { missing, ours, foreign };

SocketFile socketFile(const QString& path)
{
    // lstat judges the path itself, not the target of a symbolic link. Any failure counts as
    // missing, not just an absent file.
    struct stat info { };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return SocketFile::missing;
    return info.st_uid == ::geteuid() ? SocketFile::ours : SocketFile::foreign;
}

// Both strings are taken by value so that they live in the coroutine across its suspensions.
QCoro::Task<bool> handOver(QString serverPath, QString link)
{
    const QDeadlineTimer patience(kHandOverPatience);
    for (;;) {
        // Until the first copy's socket is there, nobody can take the link.
        const SocketFile file = socketFile(serverPath);
        if (file != SocketFile::missing) {
            const bool handed = co_await ActivationClient::send(serverPath, link);
            if (handed)
                co_return true;
            // Another user's socket never becomes the first copy's.
            if (file == SocketFile::foreign)
                co_return false;
        }
        // Checked after the attempt, so there is at least one. A pause that begins at 2950 ms is
        // still followed by one more try before giving up.
        if (patience.hasExpired())
            co_return false;
        co_await sleepFor(kHandOverRetry);
    }
}

} // namespace

std::optional<QString> InstanceHandoff::linkFromArguments(const QStringList& arguments)
{
    for (const QString& argument : arguments) {
        // Options are skipped, and what is returned is the argument as typed, not its parsed form.
        if (argument.startsWith(QLatin1Char('-')))
            continue;
        const auto uri = AppLinks::parseLink(argument);
        // "C:" and the like are drive letters, not schemes.
        if (uri && uri->scheme().size() > 1)
            return argument;
    }
    return std::nullopt;
}

// Members are read again after each co_await, so this object must live until the task ends.
QCoro::Task<InstanceHandoff::Outcome> InstanceHandoff::start(std::optional<QString> link)
{
    const bool first = co_await lock.acquire();
    if (!first) {
        // No link travels as an empty string, which the receiving side takes as a request for the
        // window alone.
        const QString handedLink = link.value_or(QString());
        const bool handed = co_await handOver(serverPath, handedLink);
        if (handed)
            co_return Outcome::handedOver;
        commonPrint().log(QStringLiteral("[instance] the running copy did not take the hand-over"));
        co_return Outcome::unanswered;
    }
    // The handler runs long after this call, so it captures the link handler's address and a copy
    // of the callback rather than this object. With links as the context object, the connection
    // ends when links is destroyed.
    AppLinks* target = &links;
    std::function<void()> show = showWindow;
    QObject::connect(&server, &ActivationServer::activated, &links, [target, show](const QString& handed) {
        if (show)
            show();
        if (!handed.isEmpty() && !target->receive(handed))
            commonPrint().log(QStringLiteral("[instance] refused a handed-over link"));
    });
    // Connected first, listening second, so that no activation arrives without a handler. A
    // failure is only logged and this copy still counts as the first.
    if (!server.listen(serverPath))
        commonPrint().log(QStringLiteral("[instance] cannot listen for later starts"));
    if (link)
        links.receive(*link);
    co_return Outcome::first;
}

} // namespace kestivo
