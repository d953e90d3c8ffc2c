#pragma once

// One answer of the stand-in panel, and the envelopes of both panel kinds.

#include <QByteArray>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

namespace sim {

using Json = nlohmann::ordered_json;

enum class PanelKind { v2board, xboard };

struct PanelReply {
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers;

    static PanelReply json(int status, const Json& value);
    /// A web page such as a CDN or reverse proxy in front of the panel shows.
    static PanelReply htmlPage(int status, const QString& title);
};

/// The kind's success envelope around data.
PanelReply success(PanelKind kind, const Json& data);
/// The kind's error answer with a message. Status 400 stands for a business
/// refusal, which V2Board sends as 500.
PanelReply failure(PanelKind kind, int status, const QString& message);
/// The answer to a request whose token is expired or unknown.
PanelReply signedOut(PanelKind kind);

} // namespace sim
