/*
 * Checks how a device label is built from a stored install id and a product name, how it goes into
 * a user agent, and how the parser reads it back. The id lives in Preferences over a JSON file in
 * a temporary directory, so a second DeviceLabel on the same preferences plays the part of a
 * restart. The product name comes from a coroutine handed to the constructor, which lets a test
 * count, fail or stall it; a ManualScheduler replaces the clock where the time limit matters. The
 * remaining tests feed fixed strings to the free functions that clean, parse and format.
 */
#include "desktop/device_label.h"

#include "common/log/device_info.h"
#include "state/preferences.h"
#include "support/async_test.h"
#include "support/manual_scheduler.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::test;
using namespace std::chrono_literals;

namespace {

// The order of the members matters: dir must exist before store opens a file in it, and prefs is
// built from store.
struct Stored {
    QTemporaryDir dir;
    std::shared_ptr<KeyValueStore> store = KeyValueStore::open(dir.filePath(QStringLiteral("prefs.json")));
    Preferences prefs { store };
};

bool isInstallId(const QString& text)
{
    return QRegularExpression(QStringLiteral("^[0-9a-f]{8}$")).match(text).hasMatch();
}

TEST(DeviceLabel, AMalformedStoredIdIsReplacedAndTheNewOneKept)
{
    // Upper case, seven digits, a trailing space that makes nine characters, and nothing at all:
    // each breaks the form of eight lower-case hex digits in its own way.
    for (const char* stored : { "ABCDEF12", "1234567", "12345678 ", "" }) {
        Stored s;
        await(s.prefs.setStringValue(DeviceLabel::kInstallIdKey, QString::fromLatin1(stored)));
        DeviceLabel label(s.prefs);
        const QString id = await(label.installId());
        EXPECT_TRUE(isInstallId(id)) << stored << " -> " << id.toStdString();
        EXPECT_EQ(await(s.prefs.getStringValue(DeviceLabel::kInstallIdKey)), id);
        // Asking through a second object rules out an id that the first one merely remembered.
        DeviceLabel restarted(s.prefs);
        EXPECT_EQ(await(restarted.installId()), id);
    }
    // The counterpart: a well-formed id must come back unchanged.
    Stored s;
    await(s.prefs.setStringValue(DeviceLabel::kInstallIdKey, QStringLiteral("0a1b2c3d")));
    DeviceLabel label(s.prefs);
    EXPECT_EQ(await(label.installId()), QStringLiteral("0a1b2c3d"));
}

TEST(DeviceLabel, WithoutAStoreTheIdLivesForTheProcess)
{
    Preferences none { nullptr };
    DeviceLabel label(none);
    const QString id = await(label.installId());
    EXPECT_TRUE(isInstallId(id));
    EXPECT_EQ(await(label.installId()), id);
}

TEST(DeviceLabel, ThePanelUserAgentEndsInTheDeviceGroupWhichParsesBack)
{
    Stored s;
    int productReads = 0;
    DeviceLabel label(s.prefs, [&productReads]() -> QCoro::Task<QString> {
        ++productReads;
        co_return QStringLiteral("Debian GNU/Linux 12 (bookworm); ünstable");
    });
    const QString ua = await(label.panelUserAgent(QStringLiteral("Zuvi/v1.2.3")));
    const QString id = await(label.installId());
    // Parentheses and the semicolon delimit the group, so they are dropped from the name, as is
    // the non-ASCII letter: "(bookworm); ünstable" becomes "bookworm nstable".
    EXPECT_EQ(ua, QStringLiteral("Zuvi/v1.2.3 (Debian GNU/Linux 12 bookworm nstable; id=") + id + u')');
    EXPECT_EQ(await(label.panelUserAgent(QStringLiteral("other"))),
              QStringLiteral("other (Debian GNU/Linux 12 bookworm nstable; id=") + id + u')');
    // Two user agents, one read: the name is kept after the first call.
    EXPECT_EQ(productReads, 1);
    const auto parsed = parseZuviDeviceUa(ua);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, (ZuviDeviceUa { id, std::nullopt, QStringLiteral("Debian GNU/Linux 12 bookworm nstable") }));
}

TEST(DeviceLabel, AFailingProductNameLeavesTheIdAlone)
{
    Stored s;
    // The co_return is never reached, but it makes the lambda a coroutine, so the exception
    // travels in the task and surfaces when that is awaited.
    DeviceLabel label(s.prefs, []() -> QCoro::Task<QString> {
        throw std::runtime_error("no device info");
        co_return QString();
    });
    const QString ua = await(label.panelUserAgent(QStringLiteral("Zuvi")));
    EXPECT_EQ(ua, QStringLiteral("Zuvi (id=") + await(label.installId()) + u')');
    EXPECT_EQ(await(label.deviceSummary()), QString());
}

TEST(DeviceLabel, TheSummaryOfAHangingDeviceServiceIsEmptyAfterTwoSeconds)
{
    Stored s;
    ManualScheduler clock;
    auto hang = Completer<bool>::create();
    // The captures of a coroutine lambda live in the lambda object, so that object has to stay
    // alive while the read is suspended.
    DeviceLabel label(
        s.prefs,
        [hang]() -> QCoro::Task<QString> {
            co_await hang->future();
            co_return QStringLiteral("late");
        },
        clock);
    // The optional tells "no answer yet" from "answered with an empty string".
    std::optional<QString> summary;
    auto ask = [&]() -> QCoro::Task<> { summary = co_await label.deviceSummary(); };
    auto running = ask();
    clock.advance(1999ms);
    EXPECT_FALSE(summary);
    clock.advance(1ms);
    EXPECT_EQ(summary, QString());
    // The late name is let through at last and must not replace the summary already given.
    hang->complete(true);
    EXPECT_EQ(summary, QString());
}

TEST(DeviceLabel, UaFieldsAreCleaned)
{
    EXPECT_EQ(cleanUaField(QStringLiteral("  Pro (x; y)  ")), QStringLiteral("Pro x y"));
    // The tab and the dash are removed, not replaced: the words around the tab join, and both
    // spaces around the dash stay.
    EXPECT_EQ(cleanUaField(QStringLiteral("Ubuntu\t24.04 – LTS")), QStringLiteral("Ubuntu24.04  LTS"));
    EXPECT_EQ(cleanUaField(QString(60, u'a')), QString(48, u'a'));
    EXPECT_EQ(cleanUaField(QStringLiteral("();")), QString());
}

TEST(DeviceLabel, ParsingTakesOnlyATrailingGroupWithAnId)
{
    const auto phone = parseZuviDeviceUa(QStringLiteral("okhttp/4 (Pixel 8; Android 14; id=0a1b2c3d)  "));
    ASSERT_TRUE(phone);
    EXPECT_EQ(*phone, (ZuviDeviceUa { "0a1b2c3d", QStringLiteral("Pixel 8"), QStringLiteral("Android 14") }));
    const auto desktop = parseZuviDeviceUa(QStringLiteral("Zuvi/v1 (Windows 10 Pro; id=deadbeef)"));
    ASSERT_TRUE(desktop);
    EXPECT_EQ(*desktop, (ZuviDeviceUa { "deadbeef", std::nullopt, QStringLiteral("Windows 10 Pro") }));
    // In turn: text after the group, an upper-case id, seven digits, a field that merely ends in
    // "id=", and no group.
    for (const char* ua : { "Zuvi (Windows; id=0a1b2c3d) extra", "Zuvi (Windows; id=0A1B2C3D)",
                            "Zuvi (Windows; id=0a1b2c3)", "Zuvi (Windows; xid=0a1b2c3d)", "Zuvi/v1" })
        EXPECT_FALSE(parseZuviDeviceUa(QString::fromLatin1(ua))) << ua;
}

TEST(DeviceLabel, ParsingSurvivesAHostileUserAgent)
{
    // A long unclosed group full of ids before the real one: the answer must
    // still be the trailing group, not a give-up of the pattern engine.
    QString ua = QStringLiteral("x (");
    // 20000 repeats of 12 characters make 240,000 characters for the parser to get past.
    for (int i = 0; i < 20000; ++i)
        ua += QStringLiteral("id=0a1b2c3d ");
    ua += QStringLiteral("(Windows 11; id=deadbeef)");
    const auto parsed = parseZuviDeviceUa(ua);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->id, QStringLiteral("deadbeef"));
    EXPECT_FALSE(parseZuviDeviceUa(ua + QStringLiteral(" tail")));
}

TEST(DeviceInfo, VersionLabelAndSummary)
{
    // The name says 10 in both cases; the build number decides, so 22631 turns into 11 and 19045
    // stays.
    EXPECT_EQ(osVersionLabel(QStringLiteral("Windows 10 Pro 10.0 (Build 22631)")),
              QStringLiteral("Windows 11 Pro 10.0 (Build 22631)"));
    EXPECT_EQ(osVersionLabel(QStringLiteral("Windows 10 Pro 10.0 (Build 19045)")),
              QStringLiteral("Windows 10 Pro 10.0 (Build 19045)"));
    EXPECT_EQ(osVersionLabel(QStringLiteral("Debian GNU/Linux 12 (bookworm)")),
              QStringLiteral("Debian GNU/Linux 12 (bookworm)"));
    EXPECT_EQ(formatDeviceSummary(QStringLiteral(" Windows  11|Pro "), QStringLiteral("windows_x64")),
              QStringLiteral("Windows 11/Pro run=windows_x64"));
    EXPECT_EQ(formatDeviceSummary(QString(), QStringLiteral("linux_x64")), QStringLiteral("run=linux_x64"));
}

} // namespace
