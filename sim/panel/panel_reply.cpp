#include "panel_reply.h"

namespace sim {

PanelReply PanelReply::json(int status, const Json& value)
{
    return PanelReply { status, "application/json", QByteArray::fromStdString(value.dump()), {} };
}

PanelReply PanelReply::htmlPage(int status, const QString& title)
{
    const QString page = QStringLiteral("<!DOCTYPE html>\n<html><head><title>%1</title></head>"
                                        "<body><h1>%1</h1><hr><p>edge gateway</p></body></html>\n")
                             .arg(title);
    return PanelReply { status, "text/html; charset=utf-8", page.toUtf8(), {} };
}

PanelReply success(PanelKind kind, const Json& data)
{
    if (kind == PanelKind::v2board)
        return PanelReply::json(200, Json { { "status", "success" }, { "message", "操作成功" }, { "data", data } });
    return PanelReply::json(200, Json { { "success", true }, { "message", "" }, { "data", data } });
}

PanelReply failure(PanelKind kind, int status, const QString& message)
{
    if (kind == PanelKind::v2board)
        return PanelReply::json(status, Json { { "message", message.toStdString() } });
    return PanelReply::json(status, Json { { "success", false }, { "message", message.toStdString() } });
}

} // namespace sim
