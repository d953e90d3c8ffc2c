// The key list and the four catalogues shipped with the program: the key set,
// its order, the templates, and that every language holds each key in the
// form of its English text.

#include "l10n/app_localizations.h"
#include "l10n/message_key_list.h"
#include "l10n/message_lookup.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <optional>
#include <tuple>

#include <gtest/gtest.h>

using namespace kestivo;

namespace {

/// The placeholder numbers of a text, one per occurrence, in ascending order;
/// a plural block counts once for its number.
QList<int> placeholders(const QString& text)
{
    // The number is captured when a closing brace or ", plural," follows it. In "{0, plural, one
    // {# file} other {# files}} in {1}" this finds 0 and 1; the inner braces hold no digits
    // straight after them and are passed over.
    static const QRegularExpression placeholder(QStringLiteral("\\{(\\d+)(\\}|\\s*,\\s*plural\\s*,)"));
    QList<int> found;
    for (const auto& match : placeholder.globalMatch(text))
        found << match.captured(1).toInt();
    // Languages may place their arguments in a different order, so the numbers are sorted before
    // they are compared with 0, 1 and so on.
    std::sort(found.begin(), found.end());
    return found;
}

int bulletLines(const QString& text)
{
    // A text without a line break is a single line, so the result is then 0 or 1.
    int count = 0;
    for (const auto& line : text.split(u'\n'))
        count += line.startsWith(QStringLiteral("· ")) ? 1 : 0;
    return count;
}

/// The pictograph a text opens with ("⛔ ..."), or an empty text.
QString leadingEmoji(const QString& text)
{
    // Many pictographs lie outside the 16-bit range and take two UTF-16 units. Reading the first
    // QChar would give half a surrogate pair with the wrong category, hence the conversion to
    // whole code points. The empty check has to come before first().
    const auto codePoints = text.toUcs4();
    if (codePoints.isEmpty() || QChar::category(char32_t(codePoints.first())) != QChar::Symbol_Other)
        return {};
    const char32_t first = codePoints.first();
    return QString::fromUcs4(&first, 1);
}

// Keeps the order of the key list and does not sort, since the order tests compare this result
// directly.
QStringList keyNames()
{
    QStringList names;
    for (const auto& key : MessageKeyList::instance().keys())
        names << key.key;
    return names;
}

} // namespace

TEST(MessageKeyList, HoldsTheDistinctKeysInCodeUnitOrder)
{
    const auto names = keyNames();
    // Stops the test on a wrong size, before first() and last() are read. Adding or removing a key
    // means changing this count and the one below.
    ASSERT_EQ(names.size(), 1596);
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), 1596);
    auto sorted = names;
    std::sort(sorted.begin(), sorted.end()); // QString's operator< compares UTF-16 code units
    EXPECT_EQ(names, sorted);
    EXPECT_EQ(names.first(), "about");
    EXPECT_EQ(names.last(), "zoom");
    // Pairs that a case-insensitive or word-wise sort could place the other way round. 'Y' (0x59)
    // comes before 'e' (0x65), so "addYourNode" precedes "addedOriginRules"; in the same way '2'
    // (0x32) comes before 'A' (0x41), and 'T' (0x54) before 'e'.
    for (const auto& [before, after] : { std::pair { "addYourNode", "addedOriginRules" },
                                         { "xboard24HourCustomerService", "xboardAccountBalance" },
                                         { "zh_CN", "zoom" },
                                         { "connectTimeoutReset", "connected" } })
        EXPECT_LT(names.indexOf(before), names.indexOf(after)) << before << " / " << after;
}

TEST(MessageKeyList, NumbersTheTemplatesInKeyOrder)
{
    QStringList templates;
    QStringList twoArguments;
    for (const auto& key : MessageKeyList::instance().keys()) {
        if (!key.isTemplate())
            continue;
        // The list collected so far is as long as the number of templates already passed, so its
        // size is the id due next. Plain keys take no id, which keeps the ids dense from 0 to 107.
        EXPECT_EQ(key.templateId, templates.size()) << key.key.toStdString();
        templates << key.key;
        if (key.argCount == 2)
            twoArguments << key.key;
    }
    // Has to hold before index 58 is read below.
    ASSERT_EQ(templates.size(), 108);
    EXPECT_EQ(templates.first(), "appRoutingRuleModeOnly");
    EXPECT_EQ(templates[58], "recentPendingOrderBody");
    EXPECT_EQ(templates.last(), "xboardRunningTime");
    // Compared as a list, so the keys must also appear in this order.
    EXPECT_EQ(twoArguments,
              QStringList({ "cancelOrdersPartialFailed", "mineKickOthersPartial", "mineOnlineDevicesCountLimit",
                            "recentPendingOrderBody" }));
}

TEST(MessageCatalogues, EveryLanguageHoldsEachKeyInTheFormOfItsEnglishText)
{
    struct Language {
        QString name;
        // For these keys only the comparison of leading and trailing spaces is skipped; the other
        // checks still apply.
        QStringList edgeSpaceOwnWay; ///< fragments this language joins without the English space
        // Without a value the comparison with English is left out altogether. English needs that,
        // as each of its texts equals itself.
        std::optional<QStringList> sameAsEnglish; ///< the only texts that may read as in English
    };
    const Language languages[] = {
        { "en", {}, std::nullopt },
        { "zh_CN", { "ago", "entries" }, std::nullopt },
        { "ja", { "ago" }, QStringList { "action_tun", "tun", "url", "withdrawAlipay", "unlockReasonHttpStatus" } },
        { "ru",
          {},
          QStringList { "action_tun", "tun", "logcat", "url", "unlockServiceBahamut", "unlockServiceBilibiliHkMcTw",
                        "withdrawAlipay", "mineOnlineDevicesCount", "mineOnlineDevicesCountLimit",
                        "unlockReasonHttpStatus" } },
    };
    const auto names = keyNames();
    // The reference for line breaks, bullets, emoji and edge spaces. English also runs through the
    // loop itself, where these comparisons hold trivially but the key list and placeholder checks
    // still count.
    const auto* english = MessageLookup::forLocale("en");
    ASSERT_TRUE(english);
    for (const auto& language : languages) {
        SCOPED_TRACE(language.name.toStdString());
        const auto* catalogue = MessageLookup::forLocale(language.name);
        ASSERT_TRUE(catalogue);
        EXPECT_EQ(catalogue->localeName(), language.name);
        // A list comparison, so the catalogue has to hold the same keys in the same order, with
        // none added.
        EXPECT_EQ(catalogue->keys(), names);
        for (const auto& key : MessageKeyList::instance().keys()) {
            const auto text = catalogue->rawText(key.key);
            if (!text)
                continue; // the key list comparison above names it
            const auto englishText = *english->rawText(key.key);
            const auto name = key.key.toStdString();
            EXPECT_FALSE(text->isEmpty()) << name;
            // A key with two arguments expects 0 and 1. A translation that drops {1} gives only 0,
            // and one that repeats {0} gives 0, 0, 1; both fail. A key without arguments must hold
            // no placeholder.
            QList<int> expected;
            for (int i = 0; i < key.argCount; ++i)
                expected << i;
            EXPECT_EQ(placeholders(*text), expected) << name << ": " << text->toStdString();
            EXPECT_EQ(text->count(u'\n'), englishText.count(u'\n')) << name;
            EXPECT_EQ(bulletLines(*text), bulletLines(englishText)) << name;
            const auto emoji = leadingEmoji(englishText);
            // Checked for each key, so a translation may not add a pictograph that the English
            // text lacks either.
            EXPECT_EQ(leadingEmoji(*text), emoji) << name;
            if (!emoji.isEmpty()) {
                EXPECT_TRUE(text->startsWith(emoji + u' ')) << name;
            }
            // Some texts are fragments joined to a number or a value, where a lost edge space
            // would run the words together and an extra one would leave a gap.
            if (!language.edgeSpaceOwnWay.contains(key.key)) {
                EXPECT_EQ(text->startsWith(u' '), englishText.startsWith(u' ')) << name << ": '" << text->toStdString();
                EXPECT_EQ(text->endsWith(u' '), englishText.endsWith(u' ')) << name << ": '" << text->toStdString();
            }
            if (language.sameAsEnglish) {
                // Works in both directions: a text equal to the English one fails unless it is
                // listed, and a listed text that has since been translated fails too, so the list
                // can't go stale.
                EXPECT_EQ(*text == englishText, language.sameAsEnglish->contains(key.key))
                    << name << ": " << text->toStdString();
            }
        }
    }
}

TEST(MessageCatalogues, NamedTemplateMethodsCoverEveryTemplateWithItsArity)
{
    QStringList named;
    QList<int> arity;
// The comma operator joins both appends into one statement, so each name in the macro list adds
// one entry to either list and the two stay aligned by index.
#define KESTIVO_NAME_1(name) named << #name, arity << 1;
#define KESTIVO_NAME_2(name) named << #name, arity << 2;
    KESTIVO_L10N_TEMPLATES_1(KESTIVO_NAME_1)
    KESTIVO_L10N_TEMPLATES_2(KESTIVO_NAME_2)
#undef KESTIVO_NAME_1
#undef KESTIVO_NAME_2
    QMap<QString, int> fromMacros;
    // Maps sort by key, so the order within the macro lists does not matter and the final
    // comparison covers both names and argument counts.
    for (qsizetype i = 0; i < named.size(); ++i)
        fromMacros.insert(named[i], arity[i]);
    QMap<QString, int> fromKeyList;
    for (const auto& key : MessageKeyList::instance().keys()) {
        if (key.isTemplate())
            fromKeyList.insert(key.key, key.argCount);
    }
    EXPECT_EQ(fromMacros, fromKeyList);
}

TEST(MessageCatalogues, KeepEdgeBlanksLineBreaksAndSharedTexts)
{
    const auto* english = MessageLookup::forLocale("en");
    const auto* chinese = MessageLookup::forLocale("zh_CN");
    // The trailing space belongs to the text, because a value is written after it; trimming on
    // load would break this.
    EXPECT_EQ(english->evaluate("domainLabel"), "Domain: ");
    EXPECT_EQ(english->evaluate("noAccountYet"), "No account yet? ");
    EXPECT_EQ(chinese->evaluate("noAccountYet"), "没有账号? ");
    EXPECT_EQ(english->rawText("subFormatErrorGuide")->count(u'\n'), 4);
    // Here "zh_CN" is a message key whose text names the language, not a locale to load.
    EXPECT_EQ(english->evaluate("zh_CN"), "Simplified Chinese");
    EXPECT_EQ(chinese->evaluate("zh_CN"), "中文简体");
    for (const auto* key : { "fallback", "url" })
        EXPECT_EQ(english->evaluate(key), chinese->evaluate(key)) << key;
    // A name that is not a key gives no value, rather than an empty text or the name itself.
    EXPECT_FALSE(english->evaluate("Default").has_value());
}

TEST(MessageCatalogues, JapaneseAndRussianNameTheLanguagesAndKeepTheirStoredForms)
{
    const auto* chinese = MessageLookup::forLocale("zh_CN");
    const auto* english = MessageLookup::forLocale("en");
    const auto* japanese = MessageLookup::forLocale("ja");
    const auto* russian = MessageLookup::forLocale("ru");
    // The pointers are dereferenced from here on, and forLocale returns null for a language it
    // does not have.
    ASSERT_TRUE(chinese && english && japanese && russian);
    const std::tuple<const char*, QString, QString> languageNames[] = {
        { "en", "英語", "Английский" },
        { "ja", "日本語", "Японский" },
        { "ru", "ロシア語", "Русский" },
        { "zh_CN", "簡体字中国語", "Упрощенный китайский" },
    };
    for (const auto& [key, inJapanese, inRussian] : languageNames) {
        EXPECT_EQ(japanese->evaluate(key), inJapanese) << key;
        EXPECT_EQ(russian->evaluate(key), inRussian) << key;
    }
    // Fragments joined to a number or a label keep the space on their own side;
    // Japanese writes "前" straight after the number.
    EXPECT_EQ(japanese->evaluate("ago"), "前");
    EXPECT_EQ(japanese->evaluate("entries"), " エントリ");
    EXPECT_EQ(japanese->evaluate("timeLabel"), "時刻: ");
    EXPECT_EQ(russian->evaluate("ago"), " назад");
    EXPECT_EQ(russian->evaluate("entries"), " записей");
    EXPECT_EQ(russian->evaluate("timeLabel"), "Время: ");
    // The stored text ends in the full-width colon U+FF1A, not the ASCII one, and has to stay that
    // way.
    EXPECT_TRUE(russian->rawText("connectivity")->endsWith(u'\uFF1A'));
    // The payment tips name the button between backslash-escaped quotes, as
    // the other catalogues of this wording store them.
    EXPECT_TRUE(japanese->rawText("xboardBrowserNotOpenedTip")->contains(QStringLiteral("\\\"再開\\\"")));
    // In this literal each group of three backslashes and a quote stands for one backslash and one
    // quote, so the raw text holds the backslash itself.
    EXPECT_TRUE(russian->rawText("xboardReopenPaymentPageTip")->contains(QStringLiteral("\\\"Открыть заново\\\"")));
    // A Russian text borrowed from the Chinese catalogue would be untranslated;
    // the route type's capitals are the one text both write alike.
    for (const auto& key : MessageKeyList::instance().keys()) {
        const auto text = russian->rawText(key.key);
        // The first test skips keys without a Russian text, since two empty optionals would also
        // compare equal. A text equal to the Chinese one then passes only if it is the English
        // text as well, as with "url", which all three share.
        if (text && text == chinese->rawText(key.key) && key.key != QLatin1String("ipcidr")) {
            EXPECT_EQ(text, english->rawText(key.key)) << key.key.toStdString();
        }
    }
    EXPECT_FALSE(japanese->evaluate("Default").has_value());
}

TEST(MessageCatalogues, CountsTakeTheLanguagesPluralForms)
{
    const auto* english = MessageLookup::forLocale("en");
    const auto* russian = MessageLookup::forLocale("ru");
    const auto* chinese = MessageLookup::forLocale("zh_CN");
    ASSERT_TRUE(english && russian && chinese);
    struct Case {
        const MessageLookup* catalogue;
        const char* key;
        int count;
        QString text;
    };
    // Russian picks its form by the last digits: 1 and 21 take the first, 2 to 4 the second, and
    // 0, 5 and 25 the third. Numbers ending in 11 to 14 take the third too, so 112 goes with 5 and
    // not with 2. English sets only 1 apart, so 0 reads "0 rules".
    const Case cases[] = {
        { russian, "ruleItemsCount", 1, "1 правило" },
        { russian, "ruleItemsCount", 2, "2 правила" },
        { russian, "ruleItemsCount", 5, "5 правил" },
        { russian, "ruleItemsCount", 11, "11 правил" },
        { russian, "ruleItemsCount", 21, "21 правило" },
        { russian, "ruleItemsCount", 112, "112 правил" },
        { russian, "ruleItemsCount", 0, "0 правил" },
        { russian, "selectedCountTitle", 21, "Выбран 21 элемент" },
        { russian, "selectedCountTitle", 3, "Выбрано 3 элемента" },
        { russian, "selectedCountTitle", 25, "Выбрано 25 элементов" },
        { russian, "mineKickOthersDone", 1, "Выполнен выход на 1 устройстве" },
        { russian, "mineKickOthersDone", 4, "Выполнен выход на 4 устройствах" },
        { russian, "tapMoreForDevMode", 2, "Нажмите ещё 2 раза для режима разработчика" },
        { english, "ruleItemsCount", 1, "1 rule" },
        { english, "ruleItemsCount", 2, "2 rules" },
        { english, "ruleItemsCount", 0, "0 rules" },
        { english, "mineKickOthersDone", 1, "Signed out 1 device" },
        { english, "subRespTooShort", 1,
          "Subscription response too short (1 byte). Usually a panel 500 error or invalid token, contact your "
          "provider." },
        { chinese, "ruleItemsCount", 1, *chinese->rawText("ruleItemsCount") },
    };
    for (const Case& c : cases) {
        QString expected = c.text;
        // Matters for the Chinese row, whose expected text is the raw template: it has one form
        // for each count, so filling in {0} is enough. The other rows hold no placeholder and pass
        // through unchanged.
        expected.replace(QStringLiteral("{0}"), QString::number(c.count));
        EXPECT_EQ(c.catalogue->evaluate(c.key, { c.count }), expected) << c.key << " " << c.count;
    }
    // A number that is not whole takes the "other" form; an exact form wins.
    EXPECT_EQ(russian->evaluate("ruleItemsCount", { QStringLiteral("1.5") }), "1.5 правила");
    // English would put 0 under "other", giving "0 files", but the =0 block is chosen first. Its
    // text has no "#", so the number does not appear, and {1} after the block is still filled in.
    EXPECT_EQ(MessageLookup::format(QStringLiteral("{0, plural, =0 {none} one {# file} other {# files}} in {1}"),
                                    { 0, QStringLiteral("a") }),
              "none in a");
    // With no exact form for 7 the "other" block is taken, and "#" becomes the number.
    EXPECT_EQ(MessageLookup::format(QStringLiteral("{0, plural, one {# file} other {# files}} in {1}"),
                                    { 7, QStringLiteral("a") }),
              "7 files in a");
}

TEST(MessageCatalogues, AreBuiltOncePerLanguage)
{
    // Compares addresses, not contents: a second request has to return the very same object.
    EXPECT_EQ(MessageLookup::forLocale("en"), MessageLookup::forLocale("en"));
    EXPECT_NE(MessageLookup::forLocale("en"), MessageLookup::forLocale("zh_CN"));
    EXPECT_EQ(MessageLookup::forLocale("ja"), MessageLookup::forLocale("ja"));
    EXPECT_NE(MessageLookup::forLocale("ja"), MessageLookup::forLocale("ru"));
    EXPECT_EQ(MessageLookup::forLocale("fr"), nullptr);
    // A locale name holding path parts gets null, just as an unknown language does.
    EXPECT_EQ(MessageLookup::forLocale("../keys"), nullptr);
}
