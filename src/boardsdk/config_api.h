#pragma once

// The site configuration family: the panel's guest settings that registration
// and the human-verification gate need before anyone signs in.

#include "common/record.h"
#include "common/record_codecs.h"

#include <QCoro/QCoroTask>
#include <QStringList>

namespace kestivo::boardsdk {

/// The accepted e-mail suffixes: a list gives its elements' text forms,
/// anything else (panels send 0 when the whitelist is off) an empty list,
/// which is written back as 0.
struct EmailWhitelistCodec {
    static Json write(const QStringList& suffixes);
    static QStringList read(const Json& json);
};

struct ConfigModel {
    std::optional<QString> tosUrl;
    bool isEmailVerify = false;
    bool isInviteForce = false;
    QStringList emailWhitelistSuffix;
    bool isCaptcha = false;
    QString captchaType;
    std::optional<QString> recaptchaSiteKey;
    std::optional<QString> recaptchaV3SiteKey;
    double recaptchaV3ScoreThreshold = 0.5;
    std::optional<QString> turnstileSiteKey;
    QString appDescription;
    QString appUrl;
    std::optional<QString> logo;
    bool isRecaptcha = false;

    KESTIVO_RECORD(ConfigModel, KESTIVO_FIELD_AS(tosUrl, "tos_url"),
                   KESTIVO_FIELD_CODEC(isEmailVerify, "is_email_verify", record::TextFlagCodec),
                   KESTIVO_FIELD_CODEC(isInviteForce, "is_invite_force", record::TextFlagCodec),
                   KESTIVO_FIELD_CODEC(emailWhitelistSuffix, "email_whitelist_suffix", EmailWhitelistCodec),
                   KESTIVO_FIELD_CODEC(isCaptcha, "is_captcha", record::TextFlagCodec),
                   KESTIVO_FIELD_AS(captchaType, "captcha_type"),
                   KESTIVO_FIELD_AS(recaptchaSiteKey, "recaptcha_site_key"),
                   KESTIVO_FIELD_AS(recaptchaV3SiteKey, "recaptcha_v3_site_key"),
                   KESTIVO_FIELD_AS(recaptchaV3ScoreThreshold, "recaptcha_v3_score_threshold"),
                   KESTIVO_FIELD_AS(turnstileSiteKey, "turnstile_site_key"),
                   KESTIVO_FIELD_AS(appDescription, "app_description"), KESTIVO_FIELD_AS(appUrl, "app_url"),
                   KESTIVO_FIELD(logo), KESTIVO_FIELD_CODEC(isRecaptcha, "is_recaptcha", record::TextFlagCodec))
};

class ConfigApi {
public:
    virtual ~ConfigApi() = default;
    virtual QCoro::Task<ConfigModel> getConfig() = 0;
};

} // namespace kestivo::boardsdk
