#pragma once

// Resends a request once when a network transition of the client itself (the
// core starting or stopping, the system proxy changing) interrupted it.

#include "boardsdk/panel_interceptor.h"

namespace kestivo::boardsdk {

class HttpService;

class TransitionRetryInterceptor : public PanelInterceptor {
public:
    explicit TransitionRetryInterceptor(HttpService* service)
        : m_service(service)
    { }
    QCoro::Task<StageOutcome> onRequest(PanelRequest& request) override;
    QCoro::Task<StageOutcome> onError(TransportError& error) override;

private:
    HttpService* m_service;
};

} // namespace kestivo::boardsdk
