/*
 * Decides whether a panel request needs a captcha, has it solved and returns the form field that
 * carries the token. passCaptcha drives the flow: it reads the guest configuration within a time
 * limit, resolve() turns that into a kind and site key, preferDomainOrigin() picks the page
 * address, and the solver hook answers with a token or a failure. Unreadable or empty
 * configuration lets the request through; a failed verification stops it with a toast and an issue
 * report, a cancelled one silently. The remaining helpers build the page around the widget, escape
 * the site key for it, filter its console output and fill the blocked dialog.
 */
#include "account/panel/captcha_gate.h"

#include "account/config/board_config.h"
#include "account/panel/guest_config_provider.h"
#include "boardsdk/board_sdk.h"
#include "common/async/time_box.h"
#include "common/build_values.h"
#include "common/localized_text_source.h"
#include "common/log/common_print.h"
#include "common/log/crash_reporter.h"
#include "common/text_keys.h"

#include <QRegularExpression>
#include <QUrl>

namespace kestivo::account {

namespace {

void log(const QString& message)
{
    commonPrint().log(QStringLiteral("[captcha] ") + message);
}

// Falls back when the build value is blank. Trailing slashes are all removed because callers
// append a path that begins with one.
QString origin(const char* key, const char* fallback)
{
    QString value = BuildValues::instance().value(QString::fromLatin1(key)).trimmed();
    if (value.isEmpty())
        value = QString::fromLatin1(fallback);
    while (value.endsWith(u'/'))
        value.chop(1);
    return value;
}

// The ampersand has to be replaced first: done later, it would also hit the ampersands of the
// entities just written and escape them twice.
QString htmlAttribute(QString text)
{
    return text.replace(u'&', QStringLiteral("&amp;"))
        .replace(u'"', QStringLiteral("&quot;"))
        .replace(u'\'', QStringLiteral("&#39;"))
        .replace(u'<', QStringLiteral("&lt;"))
        .replace(u'>', QStringLiteral("&gt;"));
}

// An installed issueSink replaces the crash reporter, so an issue goes to one of them, not both.
void report(const QString& type, const QString& detail)
{
    if (CaptchaGate::issueSink)
        CaptchaGate::issueSink(type, detail);
    else
        CrashReporter::instance().reportIssue(type, detail);
}

// Without an installed errorToast the message is dropped; the caller still sees the failure in its
// result.
void toast(const QString& message)
{
    if (CaptchaGate::errorToast)
        CaptchaGate::errorToast(message);
}

// Gives an empty host for text without a scheme, since QUrl takes a bare host name for a path;
// preferDomainOrigin skips such candidates.
QString hostOfUrl(const QString& text)
{
    return QUrl(text.trimmed()).host();
}

} // namespace

// Uses the enum value as an index, so the list of names has to stay in the order of the
// enumerators.
QString CaptchaSpec::kindName() const
{
    return enumNames<CaptchaKind>().at(int(kind));
}

QString CaptchaSpec::scriptUrl() const
{
    switch (kind) {
    case CaptchaKind::turnstile:
        return origin(CaptchaGate::kTurnstileOriginKey, "https://challenges.cloudflare.com")
            + QStringLiteral("/turnstile/v0/api.js");
    // The key becomes part of the query, so safeSiteKey drops characters such as & and # that
    // would start another parameter or cut the query short.
    case CaptchaKind::recaptchaV3:
        return origin(CaptchaGate::kRecaptchaOriginKey, "https://www.recaptcha.net")
            + QStringLiteral("/recaptcha/api.js?render=") + CaptchaGate::safeSiteKey(siteKey);
    // Version 2 leaves the switch for the plain address below: its key travels in the widget's
    // data-sitekey attribute instead.
    case CaptchaKind::recaptchaV2:
        break;
    }
    return origin(CaptchaGate::kRecaptchaOriginKey, "https://www.recaptcha.net") + QStringLiteral("/recaptcha/api.js");
}

QString CaptchaSpec::fieldName() const
{
    switch (kind) {
    case CaptchaKind::turnstile:
        return QStringLiteral("turnstile_token");
    case CaptchaKind::recaptchaV3:
        return QStringLiteral("recaptcha_v3_token");
    case CaptchaKind::recaptchaV2:
        break;
    }
    return QStringLiteral("recaptcha_data");
}

// The newer-style pair isCaptcha and captchaType wins over isRecaptcha, which counts only while
// isCaptcha is false. With both false there is nothing to solve and the result is none.
std::optional<CaptchaSpec> CaptchaSpec::resolve(const QString& captchaType, bool isCaptcha, bool isRecaptcha,
                                                const std::optional<QString>& recaptchaSiteKey,
                                                const std::optional<QString>& recaptchaV3SiteKey,
                                                const std::optional<QString>& turnstileSiteKey)
{
    // A missing key becomes an empty one rather than no spec, so passCaptcha can tell "captcha on,
    // key missing" from "captcha off".
    auto key = [](const std::optional<QString>& value) { return value.value_or(QString()).trimmed(); };
    if (isCaptcha) {
        const QString type = captchaType.trimmed().toLower();
        if (type == QLatin1String("turnstile"))
            return CaptchaSpec { CaptchaKind::turnstile, key(turnstileSiteKey) };
        if (type == QLatin1String("recaptcha-v3"))
            return CaptchaSpec { CaptchaKind::recaptchaV3, key(recaptchaV3SiteKey) };
        // Catches every other type, an empty or unknown one included, so a panel that asks for a
        // captcha never ends up without a spec.
        return CaptchaSpec { CaptchaKind::recaptchaV2, key(recaptchaSiteKey) };
    }
    if (isRecaptcha)
        return CaptchaSpec { CaptchaKind::recaptchaV2, key(recaptchaSiteKey) };
    return std::nullopt;
}

// Keeps ASCII letters, digits, underscore and hyphen and drops the rest, so "ab c&d-1" becomes
// "abcd-1". The result needs no further escaping in a query or an attribute.
QString CaptchaGate::safeSiteKey(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '-')
            out += c;
    }
    return out;
}

QString CaptchaGate::jsString(const QString& text)
{
    QString out = QStringLiteral("'");
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\'':
            out += QStringLiteral("\\'");
            break;
        case '"':
            out += QStringLiteral("\\\"");
            break;
        // Written as a script escape so that a closing script tag inside the text cannot end the
        // surrounding script element; the script still reads the same character.
        case '<':
            out += QStringLiteral("\\x3C");
            break;
        // Dropped, because a raw line break would end the quoted string with a syntax error.
        case '\r':
        case '\n':
            break;
        case 0x2028:
            out += QStringLiteral("\\u2028");
            break;
        case 0x2029:
            out += QStringLiteral("\\u2029");
            break;
        default:
            out += c;
        }
    }
    return out + u'\'';
}

// Wraps the widget of the given kind in a page whose head defines send() and fail(). Those come
// before the body because the widget code refers to them by name.
QString CaptchaGate::buildCaptchaHtml(const CaptchaSpec& spec)
{
    QString body;
    const QString script = htmlAttribute(spec.scriptUrl());
    switch (spec.kind) {
    // The callback is defined ahead of the script that calls it, since an async script may run as
    // soon as it arrives. The onload query is appended before escaping, so the whole address is
    // escaped once.
    case CaptchaKind::turnstile:
        body = QStringLiteral("<div id=\"box\"></div>\n<script>window.onloadTurnstileCallback = function () {\n"
                              "  turnstile.render('#box', {\n    sitekey: ")
            + jsString(spec.siteKey)
            + QStringLiteral(",\n    callback: function (t) { send(t); },\n"
                             "    'error-callback': function () { fail('turnstile-error'); },\n"
                             "    'timeout-callback': function () { fail('turnstile-timeout'); }\n  });\n};</script>\n"
                             "<script src=\"")
            + htmlAttribute(spec.scriptUrl() + QStringLiteral("?onload=onloadTurnstileCallback"))
            + QStringLiteral("\" async defer></script>\n");
        break;
    // No widget is shown: the token is requested once the page has loaded. The script is not
    // async, so a missing grecaptcha at that point means it failed to load, which is reported
    // instead of waiting forever.
    case CaptchaKind::recaptchaV3:
        body = QStringLiteral("<script src=\"") + script
            + QStringLiteral("\"></script>\n<script>window.addEventListener('load', function () {\n"
                             "  if (!window.grecaptcha) { fail('script-not-loaded'); return; }\n"
                             "  grecaptcha.ready(function () {\n    grecaptcha.execute(")
            + jsString(spec.siteKey)
            + QStringLiteral(", { action: 'register' }).then(function (t) { send(t); }, "
                             "function () { fail('execute-failed'); });\n  });\n});</script>\n");
        break;
    // An expired answer counts as a failure just like an error. The key goes into an attribute
    // here, hence safeSiteKey rather than jsString.
    case CaptchaKind::recaptchaV2:
        body = QStringLiteral("<div class=\"g-recaptcha\" data-sitekey=\"") + safeSiteKey(spec.siteKey)
            + QStringLiteral("\" data-callback=\"send\" data-error-callback=\"onErr\" data-expired-callback=\"onErr\">"
                             "</div>\n<script>function onErr() { fail('recaptcha-error'); }</script>\n<script src=\"")
            + script + QStringLiteral("\" async defer></script>\n");
        break;
    }
    // Only the first outcome counts: reported blocks later calls, so an error after a token
    // changes nothing. If captchaBridge does not exist yet, the outcome is kept in
    // window.captchaPending instead of being lost.
    return QStringLiteral(
               "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n"
               "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
               "<style>html, body { margin: 0; height: 100%; background: transparent; }\n"
               "body { display: flex; align-items: center; justify-content: center; font: 14px system-ui, sans-serif; }"
               "</style>\n"
               "<script>var reported = false;\n"
               "function report(o) { if (reported) return; reported = true;\n"
               "  if (window.captchaBridge) { window.captchaBridge(o); } else { window.captchaPending = o; } }\n"
               "function send(t) { report({ ok: true, token: String(t) }); }\n"
               "function fail(reason) { report({ ok: false, reason: String(reason) }); }</script>\n"
               "</head><body>\n")
        + body + QStringLiteral("</body></html>\n");
}

// Reduces an address to scheme, host and port, with the scheme forced to https. Input without a
// usable host comes back unchanged.
QString CaptchaGate::captchaWebViewOrigin(const QString& origin)
{
    const QString trimmed = origin.trimmed();
    const QUrl url(trimmed);
    if (!url.isValid() || url.host().isEmpty())
        return origin;
    QString host = url.host();
    // QUrl::host() returns an IPv6 address without its brackets; they are needed again before a
    // port can follow.
    if (host.contains(u':') && !host.startsWith(u'['))
        host = u'[' + host + u']';
    QString base = QStringLiteral("https://") + host;
    const int port = url.port();
    // Port 80 is dropped along with 443 because it belongs to the http scheme just replaced. An
    // explicit 8080 stays, and an absent port is -1.
    if (port > 0 && port != 80 && port != 443)
        base += u':' + QString::number(port);
    return base;
}

// Goes by shape alone: four dotted groups of one to three digits, or a colon, which a host name
// cannot contain.
bool CaptchaGate::isIpHost(const QString& host)
{
    if (host.isEmpty())
        return false;
    static const QRegularExpression ipv4(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$"));
    return ipv4.match(host).hasMatch() || host.contains(u':') || (host.startsWith(u'[') && host.endsWith(u']'));
}

// Takes the first address whose host is a name, trying origin, then the panel addresses in order,
// then the website. If all are IP addresses or unusable, origin is returned as given.
QString CaptchaGate::preferDomainOrigin(const QString& origin, const QStringList& panelUrls, const QString& website)
{
    QStringList candidates { origin };
    candidates << panelUrls << website;
    for (const QString& candidate : candidates) {
        const QString trimmed = candidate.trimmed();
        if (trimmed.isEmpty())
            continue;
        const QString host = hostOfUrl(trimmed);
        if (!host.isEmpty() && !isIpHost(host))
            return trimmed;
    }
    return origin;
}

// The Chinese wording is checked on its own; the English words are compared in lower case, so
// "Captcha" matches too.
bool CaptchaGate::looksLikeCaptchaError(const QString& message)
{
    if (message.isEmpty())
        return false;
    if (message.contains(QStringLiteral("人机")))
        return true;
    const QString lower = message.toLower();
    return lower.contains(QLatin1String("captcha")) || lower.contains(QLatin1String("turnstile"))
        || lower.contains(QLatin1String("recaptcha"));
}

std::optional<QString> CaptchaGate::captchaFailOpenHint(const CaptchaGateResult& result)
{
    if (!result.failOpen)
        return std::nullopt;
    return localizedText(msg::captchaConfigUnavailableHint);
}

CaptchaBlockedContent CaptchaGate::blockedDialogContent(const QString& panelMessage)
{
    CaptchaBlockedContent content;
    content.title = localizedText(msg::captchaGateTitle);
    content.body = localizedText(msg::captchaGateBody);
    if (!panelMessage.trimmed().isEmpty())
        content.body += QStringLiteral("\n\n")
            + localizedText(TextKey("captchaGatePanelHint")).replace(QStringLiteral("{0}"), panelMessage.trimmed());
    const QString website = BoardConfig::websiteUrl().trimmed();
    const QUrl url(website);
    // A website without a scheme is left out, so the dialog does not offer it.
    if (!website.isEmpty() && url.isValid() && !url.scheme().isEmpty())
        content.websiteUrl = website;
    return content;
}

// Messages starting with %c carry console styling and pass only if they mention turnstile, error
// or cloudflare in any case. Those that pass still go through the noise filter below, which is
// case-sensitive.
bool CaptchaGate::keepConsoleMessage(const QString& message)
{
    if (message.startsWith(QLatin1String("%c"))) {
        const QString lower = message.toLower();
        if (!lower.contains(QLatin1String("turnstile")) && !lower.contains(QLatin1String("error"))
            && !lower.contains(QLatin1String("cloudflare")))
            return false;
    }
    return !message.contains(QLatin1String("OTS parsing")) && !message.contains(QLatin1String("Permissions-Policy"))
        && !message.contains(QLatin1String("Unrecognized feature"));
}

QCoro::Task<CaptchaGateResult> CaptchaGate::passCaptcha(std::function<bool()> pageShown)
{
    // Declared outside the try block because the steps after it still need the value.
    std::optional<boardsdk::ConfigModel> config;
    try {
        auto read = co_await withTimeout(configProvider().read(), configLimit);
        config = std::move(read);
    } catch (const std::exception& e) {
        // An exception while reading, whatever its cause, must not block registration: the empty
        // field map lets the request go out and failOpen triggers the later hint.
        log(QStringLiteral("面板配置不可用(") + QString::fromUtf8(e.what()) + QStringLiteral("),跳过人机验证直接提交"));
        co_return CaptchaGateResult { QMap<QString, QString> {}, true };
    }
    if (!config) {
        log(QStringLiteral("面板配置为空,跳过人机验证直接提交"));
        co_return CaptchaGateResult { QMap<QString, QString> {}, true };
    }
    const std::optional<CaptchaSpec> spec
        = CaptchaSpec::resolve(config->captchaType, config->isCaptcha, config->isRecaptcha, config->recaptchaSiteKey,
                               config->recaptchaV3SiteKey, config->turnstileSiteKey);
    if (!spec)
        co_return CaptchaGateResult { QMap<QString, QString> {}, false };

    QString origin = boardsdk::BoardSDK::instance().currentBaseUrl().value_or(QString());
    try {
        origin = preferDomainOrigin(origin, BoardConfig::allPanelUrls(), BoardConfig::websiteUrl());
    } catch (const std::exception&) { }
    if (origin.trimmed().isEmpty()) {
        toast(localizedText(msg::captchaNoPanel));
        co_return CaptchaGateResult {};
    }
    const QString host = hostOfUrl(origin);
    log(QStringLiteral("验证码来源域名: ") + (host.isEmpty() ? origin : host));
    // The page may have been closed during the wait for the configuration, so this is checked
    // before a dialog opens. An empty pageShown skips the check.
    if (pageShown && !pageShown())
        co_return CaptchaGateResult {};

    CaptchaResult result;
    // Tested before the solver, so no dialog opens for a widget that could not render without a
    // key.
    if (spec->siteKey.isEmpty()) {
        log(QStringLiteral("面板开了 %1 但未下发 site key").arg(spec->kindName()));
        result.failure = CaptchaFailure::missingSiteKey;
    } else if (solver) {
        auto solved = co_await solver(origin, *spec);
        result = std::move(solved);
    } else {
        result.failure = CaptchaFailure::unreachable;
    }
    // isOk() requires a non-empty token, which is what makes the dereference valid.
    if (result.isOk())
        co_return CaptchaGateResult { QMap<QString, QString> { { spec->fieldName(), *result.token } }, false };

    // A result with neither token nor reason, for example an empty token, is treated as rejected.
    switch (result.failure.value_or(CaptchaFailure::rejected)) {
    case CaptchaFailure::missingSiteKey:
        toast(localizedText(msg::captchaMissingKey));
        report(QStringLiteral("captcha_missing_site_key"), spec->kindName());
        break;
    case CaptchaFailure::unreachable:
        toast(localizedText(spec->kind == CaptchaKind::turnstile ? msg::captchaLoadFailed : msg::captchaUnreachable));
        report(QStringLiteral("captcha_unreachable"), spec->kindName());
        break;
    case CaptchaFailure::rejected:
        toast(localizedText(msg::captchaRejected));
        report(QStringLiteral("captcha_rejected"), spec->kindName());
        break;
    // The user's own choice, so there is neither a toast nor a report.
    case CaptchaFailure::cancelled:
        break;
    }
    co_return CaptchaGateResult {};
}

} // namespace kestivo::account
