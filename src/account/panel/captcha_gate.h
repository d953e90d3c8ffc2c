#pragma once

// The human-verification gate of registration and the code requests: reads
// the panel's guest configuration, decides which service it uses (Cloudflare
// Turnstile, Google reCAPTCHA v3 or v2), has it solved in a small web-view
// dialog on a page of its own, and hands the token back as the form field the
// panel expects. Unreadable panel settings let the action through (and say so
// afterwards). The services' script hosts are build values defaulting to the
// vendors', so tests can serve stand-in scripts; the site key never reaches
// the page's script or markup unescaped.

#include "common/enum_traits.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace kestivo::account {

KESTIVO_ENUM(CaptchaKind, turnstile, recaptchaV3, recaptchaV2)
KESTIVO_ENUM(CaptchaFailure, missingSiteKey, unreachable, rejected, cancelled)

struct CaptchaSpec {
    CaptchaKind kind = CaptchaKind::turnstile;
    QString siteKey;

    QString scriptUrl() const;
    /// The panel field that carries the token.
    QString fieldName() const;
    QString kindName() const;

    static std::optional<CaptchaSpec> resolve(const QString& captchaType, bool isCaptcha, bool isRecaptcha,
                                              const std::optional<QString>& recaptchaSiteKey,
                                              const std::optional<QString>& recaptchaV3SiteKey,
                                              const std::optional<QString>& turnstileSiteKey);
};

struct CaptchaResult {
    std::optional<QString> token;
    std::optional<CaptchaFailure> failure;
    bool isOk() const { return token && !token->isEmpty(); }
};

struct CaptchaGateResult {
    /// None: stop (any message was shown). Empty: nothing needed. One entry:
    /// the field to add to the request.
    std::optional<QMap<QString, QString>> fields;
    bool failOpen = false;
};

/// What the blocked dialog shows.
struct CaptchaBlockedContent {
    QString title;
    QString body;
    /// Set when the website address is usable: the dialog offers it.
    std::optional<QString> websiteUrl;
};

class CaptchaGate {
public:
    static constexpr const char* kTurnstileOriginKey = "CAPTCHA_TURNSTILE_ORIGIN";
    static constexpr const char* kRecaptchaOriginKey = "CAPTCHA_RECAPTCHA_ORIGIN";
    static constexpr int kSolveLimitSeconds = 60;

    static inline std::chrono::milliseconds configLimit { 8000 };
    /// Solves the verification in the web-view dialog; wired by the
    /// application. Unwired, every verification is unreachable.
    static inline std::function<QCoro::Task<CaptchaResult>(QString origin, CaptchaSpec spec)> solver;
    /// The error toast; wired by the application.
    static inline std::function<void(const QString& message)> errorToast;
    /// Where issues go; the crash reporter by default.
    static inline std::function<void(const QString& type, const QString& detail)> issueSink;

    /// pageShown: whether the calling page is still shown.
    static QCoro::Task<CaptchaGateResult> passCaptcha(std::function<bool()> pageShown);

    static std::optional<QString> captchaFailOpenHint(const CaptchaGateResult& result);
    static bool looksLikeCaptchaError(const QString& message);
    static CaptchaBlockedContent blockedDialogContent(const QString& panelMessage);

    static QString safeSiteKey(const QString& text);
    /// The site key as a single-quoted script string.
    static QString jsString(const QString& text);
    static QString buildCaptchaHtml(const CaptchaSpec& spec);
    static QString captchaWebViewOrigin(const QString& origin);
    static QString preferDomainOrigin(const QString& origin, const QStringList& panelUrls, const QString& website);
    static bool isIpHost(const QString& host);

    /// Whether a console message of the page is worth a log line.
    static bool keepConsoleMessage(const QString& message);
};

} // namespace kestivo::account
