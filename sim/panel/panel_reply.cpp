/*
 * Builds answers as plain values of status, content type and body bytes, and leaves the extra
 * headers empty. success and failure put data or a message into the envelope of the given panel
 * kind and pass it to PanelReply::json, and signedOut is failure with a fixed status and text.
 */
#include "panel_reply.h"

namespace sim {

PanelReply PanelReply::json(int status, const Json& value)
{
    return PanelReply { status, "application/json", QByteArray::fromStdString(value.dump()), {} };
}

PanelReply PanelReply::htmlPage(int status, const QString& title)
{
    // One arg call fills both %1 marks, so the page title and the heading are the same text.
    const QString page = QStringLiteral("<!DOCTYPE html>\n<html><head><title>%1</title></head>"
                                        "<body><h1>%1</h1><hr><p>edge gateway</p></body></html>\n")
                             .arg(title);
    return PanelReply { status, "text/html; charset=utf-8", page.toUtf8(), {} };
}

PanelReply success(PanelKind kind, const Json& data)
{
    if (kind == PanelKind::v2board)
        return PanelReply::json(200, Json { { "data", data } });
    return PanelReply::json(
        200, Json { { "status", "success" }, { "message", "操作成功" }, { "data", data }, { "error", nullptr } });
}

PanelReply failure(PanelKind kind, int status, const QString& message)
{
    // On V2Board 400 goes out as 500, while 403 or 422 keeps its number.
    if (kind == PanelKind::v2board) {
        // V2Board aborts every business refusal with a server error and its message.
        const int sent = status == 400 ? 500 : status;
        return PanelReply::json(sent, Json { { "message", message.toStdString() } });
    }
    return PanelReply::json(
        status,
        Json { { "status", "fail" }, { "message", message.toStdString() }, { "data", nullptr }, { "error", nullptr } });
}

PanelReply signedOut(PanelKind kind)
{
    // Both kinds answer an expired or unknown token with 403 and JSON, never 401.
    return failure(kind, 403, QStringLiteral("未登录或登陆已过期"));
}

} // namespace sim
