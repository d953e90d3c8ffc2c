#include "config_document_routes.h"

#include <QUrlQuery>

namespace sim {

namespace {

Json fullDocument(const std::string& self)
{
    return Json {
        { "panelType", "v2board" },
        { "panels", { { "v2board", Json::array({ { { "url", self }, { "description", "stand-in panel" } } }) } } },
        { "proxy", Json::array() },
        { "subscription",
          { { "urls",
              Json::array({ { { "url", self },
                              { "description", "stand-in" },
                              { "supportEncrypt", true },
                              { "endpoints",
                                { { "v1", { { "path", "/api/v1/client/subscribe?token={token}" } } },
                                  { "v2",
                                    { { "path", "/api/v1/client/subscribe?token={token}" },
                                      { "isEncrypt", true } } } } } } }) },
            { "enableEncrypt", false } } },
        { "contact",
          { { "api_proxy_url", "socks5://relay:relay-secret@127.0.0.1:1080" },
            { "chatwoot_base_url", self },
            { "chatwoot_website_token", "chatwoot-website-token-0001" },
            { "website", "https://www.example" } } },
        { "ticket", { { "imgbb_api_key", "imgbb-api-key-0001" } } },
        { "features", { { "checkin_enabled", true }, { "coupon_enabled", true } } },
        { "geox_url", { { "geoip", "https://geo.example/geoip.dat" }, { "mmdb", "  " } } },
        { "node_lines", Json::array({ { { "name", "Line A" }, { "host", "a.line.example" } } }) },
        { "node_line_keep", Json::array({ "=direct", "Keep" }) },
    };
}

} // namespace

QByteArray ConfigDocumentRoutes::encipher(const QByteArray& plain, const QByteArray& key)
{
    QByteArray bytes = plain;
    for (qsizetype i = 0; i < bytes.size() && !key.isEmpty(); ++i)
        bytes[i] = char(bytes[i] ^ key[i % key.size()]);
    return bytes.toBase64();
}

std::optional<DocumentAnswer> ConfigDocumentRoutes::serve(const QHttpServerRequest& request) const
{
    const QString path = request.url().path();
    if (!path.startsWith(QLatin1String("/oss/")) || !path.endsWith(QLatin1String(".json")))
        return std::nullopt;
    const QString shape = path.mid(5, path.size() - 10);
    const QUrlQuery query(request.url());
    DocumentAnswer answer;
    answer.delayMs = query.queryItemValue(QStringLiteral("delay_ms")).toInt();
    const std::string self = "http://" + QString::fromUtf8(request.value("Host")).toStdString();

    std::optional<Json> document;
    QByteArray raw;
    if (shape == QLatin1String("full"))
        document = fullDocument(self);
    else if (shape == QLatin1String("host-list"))
        document = Json { { "domains", Json::array({ self + " , " + self }) }, { "panel_type", "v2board" } };
    else if (shape == QLatin1String("panel-urls"))
        document = Json { { "panel_urls", Json::array({ self }) }, { "recommend_apps", Json::array() } };
    else if (shape == QLatin1String("custom") && m_custom)
        document = *m_custom;
    else if (shape == QLatin1String("empty"))
        raw = QByteArray();
    else if (shape == QLatin1String("blank"))
        raw = QByteArray(" \n\t ");
    else if (shape == QLatin1String("array"))
        raw = QByteArray("[1, 2, 3]");
    else if (shape == QLatin1String("garbage"))
        raw = QByteArray("<html>not a configuration %%%</html>");
    else {
        answer.reply = PanelReply::json(404, Json { { "message", "NoSuchKey" } });
        return answer;
    }
    if (document && m_decorate)
        m_decorate(*document);
    if (document)
        raw = QByteArray::fromStdString(document->dump());
    const QByteArray key = query.queryItemValue(QStringLiteral("key"), QUrl::FullyDecoded).toUtf8();
    answer.reply.status = 200;
    answer.reply.contentType = key.isEmpty() ? "application/json" : "text/plain";
    answer.reply.body = key.isEmpty() ? raw : encipher(raw, key);
    return answer;
}

std::optional<PanelReply> ConfigDocumentRoutes::control(const QString& path, const QHttpServerRequest& request)
{
    if (path != QLatin1String("/_sim/oss-document"))
        return std::nullopt;
    const Json body = Json::parse(request.body().toStdString(), nullptr, false);
    if (!body.is_object() || !body.contains("document"))
        return PanelReply::json(400, Json { { "message", "needs a document" } });
    m_custom = body.at("document");
    return PanelReply::json(200, Json { { "status", "ok" } });
}

} // namespace sim
