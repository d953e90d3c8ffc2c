/*
 * Finds the text that explains a failed answer: a non-empty string in "data", else a "message"
 * that is not null, else the caller's own reason.
 */
#include "boardsdk/api_response.h"

namespace kestivo::boardsdk::detail {

QString dataReason(const Json& map, const QString& lastReason)
{
    auto data = map.find("data");
    if (data != map.end() && data->is_string() && !data->get<QString>().isEmpty())
        return data->get<QString>();
    auto message = map.find("message");
    if (message != map.end() && !message->is_null())
        return jsonText(*message);
    return lastReason;
}

} // namespace kestivo::boardsdk::detail
