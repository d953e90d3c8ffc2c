#pragma once

// Last stage of both chains: when a failure says the panel address is at
// fault, moves the whole transport to another address and resends there.
// At most three switches and 45 s per request.

#include "boardsdk/panel_interceptor.h"

namespace kestivo::boardsdk {

class HttpService;

/// The error says the address is at fault and the request may move.
bool isAddressFault(const TransportError& error);

class FailoverInterceptor : public PanelInterceptor {
public:
    explicit FailoverInterceptor(HttpService* service)
        : m_service(service)
    { }
    QCoro::Task<StageOutcome> onError(TransportError& error) override;

private:
    HttpService* m_service;
};

} // namespace kestivo::boardsdk
