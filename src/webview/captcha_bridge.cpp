/*
 * Turns the loosely typed map sent by a page's script into a CaptchaReport: report() passes on
 * what parse() accepts and silently drops the rest.
 */
#include "webview/captcha_bridge.h"

namespace kestivo {

CaptchaBridge::CaptchaBridge(std::function<void(CaptchaReport)> onReport, QObject* parent)
    : QObject(parent)
    , m_onReport(std::move(onReport))
{ }

std::optional<CaptchaReport> CaptchaBridge::parse(const QVariantMap& message)
{
    const QVariant ok = message.value(QStringLiteral("ok"));
    // The type must match exactly: a string "true" or a number 1 is refused, not converted.
    if (ok.typeId() != QMetaType::Bool)
        return std::nullopt;
    const QString field = ok.toBool() ? QStringLiteral("token") : QStringLiteral("reason");
    for (auto it = message.begin(); it != message.end(); ++it) {
        if (it.key() != QLatin1String("ok") && it.key() != field)
            return std::nullopt;
    }
    // A missing text is allowed and reads as empty: {ok: false} gives a failed report without a
    // reason.
    const QVariant text = message.value(field);
    if (text.isValid() && text.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString value = text.toString();
    if (value.size() > kMaxTextLength)
        return std::nullopt;
    return CaptchaReport { ok.toBool(), value };
}

void CaptchaBridge::report(const QVariantMap& message)
{
    if (const auto parsed = parse(message); parsed && m_onReport)
        m_onReport(*parsed);
}

} // namespace kestivo
