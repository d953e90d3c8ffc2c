/*
 * Turns a ticket's numbers and times into what the views show: chip text keys with a tone,
 * localized ages, date and clock text, and Markdown image lines. Ages are counted on epoch
 * microseconds and so do not depend on the time zone, while dates and clocks are converted to
 * local time first. Nothing is kept between calls, and the caller passes in the current time.
 */
#include "usercentre/ticket_labels.h"

#include "l10n/app_localizations.h"

namespace kestivo::usercentre {

namespace {

// In microseconds, to match microsecondsSinceEpoch(). 30 days come to 2,592,000,000,000, which
// needs 64 bits.
constexpr qint64 kMinute = 60LL * 1000 * 1000;
constexpr qint64 kHour = 60 * kMinute;
constexpr qint64 kDay = 24 * kHour;

QDateTime local(const DateTime& time)
{
    return time.toQDateTime().toLocalTime();
}

QString clock(const QDateTime& time)
{
    return time.toString(QStringLiteral("HH:mm"));
}

} // namespace

TicketChip ticketStatusLabel(qint64 status, qint64 replyStatus)
{
    if (status == 1)
        return { QStringLiteral("ticketClosed"), QStringLiteral("grey") };
    if (replyStatus == 1)
        return { QStringLiteral("ticketReplied"), QStringLiteral("green") };
    return { QStringLiteral("awaitingReply"), QStringLiteral("orange") };
}

TicketChip ticketPriorityLabel(qint64 level)
{
    switch (level) {
    case 0:
        return { QStringLiteral("priorityLow"), QStringLiteral("teal") };
    case 1:
        return { QStringLiteral("priorityMedium"), QStringLiteral("orange") };
    case 2:
        return { QStringLiteral("priorityHigh"), QStringLiteral("red") };
    default:
        return { QStringLiteral("priorityNormal"), QStringLiteral("grey") };
    }
}

QString ticketRelativeTime(const DateTime& updatedAt, const DateTime& now)
{
    // Each unit is a whole count cut toward zero, so the tests below must run from the smallest
    // unit up: 90 minutes give minutes 90, hours 1, days 0 and read as one hour ago. A negative
    // difference has minutes below 1 and stops at the first test.
    const qint64 elapsed = now.microsecondsSinceEpoch() - updatedAt.microsecondsSinceEpoch();
    const qint64 minutes = elapsed / kMinute;
    const qint64 hours = elapsed / kHour;
    const qint64 days = elapsed / kDay;
    const AppLocalizations& texts = appLocalizations();
    if (minutes < 1)
        return texts.text(QStringLiteral("justNow"));
    if (hours < 1)
        return texts.text(QStringLiteral("minutesAgo"), { MessageArg(minutes) });
    if (days < 1)
        return texts.text(QStringLiteral("hoursAgo"), { MessageArg(hours) });
    if (days < 30)
        return texts.text(QStringLiteral("daysAgo"), { MessageArg(days) });
    return ticketDateText(updatedAt);
}

QString ticketDateText(const DateTime& time)
{
    const QDate date = local(time).date();
    return QStringLiteral("%1-%2-%3")
        .arg(date.year())
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

QString ticketMessageTime(const DateTime& time, const DateTime& now)
{
    const QDateTime shown = local(time);
    // Counts elapsed spans of 24 hours, not calendar days: a message from 23:50 read at 00:10 has
    // days 0 and shows "23:50" alone.
    const qint64 days = (now.microsecondsSinceEpoch() - time.microsecondsSinceEpoch()) / kDay;
    if (days == 0)
        return clock(shown);
    return QStringLiteral("%1/%2 ").arg(shown.date().month()).arg(shown.date().day()) + clock(shown);
}

QString imageLine(const QString& url)
{
    return QStringLiteral("![image](") + url + u')';
}

QString withImageLines(const QString& content, const QStringList& urls)
{
    if (urls.isEmpty())
        return content;
    QStringList lines;
    for (const QString& url : urls)
        lines << imageLine(url);
    // The separator stands only between lines, so the text ends without a line break.
    const QString joined = lines.join(u'\n');
    return content.isEmpty() ? joined : content + u'\n' + joined;
}

QString withImageLineAppended(const QString& text, const QString& url)
{
    return text.isEmpty() ? imageLine(url) : text + u'\n' + imageLine(url);
}

bool isMarkdownMessage(const QString& message)
{
    return message.contains(QStringLiteral("!["));
}

bool replyWaitsForStaff(std::optional<bool> lastIsMine)
{
    return lastIsMine.value_or(false);
}

} // namespace kestivo::usercentre
