/*
 * Fetches the guest configuration and reads its data map into a ConfigModel, with the dialect
 * supplying the label and failure prefix; the adapter only forwards to the client it owns.
 */
#include "boardsdk/config_adapter.h"

#include "boardsdk/api_response.h"
#include "boardsdk/panel_guard.h"

namespace kestivo::boardsdk {

Json EmailWhitelistCodec::write(const QStringList& suffixes)
{
    if (suffixes.isEmpty())
        return Json(0);
    return record::toJsonValue(suffixes);
}

QStringList EmailWhitelistCodec::read(const Json& json)
{
    QStringList out;
    if (!json.is_array())
        return out;
    for (const Json& element : json)
        out.append(jsonText(element));
    return out;
}

QCoro::Task<ConfigModel> ConfigPanelApi::getConfig()
{
    // The closure uses `this` after the request resumes, so the client must stay alive until the
    // returned task has finished.
    std::function<QCoro::Task<ConfigModel>()> operation = [&]() -> QCoro::Task<ConfigModel> {
        const Json answer = co_await m_http->getRequest(QStringLiteral("/guest/comm/config"));
        co_return extractMapData<ConfigModel>(
            answer, [](const Json& map) { return ConfigModel::fromJson(map); }, m_dialect.label);
    };
    co_return co_await guarded<ConfigModel>(m_dialect.failed, operation);
}

QCoro::Task<ConfigModel> ConfigAdapter::getConfig()
{
    co_return co_await m_client->getConfig();
}

} // namespace kestivo::boardsdk
