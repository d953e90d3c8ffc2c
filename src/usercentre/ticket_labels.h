#pragma once

// What the ticket views show of a ticket and its messages: the status and
// priority chips, the list's relative time, the dates and times of the
// conversation, and the Markdown image lines that carry screenshots inside a
// ticket's text.

#include "common/date_time.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace kestivo::usercentre {

struct TicketChip {
    QString key;
    /// "grey", "green", "orange", "teal" or "red".
    QString tone;
};

/// Closed before replied: a closed ticket the staff answered reads "Closed".
TicketChip ticketStatusLabel(qint64 status, qint64 replyStatus);
/// 0 low, 1 medium, 2 high; any other level reads "Normal".
TicketChip ticketPriorityLabel(qint64 level);

/// "Just now" (also for a time ahead), minutes, hours and days ago up to 29
/// days, then the calendar date.
QString ticketRelativeTime(const DateTime& updatedAt, const DateTime& now);
/// "2024-03-07" in local time.
QString ticketDateText(const DateTime& time);
/// "09:05" within a day of now, else "3/7 09:05" (also for a time ahead).
QString ticketMessageTime(const DateTime& time, const DateTime& now);

/// "![image](url)".
QString imageLine(const QString& url);
/// The description followed by one image line per address, each on a line
/// of its own; the lines alone when the description is empty.
QString withImageLines(const QString& content, const QStringList& urls);
/// The reply text with the image line added after it on a new line; an empty
/// text becomes the line alone.
QString withImageLineAppended(const QString& text, const QString& url);
/// A message is drawn as Markdown only when it holds an image line opener.
bool isMarkdownMessage(const QString& message);

/// A reply waits for the staff while the conversation ends with the user's
/// own message: the panels refuse a second message in a row. `lastIsMine`
/// is none for a ticket without messages, which never waits.
bool replyWaitsForStaff(std::optional<bool> lastIsMine);

} // namespace kestivo::usercentre
