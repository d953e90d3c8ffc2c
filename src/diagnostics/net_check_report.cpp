/*
 * Renders a finished check as plain text in the app's language: title, time, domain and VPN state,
 * then the DNS lines and the HTTPS lines of each route. It only formats the report's fields and
 * measures nothing itself.
 */
#include "diagnostics/net_check_report.h"

#include "l10n/app_localizations.h"

namespace kestivo {

namespace {

QString mark(const NetCheckStep& step)
{
    return step.ok ? QStringLiteral("✓") : QStringLiteral("✗");
}

QString heading(TextKey key)
{
    return QStringLiteral("▶ ") + appLocalizations().text(key) + QStringLiteral(":\n");
}

QString timedLines(const QList<NetCheckStep>& steps)
{
    QString out;
    // One line a step, such as "  ✓ example.com: HTTP 200 (85ms)".
    for (const auto& step : steps)
        out += QStringLiteral("  ") + mark(step) + u' ' + step.label + QStringLiteral(": ") + step.detail
            + QStringLiteral(" (") + QString::number(step.elapsedMs) + QStringLiteral("ms)\n");
    return out;
}

} // namespace

QString NetCheckReport::text() const
{
    const auto& texts = appLocalizations();
    QString out = texts.networkDiagReportTitle() + u'\n';
    // Local time, fractional seconds, no zone designator.
    out += texts.text(msg::timeLabel) + time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + u'\n';
    out += texts.text(msg::domainLabel) + domain + u'\n';
    out += QStringLiteral("\n▶ ") + texts.text(msg::vpnStatus) + QStringLiteral(": ") + vpnStatus + u'\n';
    out += u'\n' + heading(msg::dnsResolution);
    // Written without the time, unlike the HTTPS lines, so timedLines is not used here.
    for (const auto& step : dns)
        out += QStringLiteral("  ") + mark(step) + u' ' + step.label + QStringLiteral(": ") + step.detail + u'\n';
    out += u'\n' + heading(msg::directHttps) + timedLines(direct);
    // Without proxied steps the whole section is left out, whereas the direct heading appears even
    // when its list is empty.
    if (!proxied.isEmpty())
        out += u'\n' + heading(msg::proxiedHttps) + timedLines(proxied);
    return out;
}

} // namespace kestivo
