/*
 * Checks the line that tells the user which country the connection exits from. Text helpers turn a
 * country code into a flag, a name and a label, a phase function decides what state to show, and
 * ExitCountryModel combines them. The model is fed by four reactive sources, which announce their
 * changes, and by callbacks, which do not. A test that changes a callback's value therefore has to
 * set a source or call refresh() afterwards.
 */
#include "models/ip_info.h"
#include "support/qt_printers.h"
#include "ui/exit_country_model.h"

#include <gtest/gtest.h>

using namespace kestivo;

namespace {

// Builds a detection result. A null country leaves ipInfo unset, which stands for no answer,
// either while a check runs or after it ended.
NetworkDetectionState detected(const char* country, bool testing = false)
{
    NetworkDetectionState s;
    s.isTesting = testing;
    if (country)
        s.ipInfo = Identity<const IpInfo>::make(QStringLiteral("203.0.113.7"), QString::fromUtf8(country));
    return s;
}

} // namespace

TEST(ExitCountry, FlagNameAndLabel)
{
    // The code is trimmed and upper-cased, then each letter becomes a regional indicator symbol
    // counted from U+1F1E6 for A: J is 9 further, U+1F1EF, and P is 15 further, U+1F1F5.
    EXPECT_EQ(flagEmojiForCountryCode(QStringLiteral(" jp ")), QStringLiteral("🇯🇵"));
    // Anything but two letters from A to Z gives an empty string, even when the length is right,
    // as in "1A".
    for (const char* bad : { "", "USA", "1A", "J", "é1" })
        EXPECT_EQ(flagEmojiForCountryCode(QString::fromUtf8(bad)), QString()) << bad;

    EXPECT_EQ(countryNameForCode(QStringLiteral("jp"), QStringLiteral("en")), QStringLiteral("Japan"));
    EXPECT_EQ(countryNameForCode(QStringLiteral("JP"), QStringLiteral("zh")), QStringLiteral("日本"));
    EXPECT_EQ(countryNameForCode(QStringLiteral("US"), QStringLiteral("ru")), QStringLiteral("США"));
    EXPECT_EQ(countryNameForCode(QStringLiteral("MO"), QStringLiteral("ja")), QStringLiteral("マカオ"));
    EXPECT_EQ(countryNameForCode(QStringLiteral("MO"), QStringLiteral("de")), QStringLiteral("Macao"));
    // Outside the table: the code itself.
    EXPECT_EQ(countryNameForCode(QStringLiteral("be"), QStringLiteral("en")), QStringLiteral("BE"));
    // The flag comes from the letters alone, so a country outside the name table still gets one. A
    // code that yields no flag empties the whole label.
    EXPECT_EQ(exitCountryLabel(QStringLiteral("BE"), QStringLiteral("en")), QStringLiteral("🇧🇪 BE"));
    EXPECT_EQ(exitCountryLabel(QStringLiteral("USA"), QStringLiteral("en")), QString());

    EXPECT_TRUE(exitSameAsNodeRegion(QStringLiteral("jp"), QStringLiteral(" JP")));
    EXPECT_FALSE(exitSameAsNodeRegion(QStringLiteral("HK"), QStringLiteral("JP")));
    // Two unknown regions do not count as the same.
    EXPECT_FALSE(exitSameAsNodeRegion(QString(), QString()));
    EXPECT_FALSE(exitSameAsNodeRegion(std::nullopt, QStringLiteral("JP")));
}

TEST(ExitCountry, PhaseFirstMatchWins)
{
    using P = ExitCountryPhase;
    // Being disconnected hides everything. An answer counts only when ready is true; before that
    // it shows as probing, even with failed set. A running check also outranks failed, so failure
    // shows only once the check has ended without an answer.
    const struct {
        const char* name;
        bool connected;
        NetworkDetectionState detection;
        bool failed, ready;
        P expected;
    } rows[] = {
        { "disconnected", false, detected("JP"), true, true, P::hidden },
        { "answer while connected", true, detected("JP"), false, true, P::ready },
        { "answer not two letters", true, detected("USA"), false, true, P::hidden },
        { "answer from before the connection", true, detected("JP"), true, false, P::probing },
        { "check running", true, detected(nullptr, true), true, false, P::probing },
        { "no exit found", true, detected(nullptr), true, false, P::failed },
        { "nothing yet", true, detected(nullptr), false, false, P::hidden },
    };
    for (const auto& r : rows)
        EXPECT_EQ(exitCountryPhase(r.connected, r.detection, r.failed, r.ready), r.expected) << r.name;
}

TEST(ExitCountry, LabelFollowsConnectionDetectionModeAndNode)
{
    auto runTime = reactive::Source<std::optional<qint64>>::make(std::nullopt);
    auto mode = reactive::Source<Mode>::make(Mode::rule);
    auto node = reactive::Source<QString>::make(QStringLiteral("日本 01"));
    auto detection = reactive::Source<NetworkDetectionState>::make(detected("JP"));
    bool confirmed = true;
    bool unreachable = false;
    QString language = QStringLiteral("en");
    int workedOut = 0;
    // The callbacks capture the locals above by reference, so those have to be declared before the
    // model and outlive it.
    ExitCountryModel model({ runTime, mode, node, detection, [&] { return confirmed; }, [&] { return unreachable; },
                             [&] {
                                 // Counts how often the language is asked for, which shows whether
                                 // the label was worked out again.
                                 ++workedOut;
                                 return language;
                             } });

    // A valid answer is already there, but no run time means not connected.
    EXPECT_EQ(model.phase(), int(ExitCountryPhase::hidden));
    EXPECT_EQ(model.text(), QString());

    runTime->set(1000);
    // The node already says Japan.
    EXPECT_EQ(model.phase(), int(ExitCountryPhase::ready));
    // The phase is ready but the text is empty, because the node's name gives the same region as
    // the exit.
    EXPECT_EQ(model.text(), QString());
    node->set(QStringLiteral("香港 02"));
    EXPECT_EQ(model.text(), QStringLiteral("Exit 🇯🇵 Japan"));
    // Each second's run time leaves the line as it is, without working it out.
    const int before = workedOut;
    runTime->set(2000);
    runTime->set(3000);
    EXPECT_EQ(workedOut, before);
    EXPECT_EQ(model.text(), QStringLiteral("Exit 🇯🇵 Japan"));
    // Changing the language notifies nobody, so the new name appears only through refresh().
    language = QStringLiteral("ru");
    model.refresh();
    EXPECT_EQ(model.text(), QStringLiteral("Exit 🇯🇵 Япония"));
    language = QStringLiteral("en");

    // Set before the detection, because setting the source is what makes the model read it.
    confirmed = false;
    detection->set(detected(nullptr, true));
    EXPECT_EQ(model.phase(), int(ExitCountryPhase::probing));
    EXPECT_EQ(model.text(), QStringLiteral("Checking exit…"));

    // No answer, no running check and an unreachable node together give the failed phase.
    unreachable = true;
    detection->set(detected(nullptr));
    EXPECT_EQ(model.phase(), int(ExitCountryPhase::failed));
    EXPECT_EQ(model.text(), QStringLiteral("This node may be unreachable. Try another one."));
    // In direct mode the line stays empty.
    mode->set(Mode::direct);
    // The mode outranks the rest: the run time is still set and unreachable is still true.
    EXPECT_EQ(model.phase(), int(ExitCountryPhase::hidden));
    EXPECT_EQ(model.text(), QString());
}
