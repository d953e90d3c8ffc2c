/*
 * Turns a country code into a flag, a localized name or a label joining both, and decides which
 * state the exit-country line is in. The functions keep no state and share one constant table of
 * names. An empty flag is the common sign of an unusable code: it empties the label and hides the
 * line. Codes are trimmed before use because they may arrive with surrounding blanks.
 */
#include "ui/exit_country.h"

#include "common/region_label.h"
#include "models/ip_info.h"

namespace kestivo {

namespace {

// One table row: a country code and its name in four languages, as null-terminated UTF-16
// literals.
struct ExitCountryNames {
    // Must be upper case, since the lookup compares it with upper-cased input.
    const char16_t* code;
    const char16_t* chinese;
    const char16_t* english;
    const char16_t* japanese;
    const char16_t* russian;
};

// Searched from the top and the first match wins, so a second row with the same code would not be
// reached. A country without a row still gets a label, with its code in place of the name.
constexpr ExitCountryNames kExitCountries[] = {
    { u"HK", u"香港", u"Hong Kong", u"香港", u"Гонконг" },
    { u"TW", u"台湾", u"Taiwan", u"台湾", u"Тайвань" },
    { u"MO", u"澳门", u"Macao", u"マカオ", u"Макао" },
    { u"CN", u"中国", u"China", u"中国", u"Китай" },
    { u"JP", u"日本", u"Japan", u"日本", u"Япония" },
    { u"KR", u"韩国", u"South Korea", u"韓国", u"Южная Корея" },
    { u"SG", u"新加坡", u"Singapore", u"シンガポール", u"Сингапур" },
    { u"MY", u"马来西亚", u"Malaysia", u"マレーシア", u"Малайзия" },
    { u"TH", u"泰国", u"Thailand", u"タイ", u"Таиланд" },
    { u"VN", u"越南", u"Vietnam", u"ベトナム", u"Вьетнам" },
    { u"PH", u"菲律宾", u"Philippines", u"フィリピン", u"Филиппины" },
    { u"ID", u"印度尼西亚", u"Indonesia", u"インドネシア", u"Индонезия" },
    { u"IN", u"印度", u"India", u"インド", u"Индия" },
    { u"US", u"美国", u"United States", u"アメリカ", u"США" },
    { u"CA", u"加拿大", u"Canada", u"カナダ", u"Канада" },
    { u"MX", u"墨西哥", u"Mexico", u"メキシコ", u"Мексика" },
    { u"BR", u"巴西", u"Brazil", u"ブラジル", u"Бразилия" },
    { u"AR", u"阿根廷", u"Argentina", u"アルゼンチン", u"Аргентина" },
    { u"GB", u"英国", u"United Kingdom", u"イギリス", u"Великобритания" },
    { u"DE", u"德国", u"Germany", u"ドイツ", u"Германия" },
    { u"FR", u"法国", u"France", u"フランス", u"Франция" },
    { u"NL", u"荷兰", u"Netherlands", u"オランダ", u"Нидерланды" },
    { u"IT", u"意大利", u"Italy", u"イタリア", u"Италия" },
    { u"ES", u"西班牙", u"Spain", u"スペイン", u"Испания" },
    { u"CH", u"瑞士", u"Switzerland", u"スイス", u"Швейцария" },
    { u"SE", u"瑞典", u"Sweden", u"スウェーデン", u"Швеция" },
    { u"FI", u"芬兰", u"Finland", u"フィンランド", u"Финляндия" },
    { u"IE", u"爱尔兰", u"Ireland", u"アイルランド", u"Ирландия" },
    { u"PL", u"波兰", u"Poland", u"ポーランド", u"Польша" },
    { u"UA", u"乌克兰", u"Ukraine", u"ウクライナ", u"Украина" },
    { u"RU", u"俄罗斯", u"Russia", u"ロシア", u"Россия" },
    { u"TR", u"土耳其", u"Turkey", u"トルコ", u"Турция" },
    { u"KZ", u"哈萨克斯坦", u"Kazakhstan", u"カザフスタン", u"Казахстан" },
    { u"AE", u"阿联酋", u"UAE", u"アラブ首長国連邦", u"ОАЭ" },
    { u"IL", u"以色列", u"Israel", u"イスラエル", u"Израиль" },
    { u"AU", u"澳大利亚", u"Australia", u"オーストラリア", u"Австралия" },
    { u"NZ", u"新西兰", u"New Zealand", u"ニュージーランド", u"Новая Зеландия" },
    { u"ZA", u"南非", u"South Africa", u"南アフリカ", u"ЮАР" },
    { u"EG", u"埃及", u"Egypt", u"エジプト", u"Египет" },
    { u"NG", u"尼日利亚", u"Nigeria", u"ナイジェリア", u"Нигерия" },
};

} // namespace

QString flagEmojiForCountryCode(const QString& code)
{
    return flagFromCode(code.trimmed());
}

// The language must be the bare lower-case code: "zh" finds the Chinese name, while "zh_CN" falls
// through to English. A code of " jp " with "ru" gives "Япония", and "pt", which has no row, gives
// "PT".
QString countryNameForCode(const QString& code, const QString& languageCode)
{
    const QString upper = code.trimmed().toUpper();
    for (const auto& entry : kExitCountries) {
        if (upper != QStringView(entry.code))
            continue;
        if (languageCode == u"zh")
            return QString::fromUtf16(entry.chinese);
        if (languageCode == u"ja")
            return QString::fromUtf16(entry.japanese);
        if (languageCode == u"ru")
            return QString::fromUtf16(entry.russian);
        return QString::fromUtf16(entry.english);
    }
    return upper;
}

// "SG" with "en" gives the flag followed by "Singapore". The flag is checked first, so text that
// is not a country code is not echoed back as a name.
QString exitCountryLabel(const QString& code, const QString& languageCode)
{
    const QString flag = flagEmojiForCountryCode(code);
    if (flag.isEmpty())
        return {};
    return flag + u' ' + countryNameForCode(code, languageCode);
}

// Compares without regard to case, so "jp" and " JP " match. Only the exit code is trimmed; the
// node's region is expected without blanks.
bool exitSameAsNodeRegion(const std::optional<QString>& nodeRegion, const QString& exitCode)
{
    // An unknown region matches nothing, not even an empty exit code, so the country is still
    // shown.
    if (!nodeRegion || nodeRegion->isEmpty())
        return false;
    return nodeRegion->toUpper() == exitCode.trimmed().toUpper();
}

// The order of the tests sets the priority: no connection hides everything, then a confirmed
// answer, then a check in progress, then failure.
ExitCountryPhase exitCountryPhase(bool connected, const NetworkDetectionState& detection, bool failed, bool ready)
{
    if (!connected)
        return ExitCountryPhase::hidden;
    const auto* info = detection.ipInfo.get();
    // The ready phase is returned only with a non-null ipInfo, and ExitCountryModel::refresh
    // dereferences it on that basis.
    if (info && ready)
        return flagEmojiForCountryCode(info->countryCode()).isEmpty() ? ExitCountryPhase::hidden
                                                                      : ExitCountryPhase::ready;
    // An address that is not confirmed for this connection counts as probing even when no test is
    // running, and it also takes precedence over failed.
    if (info || detection.isTesting)
        return ExitCountryPhase::probing;
    if (failed)
        return ExitCountryPhase::failed;
    return ExitCountryPhase::hidden;
}

} // namespace kestivo
