/*
 * Checks how support tickets are worded: status and priority chips, times, and image links placed
 * in message text. The time helpers get the present moment as an argument, so each case fixes its
 * own and steps back from it by a number of seconds, without reading the clock. Expected times are
 * built and read in local time. The image checks compare whole strings, because the exact number
 * of line breaks is part of the result.
 */
#include "l10n/localization.h"
#include "support/qt_printers.h"
#include "usercentre/ticket_labels.h"

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

using namespace usercentre;

// One second in microseconds, the unit in which DateTime is counted here.
constexpr qint64 kSecond = 1000 * 1000;

DateTime at(int year, int month, int day, int hour, int minute)
{
    return DateTime::fromQDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::LocalTime));
}

// Steps back by elapsed time, not by calendar fields. Negative seconds give a moment ahead of now.
DateTime before(const DateTime& now, qint64 seconds)
{
    return DateTime::fromMicrosecondsSinceEpoch(now.microsecondsSinceEpoch() - seconds * kSecond);
}

class TicketLabels : public ::testing::Test {
protected:
    void SetUp() override { Localization::instance().applyLanguageSetting(QStringLiteral("en")); }
};

TEST_F(TicketLabels, StatusIsTestedBeforeTheReplyAndUnknownLevelsReadNormal)
{
    // The first two numbers are status and reply. Both rows with status 1 read closed, so the
    // reply only matters while the status is 0.
    const std::tuple<qint64, qint64, const char*, const char*> statuses[] = {
        { 1, 1, "ticketClosed", "grey" },
        { 1, 0, "ticketClosed", "grey" },
        { 0, 1, "ticketReplied", "green" },
        { 0, 0, "awaitingReply", "orange" },
    };
    for (const auto& [status, reply, key, tone] : statuses) {
        SCOPED_TRACE(key);
        EXPECT_EQ(ticketStatusLabel(status, reply).key, QString::fromLatin1(key));
        EXPECT_EQ(ticketStatusLabel(status, reply).tone, QString::fromLatin1(tone));
    }
    // Levels 0 to 2 have their own label; 3 and -1 check that values on either side of that range
    // fall back to normal.
    const std::tuple<qint64, const char*, const char*> levels[] = {
        { 0, "priorityLow", "teal" },    { 1, "priorityMedium", "orange" }, { 2, "priorityHigh", "red" },
        { 3, "priorityNormal", "grey" }, { -1, "priorityNormal", "grey" },
    };
    for (const auto& [level, key, tone] : levels) {
        SCOPED_TRACE(level);
        EXPECT_EQ(ticketPriorityLabel(level).key, QString::fromLatin1(key));
        EXPECT_EQ(ticketPriorityLabel(level).tone, QString::fromLatin1(tone));
    }
}

TEST_F(TicketLabels, RelativeTimesAtEachBoundary)
{
    const DateTime now = at(2024, 5, 10, 12, 0);
    // Pairs sit on both sides of a unit change, and units are rounded down: 3599 seconds is still
    // 59 min, 3600 is 1 h. A moment five minutes ahead reads as just now, not as a negative age.
    const std::pair<qint64, const char*> cases[] = {
        { 59, "Just now" },
        { 60, "1 min ago" },
        { 59 * 60 + 59, "59 min ago" },
        { 3600, "1 h ago" },
        { 23 * 3600 + 59 * 60, "23 h ago" },
        { 24 * 3600, "1 d ago" },
        { 29 * 86400 + 23 * 3600, "29 d ago" },
        { -5 * 60, "Just now" },
    };
    for (const auto& [ago, expected] : cases) {
        SCOPED_TRACE(ago);
        EXPECT_EQ(ticketRelativeTime(before(now, ago), now), QString::fromLatin1(expected));
    }
    // From 30 days on: the calendar date, month and day with a leading zero.
    EXPECT_EQ(ticketRelativeTime(at(2024, 3, 7, 9, 5), now), QStringLiteral("2024-03-07"));
    // Exactly 30 days is the first age shown as a date; 29 days and 23 hours above is still
    // relative.
    EXPECT_EQ(ticketRelativeTime(before(now, 30 * 86400), now), QStringLiteral("2024-04-10"));

    // Switching in mid-test shows that the text follows the current language on the next call.
    // SetUp brings English back for the following test.
    Localization::instance().applyLanguageSetting(QStringLiteral("zh_CN"));
    EXPECT_NE(ticketRelativeTime(before(now, 120), now), QStringLiteral("2 min ago"));
    // 120 seconds must still give the number 2; the rest of the translated wording is left open so
    // that it can change freely.
    EXPECT_TRUE(ticketRelativeTime(before(now, 120), now).contains(u'2'));
}

TEST_F(TicketLabels, MessageTimesAndHeaderDate)
{
    // Early in the day on purpose, so that less than 24 hours back can already be yesterday.
    const DateTime now = at(2024, 3, 8, 8, 0);
    // 23 hours ago was the day before, and still shows the clock alone.
    EXPECT_EQ(ticketMessageTime(before(now, 23 * 3600), now), QStringLiteral("09:00"));
    EXPECT_EQ(ticketMessageTime(at(2024, 3, 8, 7, 55), now), QStringLiteral("07:55"));
    // This is 24 hours and 55 minutes back, past the one-day limit, so the date is added. Month
    // and day have no leading zero here, unlike in the header date.
    EXPECT_EQ(ticketMessageTime(at(2024, 3, 7, 7, 5), now), QStringLiteral("3/7 07:05"));
    // More than a day ahead takes the dated form too.
    EXPECT_EQ(ticketMessageTime(at(2024, 3, 10, 9, 5), now), QStringLiteral("3/10 09:05"));
    EXPECT_EQ(ticketDateText(at(2024, 3, 7, 23, 59)), QStringLiteral("2024-03-07"));
}

TEST_F(TicketLabels, ImageLinesJoinTheTextOnePerLine)
{
    const QString a = QStringLiteral("https://i.test/a.png");
    const QString b = QStringLiteral("https://i.test/b.png");
    EXPECT_EQ(imageLine(a), QStringLiteral("![image](https://i.test/a.png)"));
    // Each image gets exactly one line break before it, and none follows the last.
    EXPECT_EQ(withImageLines(QStringLiteral("Broken"), { a, b }),
              QStringLiteral("Broken\n![image](https://i.test/a.png)\n![image](https://i.test/b.png)"));
    // With no text there is nothing to separate, so the result must not begin with a line break.
    EXPECT_EQ(withImageLines(QString(), { a }), imageLine(a));
    EXPECT_EQ(withImageLines(QStringLiteral("Only text"), {}), QStringLiteral("Only text"));

    EXPECT_EQ(withImageLineAppended(QString(), a), imageLine(a));
    EXPECT_EQ(withImageLineAppended(QStringLiteral("See"), a), QStringLiteral("See\n") + imageLine(a));
    // A text ending in a line break still gets one more.
    EXPECT_EQ(withImageLineAppended(QStringLiteral("See\n"), a), QStringLiteral("See\n\n") + imageLine(a));

    // Only the image syntax makes a message markdown; a bare link to a picture stays plain text.
    EXPECT_TRUE(isMarkdownMessage(imageLine(a)));
    EXPECT_FALSE(isMarkdownMessage(QStringLiteral("see https://i.test/a.png")));
}

} // namespace
} // namespace kestivo::test
