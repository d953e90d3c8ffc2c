/*
 * Each function compares the path with one fixed address and returns nullopt for any other, so the
 * caller can try them in turn; neither keeps state.
 */
#include "ip_info_route.h"

namespace sim {

std::optional<PanelReply> ipInfoAnswer(const QString& path, const QHostAddress& peer)
{
    if (path != QLatin1String("/ip/json"))
        return std::nullopt;
    const QString address = QHostAddress(peer.toIPv4Address()).toString();
    return PanelReply::json(200,
                            Json { { "ip", address.toStdString() },
                                   { "country_code", "JP" },
                                   { "country_name", "Japan" },
                                   { "city", "Tokyo" } });
}

std::optional<PanelReply> connectivityCheckAnswer(const QString& path)
{
    if (path != QLatin1String("/generate_204"))
        return std::nullopt;
    PanelReply reply;
    reply.status = 204;
    return reply;
}

} // namespace sim
