#include "desktop/instance_handoff.h"

#include "common/log/common_print.h"
#include "desktop/activation_channel.h"
#include "desktop/app_links.h"
#include "desktop/single_instance_lock.h"

namespace kestivo {

std::optional<QString> InstanceHandoff::linkFromArguments(const QStringList& arguments)
{
    for (const QString& argument : arguments) {
        if (argument.startsWith(QLatin1Char('-')))
            continue;
        const auto uri = AppLinks::parseLink(argument);
        // "C:" and the like are drive letters, not schemes.
        if (uri && uri->scheme().size() > 1)
            return argument;
    }
    return std::nullopt;
}

QCoro::Task<bool> InstanceHandoff::start(std::optional<QString> link)
{
    const bool first = co_await lock.acquire();
    if (!first) {
        const QString handedLink = link.value_or(QString());
        const bool handed = co_await ActivationClient::send(serverPath, handedLink);
        if (!handed)
            commonPrint().log(QStringLiteral("[instance] the running copy did not take the hand-over"));
        co_return false;
    }
    AppLinks* target = &links;
    std::function<void()> show = showWindow;
    QObject::connect(&server, &ActivationServer::activated, &links, [target, show](const QString& handed) {
        if (show)
            show();
        if (!handed.isEmpty() && !target->receive(handed))
            commonPrint().log(QStringLiteral("[instance] refused a handed-over link"));
    });
    if (!server.listen(serverPath))
        commonPrint().log(QStringLiteral("[instance] cannot listen for later starts"));
    if (link)
        links.receive(*link);
    co_return true;
}

} // namespace kestivo
