/*
 * Checks the general helpers for identifiers, labels, times, locales, sorting, lists and texts,
 * and the loading of build values from a file. Most tests walk a table of inputs and expected
 * results and stream the input into the failure message, so a new case is one more row. The build
 * value tests write a real file, change its permissions and contents in steps, and load it into a
 * local BuildValues object, which leaves the shared instance untouched. Their steps depend on
 * order, since later checks rely on what an earlier load left behind.
 */
#include "common/build_values.h"
#include "common/extensions.h"
#include "common/utils.h"
#include "support/async_test.h"
#include "support/log_capture.h"

#include <QDate>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestivo;

TEST(Utils, Identifiers)
{
    // Version 4 shows as the 4 that opens the third group, and the variant bits limit the first
    // digit of the fourth group to 8, 9, a or b.
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const auto value = utils().uuidV4();
        EXPECT_TRUE(uuid.match(value).hasMatch()) << value.toStdString();
        seen.insert(value);
    }
    // The set drops duplicates, so a size of 200 means that no value repeated.
    EXPECT_EQ(seen.size(), 200);

    // The digits are microseconds since the epoch, which currently take 16 places, followed by
    // eight lowercase letters.
    static const QRegularExpression id(QStringLiteral("^(\\d{16,})[a-z]{8}$"));
    const auto match = id.match(utils().id());
    ASSERT_TRUE(match.hasMatch());
    const auto micros = match.captured(1).toLongLong();
    // Dividing by 1000 gives milliseconds to compare with the clock; the tolerance is five
    // seconds.
    EXPECT_NEAR(double(micros / 1000), double(QDateTime::currentMSecsSinceEpoch()), 5000.0);
}

TEST(Utils, OverwriteLabel)
{
    // Only a number in brackets at the very end is raised, as in "x(1)(7)" to "x(1)(8)". Anything
    // else, such as "a(b)" or "a(1)b", gets "(1)" appended. The number is counted as a whole, so
    // 99 becomes 100.
    const std::pair<const char*, const char*> cases[] = {
        { "name", "name(1)" },
        { "name(1)", "name(2)" },
        { "name(99)", "name(100)" },
        { "name(100)", "name(101)" },
        { "(1)", "(2)" },
        { "a(0)", "a(1)" },
        { "a(b)", "a(b)(1)" },
        { "a(1)b", "a(1)b(1)" },
        { "x(1)(7)", "x(1)(8)" },
        { "", "(1)" },
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(utils().getOverwriteLabel(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST(Utils, TimeTexts)
{
    // Part seconds are cut off, so 999 ms is still zero. 3,723,000 ms is 3723 s, or 1 h 2 min 3 s.
    // From 100 hours (360,000,000 ms) on, the text stays at 99:59:59.
    const std::pair<qint64, const char*> cases[] = {
        { 0, "00:00:00" },           { 999, "00:00:00" },         { 3'723'000, "01:02:03" },
        { 359'999'000, "99:59:59" }, { 360'000'000, "99:59:59" }, { 400'000'000'000, "99:59:59" },
    };
    for (const auto& [ms, text] : cases)
        EXPECT_EQ(utils().getTimeText(ms), QLatin1String(text)) << ms;

    EXPECT_EQ(utils().getDateStringLast2(7), QStringLiteral("07"));
    EXPECT_EQ(utils().getDateStringLast2(42), QStringLiteral("42"));
    // Longer numbers keep their last two digits, and shorter ones are padded with a zero.
    EXPECT_EQ(utils().getDateStringLast2(123), QStringLiteral("23"));
}

TEST(Utils, LocaleTags)
{
    // The number of parts decides their meaning: with two, the second is the country; with three,
    // the script comes between language and country. Both "-" and "_" separate, and four parts
    // give no locale.
    EXPECT_EQ(utils().getLocaleForString(std::nullopt), std::nullopt);
    EXPECT_EQ(utils().getLocaleForString(QStringLiteral("ru")), (LocaleTag { "ru", std::nullopt, std::nullopt }));
    EXPECT_EQ(utils().getLocaleForString(QStringLiteral("en-US")), (LocaleTag { "en", std::nullopt, "US" }));
    EXPECT_EQ(utils().getLocaleForString(QStringLiteral("zh_Hans_CN")), (LocaleTag { "zh", "Hans", "CN" }));
    EXPECT_EQ(utils().getLocaleForString(QStringLiteral("a-b-c-d")), std::nullopt);
}

TEST(Utils, ViewModeAndShortcutAndLogFile)
{
    // The limits 600 and 840 belong to the narrower mode, and a fraction above them is enough to
    // move to the next.
    EXPECT_EQ(utils().getViewMode(320), ViewMode::mobile);
    EXPECT_EQ(utils().getViewMode(600), ViewMode::mobile);
    EXPECT_EQ(utils().getViewMode(600.5), ViewMode::laptop);
    EXPECT_EQ(utils().getViewMode(840), ViewMode::laptop);
    EXPECT_EQ(utils().getViewMode(841), ViewMode::desktop);

    EXPECT_EQ(utils().controlSingleActivator(Qt::Key_W), QKeySequence(QStringLiteral("Ctrl+W")));
    EXPECT_EQ(utils().logFile(),
              QStringLiteral("Kestivo_") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + ".zip");
}

TEST(Utils, NamesSortByThePinyinOfTheirFirstCharacter)
{
    // A Chinese first character gives its whole syllable without a tone, with ü written as v
    // ("lv"). Any other first character is returned as it is, case included.
    const std::pair<const char*, const char*> pinyin[] = {
        { "香港 01", "xiang" }, { "美国", "mei" }, { "绿", "lv" }, { "日本", "ri" },
        { "Japan", "J" },       { "", "" },        { "1号", "1" },
    };
    for (const auto& [name, expected] : pinyin)
        EXPECT_EQ(utils().getPinyin(QString::fromUtf8(name)), QString::fromUtf8(expected)) << name;

    QStringList names { QStringLiteral("香港"), QStringLiteral("Amsterdam"), QStringLiteral("美国"),
                        QStringLiteral("tokyo"), QStringLiteral("Zurich") };
    // The keys compared are A, mei, t, xiang and Z. Ignoring case puts Z last; by character code
    // it would come before mei.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return utils().sortByChar(utils().getPinyin(a), utils().getPinyin(b)) < 0;
    });
    EXPECT_EQ(names, (QStringList { "Amsterdam", "美国", "tokyo", "香港", "Zurich" }));

    // Only the sign of the result matters. Empty text sorts first, and a longer text follows its
    // own prefix.
    EXPECT_EQ(utils().sortByChar(QString(), QString()), 0);
    EXPECT_LT(utils().sortByChar(QString(), QStringLiteral("a")), 0);
    EXPECT_GT(utils().sortByChar(QStringLiteral("a"), QString()), 0);
    EXPECT_GT(utils().sortByChar(QStringLiteral("ab"), QStringLiteral("a")), 0);
    EXPECT_LT(utils().sortByChar(QStringLiteral("a"), QStringLiteral("B")), 0);
}

TEST(Utils, LocalAddressIsNeverLoopback)
{
    const auto address = test::await(utils().getLocalIpAddress());
    // An empty answer passes, so the test also holds on a machine that has no suitable address.
    if (!address.isEmpty()) {
        QHostAddress parsed(address);
        EXPECT_FALSE(parsed.isNull()) << address.toStdString();
        EXPECT_FALSE(parsed.isLoopback());
        EXPECT_FALSE(parsed.isLinkLocal());
    }
}

TEST(Extensions, Lists)
{
    QList<int> five { 1, 2, 3, 4, 5 };
    auto list = five;
    // This keeps the last elements, not the first: 1 to 5 cut to three leaves 3, 4, 5. A limit
    // above the size changes nothing.
    truncate(list, 3);
    EXPECT_EQ(list, (QList<int> { 3, 4, 5 }));
    truncate(list, 10);
    EXPECT_EQ(list.size(), 3);

    EXPECT_EQ(separated(QList<int> {}, 0), QList<int> {});
    EXPECT_EQ(separated(QList<int> { 1 }, 0), QList<int> { 1 });
    // The separator goes between elements only, so lists of zero or one element stay as they are.
    EXPECT_EQ(separated(QList<int> { 1, 2, 3 }, 0), (QList<int> { 1, 0, 2, 0, 3 }));

    EXPECT_EQ(chunks(five, 2), (QList<QList<int>> { { 1, 2 }, { 3, 4 }, { 5 } }));
    QList<int> twentyFive(25, 1);
    const auto batches = batch(twentyFive);
    // Without a size argument the batches hold ten: 25 elements make 10, 10 and 5.
    ASSERT_EQ(batches.size(), 3);
    EXPECT_EQ(batches[2].size(), 5);
    EXPECT_TRUE(batch(QList<int> {}).isEmpty());

    // The filler receives the position in the finished list, so two elements filled up to four add
    // f2 and f3. A list that is already too long is cut.
    const std::function<QString(qsizetype)> filler = [](qsizetype i) { return QStringLiteral("f%1").arg(i); };
    EXPECT_EQ(fill(QStringList { "a", "b" }, 4, filler), (QStringList { "a", "b", "f2", "f3" }));
    EXPECT_EQ(fill(QStringList { "a", "b", "c" }, 2, filler), (QStringList { "a", "b" }));

    // The result is the index of the last step not above x: 9.5 gives 0 and 10 gives 1. Below the
    // first step, or with no steps, it is -1.
    const QList<double> steps { 0, 10, 20 };
    const std::pair<double, qsizetype> intervals[]
        = { { 0, 0 }, { 9.5, 0 }, { 10, 1 }, { 20, 2 }, { 25, 2 }, { -1, -1 } };
    for (const auto& [x, index] : intervals)
        EXPECT_EQ(findInterval(steps, x), index) << x;
    EXPECT_EQ(findInterval({}, 1), -1);

    QHash<QString, int> cache;
    int computed = 0;
    EXPECT_EQ(updateCacheValue(cache, QStringLiteral("k"), [&] { return ++computed; }), 1);
    // The second call finds the key and must not run the function, or the counter would reach 2.
    EXPECT_EQ(updateCacheValue(cache, QStringLiteral("k"), [&] { return ++computed; }), 1);
    EXPECT_EQ(computed, 1);
}

TEST(Extensions, TextsNumbersDates)
{
    EXPECT_EQ(toMd5(QStringLiteral("hello")), QStringLiteral("5d41402abc4b2a76b9719d911017c592"));

    // The data runs from after "base64," to the end of the line. A missing marker, empty data and
    // undecodable data all give no value.
    EXPECT_EQ(getBase64(QStringLiteral("data:image/png;base64,aGk=")), QByteArray("hi"));
    EXPECT_EQ(getBase64(QStringLiteral("base64,aGk=\nrest")), QByteArray("hi"));
    EXPECT_EQ(getBase64(QStringLiteral("no marker here")), std::nullopt);
    EXPECT_EQ(getBase64(QStringLiteral("data:x;base64,")), std::nullopt);
    EXPECT_EQ(getBase64(QStringLiteral("data:x;base64,!!!")), std::nullopt);

    EXPECT_TRUE(isSvg(QStringLiteral("a/b.svg")));
    EXPECT_FALSE(isSvg(QStringLiteral("a/b.SVG")));
    EXPECT_EQ(compareToLower(QStringLiteral("ABC"), QStringLiteral("abc")), 0);

    // The number is rounded to the given decimals, then trailing zeros and a bare point are
    // dropped: 1.04 to one place is 1.0, shown as "1". Zeros before the point stay.
    const std::tuple<double, int, const char*> numbers[] = {
        { 1.50, 2, "1.5" }, { 2.00, 2, "2" },  { 1024.00, 2, "1024" },
        { 1.04, 1, "1" },   { 1.005, 0, "1" }, { 12.345, 2, "12.35" },
    };
    for (const auto& [value, decimals, text] : numbers)
        EXPECT_EQ(fixed(value, decimals), QLatin1String(text)) << value;

    EXPECT_EQ(show(QDateTime(QDate(2026, 3, 9), QTime(23, 59))), QStringLiteral("2026-03-09"));
    EXPECT_TRUE(isBeforeNow(QDateTime::currentDateTime().addSecs(-5)));
    EXPECT_FALSE(isBeforeNow(QDateTime::currentDateTime().addSecs(60)));
}

TEST(BuildValues, LoadsOnlyOwnerOnlyFilesAndNeverShowsValues)
{
    QTemporaryDir dir;
    const auto path = dir.filePath(QStringLiteral("values.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"XOR_KEY": "test-secret-key"})");
    file.close();

    BuildValues values;
    QString error;
    // Read access for group or others is enough for a refusal, even though the contents are valid.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    EXPECT_FALSE(values.load(path, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("chmod 600")));
    EXPECT_FALSE(values.contains(QStringLiteral("XOR_KEY")));

    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    ASSERT_TRUE(values.load(path, &error)) << error.toStdString();
    EXPECT_EQ(values.value(QStringLiteral("XOR_KEY")), QStringLiteral("test-secret-key"));
    // The description gives the length alone, so it can be shown without revealing the value.
    EXPECT_EQ(values.describe(QStringLiteral("XOR_KEY")), QStringLiteral("XOR_KEY: 15 characters"));
    EXPECT_EQ(values.describe(QStringLiteral("OTHER")), QStringLiteral("OTHER: not set"));

    // A broken file leaves the loaded values as they were.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Rewriting an existing file keeps its owner-only permissions, so this load fails because the
    // value is a number and not a string.
    file.write(R"({"XOR_KEY": 5})");
    file.close();
    EXPECT_FALSE(values.load(path, &error));
    EXPECT_FALSE(error.contains(QStringLiteral("test-secret-key")));
    EXPECT_EQ(values.value(QStringLiteral("XOR_KEY")), QStringLiteral("test-secret-key"));
    EXPECT_FALSE(values.load(dir.filePath(QStringLiteral("missing.json")), &error));
}

TEST(BuildValues, RefusedFileIsLoggedWithoutItsValues)
{
    QTemporaryDir dir;
    const auto path = dir.filePath(QStringLiteral("values.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"XOR_KEY": "test-secret-key"})");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);

    // The capture has to exist before the load, because it is the load that writes the line
    // counted below.
    test::LogCapture log;
    BuildValues values;
    EXPECT_FALSE(values.loadReporting(path));
    EXPECT_EQ(log.count(QStringLiteral("[build_values]")), 1) << log.lines.join(u'\n').toStdString();
    EXPECT_EQ(log.count(QStringLiteral("chmod 600")), 1);
    EXPECT_EQ(log.count(QStringLiteral("test-secret-key")), 0);
    EXPECT_THROW(values.require(QStringLiteral("XOR_KEY")), MissingBuildValue);

    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_TRUE(values.loadReporting(path));
    EXPECT_EQ(values.require(QStringLiteral("XOR_KEY")), QStringLiteral("test-secret-key"));
    // The count is still one, so the successful load added no line of its own.
    EXPECT_EQ(log.count(QStringLiteral("[build_values]")), 1);
}
