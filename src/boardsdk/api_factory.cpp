#include "boardsdk/api_factory.h"

#include "boardsdk/auth_adapter.h"

namespace kestivo::boardsdk {

std::unique_ptr<AuthApi> ApiFactory::createAuthApi() const
{
    if (m_type == PanelType::xboard)
        return std::make_unique<XBoardAuthAdapter>(m_http);
    return std::make_unique<V2BoardAuthAdapter>(m_http);
}

} // namespace kestivo::boardsdk
