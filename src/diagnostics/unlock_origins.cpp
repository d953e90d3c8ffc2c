/*
 * Builds the table of origins that the unlock probes ask, starting from the public sites and
 * replacing those a JSON build value names. fromBuildValues reads that text and passes it to
 * fromSetting, which checks each entry with originOf before storing it. One bad entry refuses the
 * whole text, and the public sites then stay in use with a warning logged. The two tokens are
 * checked on their own, so a refused origins text does not affect them.
 */
#include "diagnostics/unlock_origins.h"

#include "common/build_values.h"
#include "common/json.h"
#include "common/log/file_logger.h"
#include "diagnostics/unlock_result.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <array>
#include <utility>

namespace kestivo {

namespace {

struct EndpointDefault {
    UnlockEndpoint endpoint;
    const char* key;
    const char* origin;
};

// The key column is what a setting must spell, matched exactly and with case. The size is written
// out, so a new endpoint has to raise it too.
constexpr std::array<EndpointDefault, 15> kEndpoints { {
    { UnlockEndpoint::netflixApi, "netflixApi", "https://api.fast.com" },
    { UnlockEndpoint::netflixWeb, "netflixWeb", "https://www.netflix.com" },
    { UnlockEndpoint::disneyDeviceApi, "disneyDeviceApi", "https://disney.api.edge.bamgrid.com" },
    { UnlockEndpoint::disneyWeb, "disneyWeb", "https://disneyplus.com" },
    { UnlockEndpoint::disneyWebWww, "disneyWebWww", "https://www.disneyplus.com" },
    { UnlockEndpoint::bahamutWeb, "bahamutWeb", "https://ani.gamer.com.tw" },
    { UnlockEndpoint::chatgptWeb, "chatgptWeb", "https://chatgpt.com" },
    { UnlockEndpoint::openaiApi, "openaiApi", "https://api.openai.com" },
    { UnlockEndpoint::claudeWeb, "claudeWeb", "https://claude.ai" },
    { UnlockEndpoint::geminiWeb, "geminiWeb", "https://gemini.google.com" },
    { UnlockEndpoint::tiktokWeb, "tiktokWeb", "https://www.tiktok.com" },
    { UnlockEndpoint::youtubeWeb, "youtubeWeb", "https://www.youtube.com" },
    { UnlockEndpoint::primeVideoWeb, "primeVideoWeb", "https://www.primevideo.com" },
    { UnlockEndpoint::spotifyWeb, "spotifyWeb", "https://www.spotify.com" },
    { UnlockEndpoint::bilibiliApi, "bilibiliApi", "https://api.bilibili.com" },
} };

// Compared with QString::size(), so it counts UTF-16 units and not UTF-8 bytes.
constexpr qsizetype kSettingCap = 8 * 1024;

/// A stand-in on this machine (a demo's, a test's) may speak plain http:
/// nothing it is sent leaves the machine.
bool onThisMachine(const QString& host)
{
    // A host name that is not an IP literal gives a null QHostAddress, which is not loopback, so
    // "localhost" needs its own comparison. No name is looked up here.
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

/// "https://host[:port]" (or "http://" to this machine) with nothing after
/// it but an optional "/".
std::optional<QString> originOf(const QString& text)
{
    // StrictMode makes a malformed address invalid, where the default mode would try to repair it.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const bool secure = url.scheme() == QLatin1String("https")
        || (url.scheme() == QLatin1String("http") && onThisMachine(url.host()));
    if (!url.isValid() || !secure || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery()
        || url.hasFragment() || (!url.path().isEmpty() && url.path() != QLatin1String("/")))
        return std::nullopt;
    return url.adjusted(QUrl::RemovePath).toString(QUrl::FullyEncoded);
}

/// A token goes into a query and a header: only the characters the
/// services' tokens are made of.
QString tokenFromBuildValues(const char* key, const QRegularExpression& form)
{
    const QString value = BuildValues::instance().value(QString::fromLatin1(key)).trimmed();
    if (value.isEmpty())
        return {};
    if (!form.match(value).hasMatch()) {
        // Only the key is logged, never the value, which may be a mistyped token.
        unlockCheckLogger().warning(QStringLiteral("%1 is not a token; it is not used").arg(QString::fromLatin1(key)));
        return {};
    }
    return value;
}

} // namespace

UnlockOrigins::UnlockOrigins()
{
    for (const auto& entry : kEndpoints)
        m_origins.insert(entry.endpoint, QString::fromLatin1(entry.origin));
}

std::optional<UnlockOrigins> UnlockOrigins::fromSetting(const QString& text, QString* error)
{
    auto failWith = [error](QString reason) -> std::optional<UnlockOrigins> {
        if (error)
            *error = std::move(reason);
        return std::nullopt;
    };
    UnlockOrigins origins;
    // A blank setting is no error: it means the defaults.
    if (text.trimmed().isEmpty())
        return origins;
    if (text.size() > kSettingCap)
        return failWith(QStringLiteral("longer than %1 characters").arg(kSettingCap));
    const QByteArray bytes = text.toUtf8();
    // The last argument turns exceptions off, so bad JSON comes back as a discarded value.
    const Json document = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return failWith(QStringLiteral("not a JSON object"));
    // Overrides go into a local copy, so a refusal at the third entry also discards the first two.
    for (auto it = document.begin(); it != document.end(); ++it) {
        const QString key = QString::fromStdString(it.key());
        const auto known = std::find_if(kEndpoints.begin(), kEndpoints.end(), [&key](const EndpointDefault& entry) {
            return key == QLatin1String(entry.key);
        });
        if (known == kEndpoints.end())
            return failWith(QStringLiteral("unknown endpoint %1").arg(key));
        // The type is tested first because get<std::string>() throws on a value that is not a
        // string.
        const std::optional<QString> origin
            = it.value().is_string() ? originOf(QString::fromStdString(it.value().get<std::string>())) : std::nullopt;
        if (!origin)
            return failWith(QStringLiteral("%1 is not an https origin").arg(key));
        origins.setOrigin(known->endpoint, *origin);
    }
    return origins;
}

UnlockOrigins UnlockOrigins::fromBuildValues()
{
    const QString setting = BuildValues::instance().value(QString::fromLatin1(kOriginsKey));
    QString error;
    UnlockOrigins origins;
    // When fromSetting gives none, `origins` still holds the defaults it was constructed with.
    if (auto configured = fromSetting(setting, &error))
        origins = std::move(*configured);
    else
        unlockCheckLogger().warning(
            QStringLiteral("%1 refused: %2; the public sites are asked").arg(QString::fromLatin1(kOriginsKey), error));
    static const QRegularExpression netflixForm(QStringLiteral("^[A-Za-z0-9]{1,128}$"));
    // The lookahead bounds the whole length, which the repeated groups cannot do. Dots may only
    // stand between non-empty pieces: "a.b" passes, "a..b" and ".a" do not.
    static const QRegularExpression disneyForm(QStringLiteral("^(?=.{1,1024}$)[A-Za-z0-9_-]+(\\.[A-Za-z0-9_-]+)*$"));
    origins.netflixToken = tokenFromBuildValues(kNetflixTokenKey, netflixForm);
    origins.disneyToken = tokenFromBuildValues(kDisneyTokenKey, disneyForm);
    return origins;
}

} // namespace kestivo
