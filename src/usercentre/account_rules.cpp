/*
 * Small rules that turn account data into text and yes-or-no answers, each worked out from its
 * arguments alone, with the wording looked up in the app's translations by key.
 */
#include "usercentre/account_rules.h"

#include "l10n/app_localizations.h"

namespace kestivo::usercentre {

namespace {

QString text(const char* key, const QList<MessageArg>& args = {})
{
    return appLocalizations().text(QString::fromLatin1(key), args);
}

bool knownKind(const std::optional<QString>& panelType)
{
    if (!panelType)
        return false;
    const QString kind = panelType->toLower();
    return kind == QLatin1String("xboard") || kind == QLatin1String("v2board") || kind == QLatin1String("xv2b");
}

} // namespace

QString maskEmail(const QString& email)
{
    const qsizetype at = email.indexOf(u'@');
    if (at <= 1)
        return email;
    const qsizetype kept = at == 2 ? 1 : 3;
    return email.left(kept) + QStringLiteral("***") + email.mid(at);
}

QString resetText(const QDateTime& nextResetAt, const QDateTime& now)
{
    // Whole days toward zero: 23 hours either way is still "today".
    const qint64 days = now.msecsTo(nextResetAt) / 86'400'000;
    // 47 hours ahead gives 1 and the "in days" text; 25 hours past gives -1 and falls through to
    // the last line.
    if (days > 0)
        return text("mineTrafficResetIn", { MessageArg(days) });
    if (days == 0)
        return text("mineTrafficResetToday");
    return text("mineTrafficReset");
}

QString cardDate(const QDateTime& at)
{
    return at.toString(QStringLiteral("yyyy-MM-dd"));
}

bool supportsAccountSecurity(const std::optional<QString>& panelType)
{
    return knownKind(panelType);
}

bool supportsEmailReminder(const std::optional<QString>& panelType)
{
    return knownKind(panelType);
}

bool showsTopUp(const std::optional<QString>& panelType)
{
    return panelType && *panelType != QLatin1String("xboard");
}

// The reason counts by being present, so even an empty one blocks the check-in.
bool canCheckIn(const boardsdk::CheckinStatus& status)
{
    return status.enabled && !status.checkedToday && !status.reason;
}

QString checkinTooltip(const boardsdk::CheckinStatus& status)
{
    if (status.reason)
        return *status.reason;
    if (status.checkedToday)
        return text("checkinChecked");
    if (status.streak <= 1)
        return text("checkinEntry");
    return text("checkinStreakDays", { MessageArg(status.streak) });
}

} // namespace kestivo::usercentre
