/*
 * Checks the start-up settings and writes them out as JSON and as short text. Each section handles
 * its own part, and the top-level settings combine the results. Validation comes in two forms: a
 * quick yes or no per section, and a list of messages that also examines the address of every
 * source. The output keys are not the ones the asset uses, so this JSON cannot be fed back to the
 * asset parser unchanged.
 */
#include "account/config/config_settings.h"

#include "common/log/log_sanitizer.h"

#include <QUrl>

namespace kestivo::account {

namespace {

QString yesNo(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

Json RemoteSourceConfig::toJson() const
{
    Json json { { "name", name }, { "url", url } };
    if (headers) {
        // Starts as an explicit object, so headers that are set but empty come out as {} and not
        // as null.
        Json map = Json::object();
        for (auto it = headers->begin(); it != headers->end(); ++it)
            map[it.key().toStdString()] = it.value();
        json["headers"] = map;
    }
    if (timeout)
        json["timeoutSeconds"] = timeout->count();
    return json;
}

QString RemoteSourceConfig::toString() const
{
    return QStringLiteral("RemoteSourceConfig(name: %1, url: %2)").arg(name, maskUrl(url));
}

// Looks at whether there are sources, not at their addresses; getValidationErrors() judges those.
// A time-out of 0 seconds fails and 1 passes, while a retry delay of 0 is allowed.
bool RemoteConfigSettings::validate() const
{
    return !sources.isEmpty() && maxRetries >= 0 && timeout >= std::chrono::seconds(1)
        && retryDelay >= std::chrono::seconds(0);
}

Json RemoteConfigSettings::toJson() const
{
    // An explicit array keeps an empty source list as [] in the output; a default-constructed Json
    // would give null.
    Json list = Json::array();
    for (const auto& source : sources)
        list.push_back(source.toJson());
    return Json { { "sources", list },
                  { "maxRetries", maxRetries },
                  { "timeoutSeconds", timeout.count() },
                  { "retryDelaySeconds", retryDelay.count() } };
}

QString RemoteConfigSettings::toString() const
{
    return QStringLiteral("RemoteConfigSettings(sources: %1, maxRetries: %2, timeout: %3s, retryDelay: %4s)")
        .arg(sources.size())
        .arg(maxRetries)
        .arg(timeout.count())
        .arg(retryDelay.count());
}

Json SubscriptionSettings::toJson() const
{
    return Json { { "preferEncrypt", preferEncrypt } };
}

QString SubscriptionSettings::toString() const
{
    return QStringLiteral("SubscriptionSettings(preferEncrypt: %1)").arg(yesNo(preferEncrypt));
}

// Letter case is ignored for the check only: "INFO" passes and stays stored as "INFO". A short
// form such as "warn" fails.
bool LogSettings::validate() const
{
    static const QStringList levels { QStringLiteral("debug"), QStringLiteral("info"), QStringLiteral("warning"),
                                      QStringLiteral("error") };
    return levels.contains(level.toLower()) && !prefix.isEmpty();
}

Json LogSettings::toJson() const
{
    return Json { { "enabled", enabled }, { "level", level }, { "prefix", prefix } };
}

QString LogSettings::toString() const
{
    return QStringLiteral("LogSettings(enabled: %1, level: %2, prefix: %3)").arg(yesNo(enabled), level, prefix);
}

// What is not assigned here keeps the defaults declared in the structs: no sources, no encryption
// preference, logging enabled at "info". With maxRetries at 0 the retry round is off, so the delay
// has nothing to act on.
ConfigSettings ConfigSettings::fallback()
{
    ConfigSettings settings;
    settings.provider = QStringLiteral("Zuvi");
    settings.apiPrefix = QStringLiteral("/api/v1");
    settings.remoteConfig.maxRetries = 0;
    settings.remoteConfig.timeout = std::chrono::seconds(5);
    settings.remoteConfig.retryDelay = std::chrono::seconds(2);
    settings.log.prefix = QStringLiteral("[BoardConfig]");
    return settings;
}

bool ConfigSettings::validate() const
{
    return remoteConfig.validate() && log.validate();
}

// Collects faults instead of stopping at the first. Source messages carry a zero-based position,
// so the second source is reported as "sources[1]: ".
QStringList ConfigSettings::getValidationErrors() const
{
    QStringList errors;
    if (remoteConfig.sources.isEmpty())
        errors << QStringLiteral("Remote config sources cannot be empty");
    if (remoteConfig.maxRetries < 0)
        errors << QStringLiteral("Max retries must be >= 0");
    if (remoteConfig.timeout < std::chrono::seconds(1))
        errors << QStringLiteral("Timeout must be greater than 0");
    for (int i = 0; i < remoteConfig.sources.size(); ++i) {
        const QString prefix = QStringLiteral("sources[%1]: ").arg(i);
        const QString& url = remoteConfig.sources.at(i).url;
        if (url.isEmpty()) {
            errors << prefix + QStringLiteral("Source URL cannot be empty");
            // An empty address gets this one message only; without the skip the URL checks below
            // would add a second.
            continue;
        }
        // Strict mode reports malformed text instead of repairing it. An address like
        // "example.com/x" still parses, as a relative path, and is caught by the scheme and host
        // test.
        const QUrl parsed(url, QUrl::StrictMode);
        if (!parsed.isValid())
            errors << prefix + QStringLiteral("Invalid URL: ") + maskUrl(url);
        else if (parsed.scheme().isEmpty() || parsed.host().isEmpty())
            errors << prefix + QStringLiteral("Invalid URL format: ") + maskUrl(url);
    }
    if (!log.validate()) {
        // Must match the list in LogSettings::validate(); a level refused there but accepted here
        // would fail validation without a message.
        static const QStringList levels { QStringLiteral("debug"), QStringLiteral("info"), QStringLiteral("warning"),
                                          QStringLiteral("error") };
        if (!levels.contains(log.level.toLower()))
            errors << QStringLiteral("Invalid log level: ") + log.level;
        if (log.prefix.isEmpty())
            errors << QStringLiteral("Log prefix cannot be empty");
    }
    return errors;
}

Json ConfigSettings::toJson() const
{
    return Json { { "currentProvider", provider },
                  { "apiPrefix", apiPrefix },
                  { "remoteConfig", remoteConfig.toJson() },
                  { "subscription", subscription.toJson() },
                  { "log", log.toJson() } };
}

QString ConfigSettings::toString() const
{
    // All five markers are filled in one pass, so a "%1" inside a nested text stays as it is. The
    // remote section contributes only its source count, not the addresses.
    return QStringLiteral("ConfigSettings(provider: %1, apiPrefix: %2, %3, %4, %5)")
        .arg(provider, apiPrefix, remoteConfig.toString(), subscription.toString(), log.toString());
}

} // namespace kestivo::account
