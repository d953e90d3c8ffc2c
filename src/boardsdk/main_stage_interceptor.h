#pragma once

// The main client's central stage: request logging and headers, the sticky
// fallback for hosts whose direct path is dead, normalisation of answers, and
// the fallback through the SOCKS proxy after a direct failure.

#include "boardsdk/panel_interceptor.h"

namespace kestivo::boardsdk {

class HttpService;

class MainStageInterceptor : public PanelInterceptor {
public:
    explicit MainStageInterceptor(HttpService* service)
        : m_service(service)
    { }
    QCoro::Task<StageOutcome> onRequest(PanelRequest& request) override;
    QCoro::Task<StageOutcome> onResponse(PanelResponse& response) override;
    QCoro::Task<StageOutcome> onError(TransportError& error) override;

private:
    /// Sends through the fallback client; a web page there counts as a connection error.
    QCoro::Task<PanelResponse> sendThroughFallback(PanelRequest request);

    HttpService* m_service;
};

} // namespace kestivo::boardsdk
