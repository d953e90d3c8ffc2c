/*
 * Finds the region a node's name points to and turns region codes into flag emoji and localized
 * country names. A name is first searched for the entries of kKeywords; nodeRegionCode falls back
 * to a flag emoji in the name, while nodeRegionLabel then returns the name itself if it holds one.
 * The code found goes through flagFromCode and countryName, which locationLabel joins.
 * withNodeFlag builds on nodeFlag to put a flag in front of names that lack one. The tables are
 * constant, and the one outside input is the current locale, read anew on each countryName call.
 */
#include "common/region_label.h"

#include "common/localized_text_source.h"

#include <QList>

#include <algorithm>

namespace kestivo {

namespace {

// The range holds the 26 regional indicator symbols, which stand for A to Z; two in a row are
// displayed as a flag.
constexpr char32_t kFirstIndicator = 0x1F1E6;
constexpr char32_t kLastIndicator = 0x1F1FF;
// Valid for capital letters only: 'Z' lands on U+1F1FF, while 'a' would land on U+1F206, outside
// the range. Callers therefore convert to upper case first.
constexpr char32_t kIndicatorOffset = 0x1F1A5; // 'A' + offset = U+1F1E6

// Maps a piece of a node name to a region code; several entries may share one code.
struct Keyword {
    // Compared with case. Two ASCII capitals match only as a word of their own, anything else
    // matches anywhere in the name. This is why "USA" has an entry beside "US": the A after it
    // rules out the shorter one.
    const char16_t* text;
    // The code to report, which need not equal the keyword: "UK" gives GB.
    const char16_t* code;
};

// Order decides between regions: the first entry that matches wins, wherever
// its keyword stands in the name.
constexpr Keyword kKeywords[] = {
    { u"香港", u"HK" },
    { u"HK", u"HK" },
    { u"Hong Kong", u"HK" },
    { u"HongKong", u"HK" },
    { u"深港", u"HK" },
    { u"台湾", u"TW" },
    { u"臺灣", u"TW" },
    { u"TW", u"TW" },
    { u"Taiwan", u"TW" },
    { u"台北", u"TW" },
    { u"澳门", u"MO" },
    { u"MO", u"MO" },
    { u"Macao", u"MO" },
    { u"Macau", u"MO" },
    { u"日本", u"JP" },
    { u"JP", u"JP" },
    { u"Japan", u"JP" },
    { u"东京", u"JP" },
    { u"大阪", u"JP" },
    { u"Tokyo", u"JP" },
    { u"Osaka", u"JP" },
    { u"韩国", u"KR" },
    { u"首尔", u"KR" },
    { u"KR", u"KR" },
    { u"Korea", u"KR" },
    { u"Seoul", u"KR" },
    { u"新加坡", u"SG" },
    { u"狮城", u"SG" },
    { u"SG", u"SG" },
    { u"Singapore", u"SG" },
    { u"马来", u"MY" },
    { u"MY", u"MY" },
    { u"Malaysia", u"MY" },
    { u"泰国", u"TH" },
    { u"TH", u"TH" },
    { u"Thailand", u"TH" },
    { u"越南", u"VN" },
    { u"VN", u"VN" },
    { u"Vietnam", u"VN" },
    { u"菲律宾", u"PH" },
    { u"PH", u"PH" },
    { u"Philippines", u"PH" },
    { u"印尼", u"ID" },
    { u"ID", u"ID" },
    { u"Indonesia", u"ID" },
    { u"印度", u"IN" },
    { u"IN", u"IN" },
    { u"India", u"IN" },
    { u"美国", u"US" },
    { u"美", u"US" },
    { u"US", u"US" },
    { u"USA", u"US" },
    { u"United States", u"US" },
    { u"硅谷", u"US" },
    { u"洛杉矶", u"US" },
    { u"Los Angeles", u"US" },
    { u"圣何塞", u"US" },
    { u"加拿大", u"CA" },
    { u"CA", u"CA" },
    { u"Canada", u"CA" },
    { u"英国", u"GB" },
    { u"UK", u"GB" },
    { u"GB", u"GB" },
    { u"England", u"GB" },
    { u"London", u"GB" },
    { u"伦敦", u"GB" },
    { u"德国", u"DE" },
    { u"DE", u"DE" },
    { u"Germany", u"DE" },
    { u"法兰克福", u"DE" },
    { u"法国", u"FR" },
    { u"FR", u"FR" },
    { u"France", u"FR" },
    { u"巴黎", u"FR" },
    { u"荷兰", u"NL" },
    { u"NL", u"NL" },
    { u"Netherlands", u"NL" },
    { u"俄罗斯", u"RU" },
    { u"RU", u"RU" },
    { u"Russia", u"RU" },
    { u"土耳其", u"TR" },
    { u"TR", u"TR" },
    { u"Turkey", u"TR" },
    { u"澳大利亚", u"AU" },
    { u"澳洲", u"AU" },
    { u"AU", u"AU" },
    { u"Australia", u"AU" },
    { u"悉尼", u"AU" },
    { u"巴西", u"BR" },
    { u"BR", u"BR" },
    { u"Brazil", u"BR" },
    { u"阿根廷", u"AR" },
    { u"AR", u"AR" },
    { u"Argentina", u"AR" },
    { u"中国", u"CN" },
    { u"回国", u"CN" },
    { u"CN", u"CN" },
    { u"China", u"CN" },
};
// Adding or removing a keyword stops the build until this count is changed with it.
static_assert(std::size(kKeywords) == 98);

// The name columns share one type so that countryName can pick one through a pointer to member.
struct CountryNames {
    const char16_t* code;
    const char16_t* chinese;
    const char16_t* japanese;
    const char16_t* russian;
    const char16_t* english;
};

// Codes are distinct, so the order of rows has no effect. Each code that kKeywords can give has a
// row; further codes such as IT are there for flags and for callers that pass a code directly.
constexpr CountryNames kCountries[] = {
    { u"SG", u"新加坡", u"シンガポール", u"Сингапур", u"Singapore" },
    { u"HK", u"香港", u"香港", u"Гонконг", u"Hong Kong" },
    { u"TW", u"台湾", u"台湾", u"Тайвань", u"Taiwan" },
    { u"MO", u"澳门", u"マカオ", u"Макао", u"Macau" },
    { u"JP", u"日本", u"日本", u"Япония", u"Japan" },
    { u"KR", u"韩国", u"韓国", u"Южная Корея", u"South Korea" },
    { u"US", u"美国", u"アメリカ", u"США", u"United States" },
    { u"GB", u"英国", u"イギリス", u"Великобритания", u"United Kingdom" },
    { u"UK", u"英国", u"イギリス", u"Великобритания", u"United Kingdom" },
    { u"DE", u"德国", u"ドイツ", u"Германия", u"Germany" },
    { u"FR", u"法国", u"フランス", u"Франция", u"France" },
    { u"NL", u"荷兰", u"オランダ", u"Нидерланды", u"Netherlands" },
    { u"CA", u"加拿大", u"カナダ", u"Канада", u"Canada" },
    { u"AU", u"澳大利亚", u"オーストラリア", u"Австралия", u"Australia" },
    { u"RU", u"俄罗斯", u"ロシア", u"Россия", u"Russia" },
    { u"IN", u"印度", u"インド", u"Индия", u"India" },
    { u"TR", u"土耳其", u"トルコ", u"Турция", u"Türkiye" },
    { u"MY", u"马来西亚", u"マレーシア", u"Малайзия", u"Malaysia" },
    { u"TH", u"泰国", u"タイ", u"Таиланд", u"Thailand" },
    { u"VN", u"越南", u"ベトナム", u"Вьетнам", u"Vietnam" },
    { u"PH", u"菲律宾", u"フィリピン", u"Филиппины", u"Philippines" },
    { u"ID", u"印尼", u"インドネシア", u"Индонезия", u"Indonesia" },
    { u"CN", u"中国", u"中国", u"Китай", u"China" },
    { u"IT", u"意大利", u"イタリア", u"Италия", u"Italy" },
    { u"ES", u"西班牙", u"スペイン", u"Испания", u"Spain" },
    { u"PT", u"葡萄牙", u"ポルトガル", u"Португалия", u"Portugal" },
    { u"BR", u"巴西", u"ブラジル", u"Бразилия", u"Brazil" },
    { u"AR", u"阿根廷", u"アルゼンチン", u"Аргентина", u"Argentina" },
    { u"MX", u"墨西哥", u"メキシコ", u"Мексика", u"Mexico" },
    { u"AE", u"阿联酋", u"UAE", u"ОАЭ", u"UAE" },
    { u"SA", u"沙特", u"サウジアラビア", u"Саудовская Аравия", u"Saudi Arabia" },
    { u"IL", u"以色列", u"イスラエル", u"Израиль", u"Israel" },
    { u"ZA", u"南非", u"南アフリカ", u"ЮАР", u"South Africa" },
    { u"EG", u"埃及", u"エジプト", u"Египет", u"Egypt" },
    { u"SE", u"瑞典", u"スウェーデン", u"Швеция", u"Sweden" },
    { u"CH", u"瑞士", u"スイス", u"Швейцария", u"Switzerland" },
    { u"PL", u"波兰", u"ポーランド", u"Польша", u"Poland" },
    { u"UA", u"乌克兰", u"ウクライナ", u"Украина", u"Ukraine" },
    { u"FI", u"芬兰", u"フィンランド", u"Финляндия", u"Finland" },
    { u"NO", u"挪威", u"ノルウェー", u"Норвегия", u"Norway" },
    { u"DK", u"丹麦", u"デンマーク", u"Дания", u"Denmark" },
    { u"IE", u"爱尔兰", u"アイルランド", u"Ирландия", u"Ireland" },
    { u"AT", u"奥地利", u"オーストリア", u"Австрия", u"Austria" },
    { u"BE", u"比利时", u"ベルギー", u"Бельгия", u"Belgium" },
    { u"CZ", u"捷克", u"チェコ", u"Чехия", u"Czechia" },
    { u"GR", u"希腊", u"ギリシャ", u"Греция", u"Greece" },
    { u"HU", u"匈牙利", u"ハンガリー", u"Венгрия", u"Hungary" },
    { u"RO", u"罗马尼亚", u"ルーマニア", u"Румыния", u"Romania" },
    { u"NZ", u"新西兰", u"ニュージーランド", u"Новая Зеландия", u"New Zealand" },
    { u"KZ", u"哈萨克斯坦", u"カザフスタン", u"Казахстан", u"Kazakhstan" },
    { u"CL", u"智利", u"チリ", u"Чили", u"Chile" },
    { u"CO", u"哥伦比亚", u"コロンビア", u"Колумбия", u"Colombia" },
    { u"PK", u"巴基斯坦", u"パキスタン", u"Пакистан", u"Pakistan" },
    { u"BD", u"孟加拉", u"バングラデシュ", u"Бангладеш", u"Bangladesh" },
    { u"LU", u"卢森堡", u"ルクセンブルク", u"Люксембург", u"Luxembourg" },
    { u"IS", u"冰岛", u"アイスランド", u"Исландия", u"Iceland" },
    { u"EE", u"爱沙尼亚", u"エストニア", u"Эстония", u"Estonia" },
    { u"LV", u"拉脱维亚", u"ラトビア", u"Латвия", u"Latvia" },
    { u"LT", u"立陶宛", u"リトアニア", u"Литва", u"Lithuania" },
};

bool isUpperAscii(QChar c)
{
    return c >= u'A' && c <= u'Z';
}

// Limited to ASCII on purpose of matching: a Chinese character next to a code must not count as a
// letter, or "US" in "美国US" would be refused.
bool isAsciiLetter(QChar c)
{
    return isUpperAscii(c) || (c >= u'a' && c <= u'z');
}

// True for "HK", false for "USA", "hk" and "美". The size is tested first, so the two index
// accesses stay within the text.
bool isTwoLetterToken(const QString& keyword)
{
    return keyword.size() == 2 && isUpperAscii(keyword[0]) && isUpperAscii(keyword[1]);
}

bool isIndicator(char32_t codePoint)
{
    return codePoint >= kFirstIndicator && codePoint <= kLastIndicator;
}

std::optional<QString> keywordCode(const QString& nodeName)
{
    // The outer loop runs over the table and not over the name: "Tokyo HK" gives HK, because the
    // Hong Kong entries stand before the Japanese ones.
    for (const auto& entry : kKeywords) {
        if (matchKeyword(nodeName, QString::fromUtf16(entry.text)))
            return QString::fromUtf16(entry.code);
    }
    return std::nullopt;
}

} // namespace

// Tells a data amount from the country code: in "50 GB" the keyword is at 3, the space at 2 is
// skipped, and the digit at 1 makes it a unit. Only one space is skipped.
bool isSizeUnit(const QString& nodeName, const QString& keyword, qsizetype position)
{
    if (keyword != u"GB")
        return false;
    auto before = position - 1;
    // Both index checks are needed: before is -1 when the keyword starts the name, and becomes -1
    // again when a single space precedes it.
    if (before >= 0 && nodeName[before] == u' ')
        --before;
    return before >= 0 && nodeName[before] >= u'0' && nodeName[before] <= u'9';
}

bool matchKeyword(const QString& nodeName, const QString& keyword)
{
    // Longer or non-ASCII keywords are plain substrings, compared with case, so "tokyo" does not
    // match "Tokyo".
    if (!isTwoLetterToken(keyword))
        return nodeName.contains(keyword);
    // A rejected occurrence does not settle the matter, so the search goes on one character
    // further. In "AUS-US" the hit at 1 follows a letter and is passed over, and the one at 4
    // matches.
    for (auto at = nodeName.indexOf(keyword); at >= 0; at = nodeName.indexOf(keyword, at + 1)) {
        const auto after = at + keyword.size();
        // Digits, signs and the ends of the name count as borders: "HK01" matches, "THK" does not.
        const bool letterBefore = at > 0 && isAsciiLetter(nodeName[at - 1]);
        const bool letterAfter = after < nodeName.size() && isAsciiLetter(nodeName[after]);
        if (!letterBefore && !letterAfter && !isSizeUnit(nodeName, keyword, at))
            return true;
    }
    return false;
}

// A single indicator is enough here, whereas countryCodeFromFlag needs two side by side.
bool hasFlagEmoji(const QString& text)
{
    // The indicators lie beyond U+FFFF and take two QChars each, so the text has to be examined as
    // whole code points.
    const auto codePoints = text.toUcs4();
    return std::any_of(codePoints.begin(), codePoints.end(), isIndicator);
}

QString flagFromCode(const QString& code)
{
    // Lower-case codes are accepted; anything that is not two ASCII letters afterwards gives an
    // empty text.
    const auto upper = code.toUpper();
    if (!isTwoLetterToken(upper))
        return {};
    // For "JP", 0x4A and 0x50 become U+1F1EF and U+1F1F5. Whether the pair belongs to an existing
    // country is not checked.
    const char32_t symbols[] = { upper[0].unicode() + kIndicatorOffset, upper[1].unicode() + kIndicatorOffset };
    return QString::fromUcs4(symbols, 2);
}

std::optional<QString> countryCodeFromFlag(const QString& text)
{
    const auto codePoints = text.toUcs4();
    // Testing i + 1 against the size keeps the second access in bounds and skips empty and
    // one-character texts altogether.
    for (qsizetype i = 0; i + 1 < codePoints.size(); ++i) {
        if (isIndicator(codePoints[i]) && isIndicator(codePoints[i + 1])) {
            // Reverses flagFromCode: U+1F1EF minus the offset is 0x4A, the letter J. The first
            // pair found wins, and its code may be one that kCountries does not list.
            const char32_t letters[] = { codePoints[i] - kIndicatorOffset, codePoints[i + 1] - kIndicatorOffset };
            return QString::fromUcs4(letters, 2);
        }
    }
    return std::nullopt;
}

QString countryName(const QString& code)
{
    const auto upper = code.toUpper();
    // Only the start of the locale is compared, so "zh_CN" and "zh_TW" use the same column.
    const auto locale = localizedLocale().toLower();
    // English serves every locale that none of the tests below recognise.
    auto column = &CountryNames::english;
    if (locale.startsWith(u"zh"))
        column = &CountryNames::chinese;
    else if (locale.startsWith(u"ja"))
        column = &CountryNames::japanese;
    else if (locale.startsWith(u"ru"))
        column = &CountryNames::russian;
    // Every column lists the same codes, so a code missing from the chosen
    // column is missing from the English one too.
    for (const auto& entry : kCountries) {
        if (upper == QStringView(entry.code))
            return QString::fromUtf16(entry.*column);
    }
    // An unlisted code is returned in upper case, so the caller still has something to show.
    return upper;
}

QString locationLabel(const QString& code)
{
    if (code.isEmpty())
        return {};
    const auto flag = flagFromCode(code);
    const auto name = countryName(code);
    // A code that is not two letters has no flag, and the name then stands alone without a leading
    // space.
    return flag.isEmpty() ? name : flag + u' ' + name;
}

std::optional<QString> nodeRegionCode(const QString& nodeName)
{
    if (nodeName.isEmpty())
        return std::nullopt;
    // Keywords outrank a flag: a name with a Japanese flag and the word "HK" gives HK.
    if (auto code = keywordCode(nodeName))
        return code;
    return countryCodeFromFlag(nodeName);
}

QString nodeRegionLabel(const QString& nodeName)
{
    if (nodeName.isEmpty())
        return {};
    if (const auto code = keywordCode(nodeName))
        return locationLabel(*code);
    // Without a keyword, a name that holds a flag is its own label, returned whole and not
    // translated; any other name gives an empty label.
    return hasFlagEmoji(nodeName) ? nodeName : QString();
}

QString nodeFlag(const QString& nodeName)
{
    // A name that already shows a flag gets none, so withNodeFlag does not put a second one in
    // front, even when applied twice.
    if (nodeName.isEmpty() || hasFlagEmoji(nodeName))
        return {};
    const auto code = keywordCode(nodeName);
    return code ? flagFromCode(*code) : QString();
}

QString withNodeFlag(const QString& nodeName)
{
    const auto flag = nodeFlag(nodeName);
    // "Tokyo 01" gains the Japanese flag and a space in front; a name with no known keyword comes
    // back unchanged.
    return flag.isEmpty() ? nodeName : flag + u' ' + nodeName;
}

} // namespace kestivo
