/*
 * A getConfig call passes from the adapter to the client it owns, and from there to an HttpService
 * that may be shared with other clients. The named classes bind a dialect or a client type to one
 * panel kind, so whoever creates them supplies only the service.
 */
#pragma once

// ConfigApi over one panel kind's client; the kinds differ only in their
// labels and failure prefixes.

#include "boardsdk/config_api.h"
#include "boardsdk/http_service.h"
#include "boardsdk/panel_kind_class.h"

namespace kestivo::boardsdk {

// The label goes to the reader of the answer's data map, the failure prefix to guarded around the
// whole call.
struct ConfigDialect {
    QString label;
    QString failed;
};

class ConfigPanelApi {
public:
    ConfigPanelApi(std::shared_ptr<HttpService> http, ConfigDialect dialect)
        : m_http(std::move(http))
        , m_dialect(std::move(dialect))
    { }
    QCoro::Task<ConfigModel> getConfig();

private:
    std::shared_ptr<HttpService> m_http;
    ConfigDialect m_dialect;
};

// The braces fill ConfigDialect in declaration order; both members are texts, so swapping them
// would still compile.
KESTIVO_PANEL_KIND_CLASS(V2BoardConfigApi, ConfigPanelApi, http,
                         { QStringLiteral("V2Board 配置加载"), QStringLiteral("V2Board 获取配置失败: ") })
KESTIVO_PANEL_KIND_CLASS(XBoardConfigApi, ConfigPanelApi, http,
                         { QStringLiteral("XBoard 配置加载"), QStringLiteral("获取配置失败: ") })

class ConfigAdapter : public ConfigApi {
public:
    explicit ConfigAdapter(std::unique_ptr<ConfigPanelApi> client)
        : m_client(std::move(client))
    { }
    QCoro::Task<ConfigModel> getConfig() override;

private:
    std::unique_ptr<ConfigPanelApi> m_client;
};

KESTIVO_PANEL_KIND_CLASS(V2BoardConfigAdapter, ConfigAdapter, std::make_unique<V2BoardConfigApi>(http))
KESTIVO_PANEL_KIND_CLASS(XBoardConfigAdapter, ConfigAdapter, std::make_unique<XBoardConfigApi>(http))

} // namespace kestivo::boardsdk
