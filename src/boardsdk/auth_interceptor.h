#pragma once

// Puts the session token on every request but the public sign-in paths, and
// turns the panel's rejection of the token into the end of the sign-in.

#include "boardsdk/panel_interceptor.h"
#include "boardsdk/token_manager.h"

#include <QStringList>

#include <memory>

namespace kestivo::boardsdk {

/// The token without a "Bearer " prefix, or nothing.
std::optional<QString> bareToken(const std::optional<QString>& text);

class AuthInterceptor : public PanelInterceptor {
public:
    static const QStringList& publicPaths();

    AuthInterceptor(std::shared_ptr<TokenManager> tokens, bool xboard)
        : m_tokens(std::move(tokens))
        , m_xboard(xboard)
    { }
    QCoro::Task<StageOutcome> onRequest(PanelRequest& request) override;
    QCoro::Task<StageOutcome> onError(TransportError& error) override;

private:
    std::shared_ptr<TokenManager> m_tokens;
    bool m_xboard;
};

} // namespace kestivo::boardsdk
