/*
 * Default stages that pass everything on unchanged, so a derived interceptor overrides only the
 * steps it needs.
 */
#include "boardsdk/panel_interceptor.h"

namespace kestivo::boardsdk {

QCoro::Task<StageOutcome> PanelInterceptor::onRequest(PanelRequest&)
{
    co_return StageOutcome::next();
}
QCoro::Task<StageOutcome> PanelInterceptor::onResponse(PanelResponse&)
{
    co_return StageOutcome::next();
}
QCoro::Task<StageOutcome> PanelInterceptor::onError(TransportError&)
{
    co_return StageOutcome::next();
}

} // namespace kestivo::boardsdk
