/*
 * Pins down the numeric rules of ThemeManager and the fixed item list that Navigation returns. The
 * text scale and top inset are checked through static functions, while the size case drives one
 * manager through a rebuild and two layout reports. That rebuild also changes the text scale
 * shared through InheritedTextScale, so the test sets it to 1.0 once it has been read.
 */
#include "app/boot/navigation.h"
#include "ui/inherited_text_scale.h"
#include "ui/theme_manager.h"

#include <gtest/gtest.h>

#include <limits>

namespace kestivo::test {

TEST(ThemeManagerScale, SettingWithinBoundsElsePlatform)
{
    struct Case {
        bool enable;
        Json scale;
        double platform;
        double expected;
    };
    // An enabled setting is held between 0.8 and 1.4, so 2.0 gives 1.4 and 0.5 gives 0.8. A
    // disabled one yields the platform's value, with the same lower bound: 0.5 becomes 0.8. A
    // scale that is text or NaN counts as no setting, so 1.2 comes from the platform.
    const Case cases[] = {
        { true, 2.0, 1.0, 1.4 },
        { true, 0.5, 1.0, 0.8 },
        { true, 1.1, 1.0, 1.1 },
        { false, 2.0, 1.25, 1.25 },
        { false, 1.0, 0.5, 0.8 },
        { true, "big", 1.2, 1.2 },
        { true, std::numeric_limits<double>::quiet_NaN(), 1.0, 1.0 },
    };
    for (const auto& c : cases) {
        TextScale setting;
        setting.enable = c.enable;
        setting.scale = c.scale;
        EXPECT_DOUBLE_EQ(ThemeManager::effectiveTextScale(setting, c.platform), c.expected) << c.scale.dump();
    }
}

TEST(ThemeManagerScale, ImplausibleTopInsetAndSizeReports)
{
    // The limit is inclusive: against 1000, an inset of 300 is kept and 301 is replaced by 20.
    EXPECT_EQ(ThemeManager::correctedTopInset(301, 1000), 20);
    EXPECT_EQ(ThemeManager::correctedTopInset(300, 1000), 300);
    EXPECT_EQ(ThemeManager::correctedTopInset(24, 800), 24);

    QList<ViewSize> sizes;
    ThemeManager manager([&](const ViewSize& size) { sizes.append(size); });
    TextScale large;
    large.enable = true;
    large.scale = 1.3;
    manager.rebuild(large);
    EXPECT_DOUBLE_EQ(manager.textScale(), 1.3);
    // Only half of the extra scale goes into ap: 10 * (1 + 0.3 / 2) = 11.5.
    EXPECT_DOUBLE_EQ(manager.ap(10), 11.5);
    // The interface's texts draw with the same scale.
    EXPECT_DOUBLE_EQ(InheritedTextScale::scale(), 1.3);
    // The scale outlives the manager, so 1.3 would otherwise carry over into later tests.
    InheritedTextScale::setScale(1.0);
    manager.reportLayoutSize(800, 600);
    manager.reportLayoutSize(420, 760);
    // Both reports must arrive; the assertion also keeps last() off an empty list.
    ASSERT_EQ(sizes.size(), 2);
    EXPECT_EQ(sizes.last().width, 420);
}

TEST(NavigationItems, SameThreeItemsNoneInMore)
{
    const auto items = Navigation::getItems();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items, Navigation::getItems());
    EXPECT_EQ(items[0].label, PageLabel::xboard);
    EXPECT_EQ(items[1].label, PageLabel::plans);
    EXPECT_EQ(items[2].label, PageLabel::invite);
    EXPECT_EQ(items[1].modes, QList<NavigationItemMode>({ NavigationItemMode::desktop }));
    for (const auto& item : items) {
        EXPECT_FALSE(item.modes.contains(NavigationItemMode::more));
        EXPECT_FALSE(item.description);
        EXPECT_FALSE(item.path);
        EXPECT_TRUE(item.keep);
    }
}

} // namespace kestivo::test
