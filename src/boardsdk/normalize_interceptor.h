#pragma once

// The fallback client's response stage: records the answering address and
// turns the answer into the common answer map.

#include "boardsdk/panel_interceptor.h"

namespace kestivo::boardsdk {

class HttpService;

/// Calls onEndpointHealthy with the request's base address; errors ignored.
void reportEndpointHealthy(HttpService& service, const PanelRequest& request);

class NormalizeInterceptor : public PanelInterceptor {
public:
    explicit NormalizeInterceptor(HttpService* service)
        : m_service(service)
    { }
    QCoro::Task<StageOutcome> onResponse(PanelResponse& response) override;

private:
    HttpService* m_service;
};

} // namespace kestivo::boardsdk
