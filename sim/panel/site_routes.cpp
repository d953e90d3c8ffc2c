/*
 * Answers the guest configuration request with one of two fixed documents, picked by panel kind,
 * and leaves other calls to the next route.
 */
#include "site_routes.h"

namespace sim {

std::optional<PanelReply> SiteRoutes::handle(const PanelCall& call)
{
    if (!call.is("GET", "/guest/comm/config"))
        return std::nullopt;
    // The flags are plain numbers here, and the whitelist is the number 0 where the other document
    // has a list, so a reader has to check its type first.
    if (m_kind == PanelKind::v2board)
        return success(m_kind,
                       Json { { "tos_url", "https://panel.kestivo.test/tos" },
                              { "is_email_verify", 1 },
                              { "is_invite_force", 0 },
                              { "email_whitelist_suffix", 0 },
                              { "is_recaptcha", 0 },
                              { "recaptcha_site_key", Json() },
                              { "app_description", "Kestivo demo panel" },
                              { "app_url", "https://panel.kestivo.test" },
                              { "logo", Json() } });
    // Flags come in three JSON types, "1", true and 1, so a client that reads only one of them
    // misjudges the others. The captcha type names turnstile, and in keeping with it the turnstile
    // key is filled while both recaptcha keys are null.
    return success(m_kind,
                   Json { { "tos_url", Json() },
                          { "is_email_verify", "1" },
                          { "is_invite_force", true },
                          { "email_whitelist_suffix", Json::array({ "kestivo.test", "example.com" }) },
                          { "is_captcha", 1 },
                          { "captcha_type", "turnstile" },
                          { "recaptcha_site_key", Json() },
                          { "recaptcha_v3_site_key", Json() },
                          { "recaptcha_v3_score_threshold", 1 },
                          { "turnstile_site_key", "1x00000000000000000000AA" },
                          { "app_description", "Kestivo demo panel" },
                          { "app_url", "https://panel.kestivo.test" },
                          { "logo", "https://panel.kestivo.test/logo.png" } });
}

} // namespace sim
