#include "image_host_routes.h"

#include <QUrlQuery>

namespace sim {

namespace {

PanelReply hostError(int status, const char* message)
{
    return PanelReply::json(status,
                            Json { { "status_code", status },
                                   { "error", { { "message", message }, { "code", 100 } } },
                                   { "status_txt", "Bad Request" } });
}

} // namespace

std::optional<ImageHostAnswer> ImageHostRoutes::serve(const QHttpServerRequest& request)
{
    const QString path = request.url().path();
    if (path == QLatin1String("/1/upload") && request.method() == QHttpServerRequest::Method::Post)
        return upload(request);
    if (path.startsWith(QLatin1String("/i/")) && path.endsWith(QLatin1String(".png"))) {
        const int id = path.mid(3, path.size() - 7).toInt();
        for (const auto& [n, bytes] : m_pictures) {
            if (n != id)
                continue;
            PanelReply reply;
            reply.contentType = "image/png";
            reply.body = bytes;
            return ImageHostAnswer { reply, 0 };
        }
        return ImageHostAnswer { PanelReply::json(404, Json { { "message", "Not Found" } }), 0 };
    }
    return std::nullopt;
}

ImageHostAnswer ImageHostRoutes::upload(const QHttpServerRequest& request)
{
    ++m_uploads;
    m_lastQuery = request.url().query(QUrl::FullyEncoded);
    const QUrlQuery query(request.url());
    if (query.queryItemValue(QStringLiteral("key"), QUrl::FullyDecoded) != m_key)
        return { hostError(400, "Invalid API v1 key."), 0 };
    const QUrlQuery form(QString::fromLatin1(request.body()));
    const QByteArray image
        = QByteArray::fromBase64(form.queryItemValue(QStringLiteral("image"), QUrl::FullyDecoded).toLatin1());
    m_lastSize = image.size();
    switch (m_mode) {
    case Mode::http400:
        return { hostError(400, "Upload failed"), 0 };
    case Mode::refused:
        return { PanelReply::json(200, Json { { "success", false }, { "error", { { "message", "Invalid image" } } } }),
                 0 };
    case Mode::refusedBare:
        return { PanelReply::json(200, Json { { "success", false } }), 0 };
    case Mode::ok:
    case Mode::slow:
        break;
    }
    if (image.isEmpty())
        return { hostError(400, "Empty upload source."), 0 };
    const int id = m_next++;
    m_pictures.append({ id, image });
    while (m_pictures.size() > kKept)
        m_pictures.removeFirst();
    const std::string url = !m_address.isEmpty()
        ? m_address.toStdString()
        : "http://" + QString::fromUtf8(request.value("Host")).toStdString() + "/i/" + std::to_string(id) + ".png";
    const Json body { { "data", { { "id", std::to_string(id) }, { "url", url }, { "display_url", url } } },
                      { "success", true },
                      { "status", 200 } };
    return { PanelReply::json(200, body), m_mode == Mode::slow ? 31000 : 0 };
}

std::optional<PanelReply> ImageHostRoutes::control(const QString& path, const QHttpServerRequest& request)
{
    if (path != QLatin1String("/_sim/image-host"))
        return std::nullopt;
    const QUrlQuery query(request.url());
    if (query.hasQueryItem(QStringLiteral("mode"))) {
        const QString mode = query.queryItemValue(QStringLiteral("mode"));
        if (mode == QLatin1String("ok"))
            m_mode = Mode::ok;
        else if (mode == QLatin1String("http400"))
            m_mode = Mode::http400;
        else if (mode == QLatin1String("refused"))
            m_mode = Mode::refused;
        else if (mode == QLatin1String("refused-bare"))
            m_mode = Mode::refusedBare;
        else if (mode == QLatin1String("slow"))
            m_mode = Mode::slow;
        else
            return PanelReply::json(400, Json { { "message", "unknown mode" } });
    }
    if (query.hasQueryItem(QStringLiteral("key")))
        m_key = query.queryItemValue(QStringLiteral("key"), QUrl::FullyDecoded);
    if (query.hasQueryItem(QStringLiteral("address")))
        m_address = query.queryItemValue(QStringLiteral("address"), QUrl::FullyDecoded);
    return PanelReply::json(
        200,
        Json { { "uploads", m_uploads }, { "last_query", m_lastQuery.toStdString() }, { "last_size", m_lastSize } });
}

} // namespace sim
