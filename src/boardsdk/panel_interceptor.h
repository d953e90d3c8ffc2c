#pragma once

// One stage of a panel client's chain. Each step may pass on, finish the
// request with a response, or finish it with an error.

#include "boardsdk/panel_request.h"
#include "boardsdk/transport_error.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace kestivo::boardsdk {

struct StageOutcome {
    enum class Kind { next, resolve, reject };
    Kind kind = Kind::next;
    std::optional<PanelResponse> response;
    std::optional<TransportError> error;

    static StageOutcome next() { return {}; }
    static StageOutcome resolve(PanelResponse response) { return { Kind::resolve, std::move(response), {} }; }
    static StageOutcome reject(TransportError error) { return { Kind::reject, {}, std::move(error) }; }
};

class PanelInterceptor {
public:
    virtual ~PanelInterceptor() = default;
    /// May change the request in place before passing it on.
    virtual QCoro::Task<StageOutcome> onRequest(PanelRequest& request);
    /// May change the response in place before passing it on.
    virtual QCoro::Task<StageOutcome> onResponse(PanelResponse& response);
    /// May replace the error in place before passing it on.
    virtual QCoro::Task<StageOutcome> onError(TransportError& error);
};

} // namespace kestivo::boardsdk
