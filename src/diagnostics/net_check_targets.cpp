/*
 * Settles what the network check will test, taking the build value if it is well formed and the
 * built-in targets otherwise. The build value passes through a parser that checks size, JSON
 * shape, host and probe addresses in turn and stops at the first mismatch. Acceptance is all or
 * nothing: one bad probe address refuses the whole value, so configured and built-in targets are
 * not mixed.
 */
#include "diagnostics/net_check_targets.h"

#include "common/build_values.h"
#include "common/json_reader.h"
#include "common/log/common_print.h"

namespace kestivo {

namespace {
// A value names one host and three addresses: far below this.
constexpr qsizetype kMaxSettingBytes = 4096;
} // namespace

NetCheckTargets NetCheckTargets::defaults()
{
    return {
        QStringLiteral("www.google.com"),
        {
            QUrl(QStringLiteral("https://www.gstatic.com/generate_204")),
            QUrl(QStringLiteral("https://cp.cloudflare.com/generate_204")),
            QUrl(QStringLiteral("https://captive.apple.com/library/test/success.html")),
        },
    };
}

std::optional<NetCheckTargets> NetCheckTargets::fromSetting(const QString& text, QString* error)
{
    // Lets each check below refuse in one return statement. `error` may be null, and it is written
    // only on a refusal.
    auto refuse = [error](const QString& reason) -> std::optional<NetCheckTargets> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    // Must come before the parse: blank text is no JSON object and would otherwise be refused and
    // logged instead of quietly giving the defaults.
    if (text.trimmed().isEmpty())
        return defaults();
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() > kMaxSettingBytes)
        return refuse(QStringLiteral("longer than %1 bytes").arg(kMaxSettingBytes));
    // Unreadable JSON becomes a null value here, so the object check below covers both malformed
    // text and a wrong top-level type.
    const Json value = readJsonOrNothing(std::string_view(utf8.constData(), size_t(utf8.size()))).value_or(Json());
    if (!value.is_object())
        return refuse(QStringLiteral("not an object"));
    // A missing key reads as null and fails the type checks below. The object check has to come
    // first, since value() throws on other JSON types.
    const Json host = value.value("host", Json());
    const Json probes = value.value("probes", Json());
    if (!host.is_string())
        return refuse(QStringLiteral("no text host"));
    NetCheckTargets targets;
    targets.defaultHost = QString::fromStdString(host.get<std::string>()).trimmed();
    // The text must come back unchanged as the authority of an https address. "example.com/a" is
    // refused because its authority is only "example.com".
    const QUrl asHost(QStringLiteral("https://") + targets.defaultHost);
    if (targets.defaultHost.isEmpty() || !asHost.isValid() || asHost.host().isEmpty()
        || asHost.authority() != targets.defaultHost || !asHost.path().isEmpty())
        return refuse(QStringLiteral("the host is not a bare host name"));
    if (!probes.is_array() || probes.size() != size_t(kProbeCount))
        return refuse(QStringLiteral("not a list of %1 probe addresses").arg(kProbeCount));
    for (const auto& entry : probes) {
        if (!entry.is_string())
            return refuse(QStringLiteral("a probe address is not a text"));
        // Strict mode makes a malformed address invalid, where QUrl's default mode would try to
        // repair it.
        const QUrl address(QString::fromStdString(entry.get<std::string>()), QUrl::StrictMode);
        const auto scheme = address.scheme();
        if (!address.isValid() || address.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
            return refuse(QStringLiteral("a probe address is not http(s) with a host"));
        targets.probes.append(address);
    }
    return targets;
}

NetCheckTargets NetCheckTargets::fromBuildValues()
{
    const QString key = QString::fromLatin1(kBuildValueKey);
    QString error;
    if (auto targets = fromSetting(BuildValues::instance().value(key), &error))
        return *targets;
    // The log names the key and the reason for the refusal, not the value itself.
    commonPrint().log(QStringLiteral("[net_check] %1 refused: %2; the built-in targets stay").arg(key, error));
    return defaults();
}

} // namespace kestivo
