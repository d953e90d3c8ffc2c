// Each catalogue is read from the program's resources when its language is
// first used and then kept: a run in Chinese and English never reads the
// Japanese or Russian file, a run in Chinese alone not even the English one
// (its fallback), and switching languages back and forth reuses the
// catalogues already built. Each case runs in a fresh process of this test
// program (a death test in the re-executing style), so that no earlier test
// has built a catalogue; part-way through, the catalogue files are withdrawn
// from the resources, so that a catalogue answers afterwards only if it had
// been built before.

#include "l10n/app_localizations.h"
#include "l10n/intl.h"
#include "l10n/message_lookup.h"
#include "l10n/messages_all.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

using namespace kestivo;

namespace {

const LocaleTag english { "en", std::nullopt, std::nullopt };
const LocaleTag chinese { "zh", std::nullopt, QString("CN") };
const LocaleTag japanese { "ja", std::nullopt, QString("JP") };
const LocaleTag russian { "ru", std::nullopt, QString("RU") };

/// Ends the fresh process: code 0 when every check held, else 1 after naming
/// the first that failed.
[[noreturn]] void finish(const char* failed)
{
    if (failed)
        std::fprintf(stderr, "failed: %s\n", failed);
    std::fflush(stderr);
    std::_Exit(failed ? 1 : 0);
}

QString retryIn(const LocaleTag& locale)
{
    AppLocalizations::load(locale);
    return appLocalizations().text("retry");
}

} // namespace

// Outside any namespace: the resource clean-up function is a global one.
static void withdrawCatalogueFiles()
{
    Q_CLEANUP_RESOURCE(l10n_catalogues);
}

// Each runs in the fresh process and ends it.
static void runInChineseAndEnglish()
{
    Intl::instance().reset();
    const bool read = retryIn(chinese) == "重试" && retryIn(english) == "Retry";
    withdrawCatalogueFiles();
    if (!read)
        finish("Chinese and English before the files were withdrawn");
    if (MessageLookup::forLocale("ja") || MessageLookup::forLocale("ru"))
        finish("a Japanese or Russian catalogue had been built");
    if (retryIn(chinese) != "重试")
        finish("Chinese after the files were withdrawn");
    finish(nullptr);
}

static void runInChineseAlone()
{
    Intl::instance().reset();
    const bool read = retryIn(chinese) == "重试" && appLocalizations().text("direct") == "直连";
    withdrawCatalogueFiles();
    if (!read)
        finish("Chinese before the files were withdrawn");
    if (MessageLookup::forLocale("en"))
        finish("the English catalogue had been built");
    finish(nullptr);
}

static void switchBackAndForth()
{
    Intl::instance().reset();
    const bool englishRead = retryIn(english) == "Retry";
    const auto japaneseRetry = retryIn(japanese);
    const auto* japaneseCatalogue = MessagesAll::findExact("ja");
    const auto russianRetry = retryIn(russian);
    const auto chineseRetry = retryIn(chinese);
    withdrawCatalogueFiles();
    if (!englishRead || !japaneseCatalogue || japaneseRetry == "Retry" || russianRetry == "Retry"
        || chineseRetry != "重试")
        finish("the first use of Japanese, Russian and Chinese");
    for (int round = 0; round < 2; ++round) {
        if (retryIn(english) != "Retry" || retryIn(japanese) != japaneseRetry || retryIn(russian) != russianRetry
            || retryIn(chinese) != chineseRetry)
            finish("a language switched to again");
    }
    if (MessagesAll::findExact("ja") != japaneseCatalogue)
        finish("the Japanese catalogue was built anew");
    finish(nullptr);
}

TEST(CatalogueFirstUse, ARunInChineseAndEnglishNeverReadsTheJapaneseOrRussianFile)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runInChineseAndEnglish(), ::testing::ExitedWithCode(0), "");
}

TEST(CatalogueFirstUse, ARunInChineseAloneNeverReadsTheEnglishFile)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runInChineseAlone(), ::testing::ExitedWithCode(0), "");
}

TEST(CatalogueFirstUse, SwitchingBackAndForthReusesTheBuiltCatalogues)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(switchBackAndForth(), ::testing::ExitedWithCode(0), "");
}
