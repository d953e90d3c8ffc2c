/*
 * Completes a subscription address in two steps: ensureScheme makes it absolute, then
 * ensureZuviFlag adds the flag chosen by flagValue. A flag already in the query is kept whatever
 * its value.
 */
#include "account/features/subscription/utils/subscription_url_helper.h"

#include "account/config/board_config.h"
#include "account/services/oss_mode_manager.h"
#include "common/build_values.h"

#include <QUrl>
#include <QUrlQuery>

namespace kestivo::account {

namespace {

QString ensureScheme(const QString& address)
{
    const QString trimmed = address.trimmed();
    const QUrl url(trimmed);
    const QString scheme = url.scheme().toLower();
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty())
        return trimmed;
    QString rest = trimmed;
    while (rest.startsWith(u'/'))
        rest.remove(0, 1);
    return QStringLiteral("https://") + rest;
}

} // namespace

QString SubscriptionUrlHelper::flagValue()
{
    // In mode 1 the board configuration decides; in other modes the build setting does.
    if (OssModeManager::currentMode == 1) {
        if (BoardConfig::isSubscriptionEncrypted()) {
            const QString flag = BoardConfig::subscriptionFlag().trimmed();
            return flag.isEmpty() ? QStringLiteral("vivudiruviv") : flag;
        }
        return QStringLiteral("meta");
    }
    const QString setting = BuildValues::instance().value(QStringLiteral("PREFER_ENCRYPT")).trimmed().toLower();
    // Only these three words switch the encrypted flag off; other text, blank included, leaves
    // "zuvi".
    const bool off
        = setting == QLatin1String("no") || setting == QLatin1String("false") || setting == QLatin1String("0");
    return off ? QStringLiteral("meta") : QStringLiteral("zuvi");
}

QString SubscriptionUrlHelper::ensureZuviFlag(const QString& address)
{
    try {
        QUrl url(ensureScheme(address));
        // The caller's own text is returned here, without the scheme that ensureScheme may have
        // added.
        if (!url.isValid())
            return address;
        QUrlQuery query(url);
        if (query.hasQueryItem(QStringLiteral("flag")))
            return url.toString(QUrl::FullyEncoded);
        query.addQueryItem(QStringLiteral("flag"), flagValue());
        url.setQuery(query);
        return url.toString(QUrl::FullyEncoded);
    } catch (const std::exception&) {
        return address;
    }
}

} // namespace kestivo::account
