/*
 * Masks personal and secret data in text, from user names in paths to credentials, hosts and
 * tokens. The levels build on each other: the base steps serve all three scrub functions, the log
 * steps follow them, and the telemetry steps follow those. Each step works on what the one before
 * it left, so later patterns have to cope with earlier placeholders and the order matters. Many
 * steps look for a cheap literal or character run before starting a pattern scan. The patterns are
 * function-local statics, built on first use and shared by later calls.
 */
#include "common/log/log_sanitizer.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace kestivo {

namespace {

using Re = QRegularExpression;
constexpr auto kCi = QRegularExpression::CaseInsensitiveOption;

// Compiles the pattern at once, so the cost falls on building the static and not on its first
// matches.
Re makeRe(const QString& pattern, QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption)
{
    Re re(pattern, options);
    re.optimize();
    return re;
}

/// Replaces every match of re by fn(match); the output is not scanned again.
template <typename Fn> QString replaceAll(const QString& text, const Re& re, Fn&& fn)
{
    auto it = re.globalMatch(text);
    if (!it.hasNext())
        return text;
    QString out;
    out.reserve(text.size() + 16);
    // Text before pos is already in out. Each round adds the gap up to the match, then the
    // replacement, and moves pos past the match.
    qsizetype pos = 0;
    while (it.hasNext()) {
        const auto m = it.next();
        out += QStringView(text).mid(pos, m.capturedStart() - pos);
        out += fn(m);
        pos = m.capturedEnd();
    }
    out += QStringView(text).mid(pos);
    return out;
}

// The replacement is taken literally; a "\1" in it has no meaning, unlike in QString::replace with
// a pattern.
QString replaceWith(const QString& text, const Re& re, const QString& replacement)
{
    return replaceAll(text, re, [&](const QRegularExpressionMatch&) { return replacement; });
}

/// g1 + suffix for every match.
QString keepGroup1(const QString& text, const Re& re, const QString& suffix)
{
    return replaceAll(text, re, [&](const QRegularExpressionMatch& m) { return m.captured(1) + suffix; });
}

// Leaves characters outside A to Z alone, so a non-ASCII letter that Unicode would fold to an
// ASCII one does not match.
char16_t asciiLower(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + (u'a' - u'A')) : c;
}

/// Whether the text holds the needle in any ASCII letter case; the needle is
/// lower-case ASCII. A quick test before a pattern scan, far cheaper than
/// Qt's full Unicode case folding on every line.
bool containsCi(QStringView text, QLatin1StringView needle)
{
    const qsizetype n = needle.size();
    if (n == 0)
        return true;
    const char16_t first = char16_t(needle[0].unicode());
    // A needle longer than the text fails this condition at once, which gives false without
    // reading past the end.
    for (qsizetype i = 0; i + n <= text.size(); ++i) {
        if (asciiLower(text[i].unicode()) != first)
            continue;
        qsizetype j = 1;
        while (j < n && asciiLower(text[i + j].unicode()) == char16_t(needle[j].unicode()))
            ++j;
        if (j == n)
            return true;
    }
    return false;
}

/// True when the text holds a run of at least n characters accepted by pred.
template <typename Pred> bool hasRun(const QString& text, qsizetype n, Pred&& pred)
{
    // Counts the current run only: a rejected character sets it back to zero, and the scan ends as
    // soon as the run reaches n.
    qsizetype run = 0;
    for (const QChar c : text) {
        if (pred(c.unicode())) {
            if (++run >= n)
                return true;
        } else {
            run = 0;
        }
    }
    return false;
}

bool isAsciiAlnum(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// The source files of this application, as its stack traces name them.
const QString kSourceExtension = QStringLiteral(R"(\.(?:cpp|h))");
// Goes into the list of endings that the bare domain pattern must not take for a domain. The "h"
// ending needs no entry, since that pattern asks for at least two letters in the last label.
const QString kSourceExtensionWords = QStringLiteral("cpp");

// Used for query values: "abcdefgh" gives "abcd****", and four characters or fewer give only the
// stars.
QString maskValue(const QString& text)
{
    return text.size() > 4 ? text.left(4) + QStringLiteral("****") : QStringLiteral("****");
}

// The fallback of maskUrl for text it cannot take apart: "not a url text" has 14 characters and
// gives "not a ****".
QString maskPlain(const QString& text)
{
    return text.size() > 10 ? text.left(6) + QStringLiteral("****") : QStringLiteral("****");
}

/// Keys whose values never appear, not even in part.
bool isPasswordLike(const QString& lowerKey)
{
    // Matches parts of a key, so "password_confirmation" counts too. The caller must pass the key
    // in lower case, as the words are compared exactly.
    static const std::array<QLatin1StringView, 5> words
        = { QLatin1StringView("password"), QLatin1StringView("passwd"), QLatin1StringView("pwd"),
            QLatin1StringView("secret"), QLatin1StringView("cookie") };
    for (auto word : words)
        if (lowerKey.contains(word))
            return true;
    return false;
}

QString maskPathTokens(const QString& path)
{
    static const Re re = makeRe(QStringLiteral(R"((?<=/)([A-Za-z0-9_-]{16,})(?=/|$))"));
    // The length and the character set repeat those of the pattern. Change them together, or paths
    // the pattern would mask return here.
    if (!hasRun(path, 16, [](char16_t c) { return isAsciiAlnum(c) || c == u'_' || c == u'-'; }))
        return path;
    return replaceAll(path, re, [](const QRegularExpressionMatch& m) { return m.captured(1).left(4) + "****"; });
}

QString decodeQueryComponent(QStringView text)
{
    QByteArray bytes = text.toUtf8();
    // Plus signs become spaces before the percent escapes are decoded, so that an escaped plus
    // survives: "a%2Bb+c" gives "a+b c".
    bytes.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(bytes));
}

// Splits the query, decodes names and values, and writes them back masked by the kind of key. The
// output is meant for reading and is not escaped again. "token=abcdef&x&token=uvwxyz" gives
// "token=uvwx****&x=": the second token replaces the first value, and a name without "=" gets an
// empty one.
QString maskQueryParams(QStringView query)
{
    // Keys are written once, in the place they first appear, with their last value.
    QList<std::pair<QString, QString>> params;
    for (const auto element : query.split(u'&')) {
        const auto eq = element.indexOf(u'=');
        QString key;
        QString value;
        if (eq < 0) {
            if (element.isEmpty())
                continue;
            key = decodeQueryComponent(element);
        } else if (eq == 0) {
            // A value without a name, such as "=x", is dropped.
            continue;
        } else {
            key = decodeQueryComponent(element.left(eq));
            value = decodeQueryComponent(element.mid(eq + 1));
        }
        auto it = std::find_if(params.begin(), params.end(), [&](const auto& p) { return p.first == key; });
        if (it != params.end())
            it->second = value;
        else
            params.append({ key, value });
    }
    QStringList out;
    for (const auto& [key, value] : params) {
        const auto lower = key.toLower();
        // Comes before the token test, because a key such as "secret_token" fits both and must
        // lose its value entirely.
        if (isPasswordLike(lower))
            out.append(key + QStringLiteral("=****"));
        else if (lower.contains(QLatin1StringView("token")) || lower.contains(QLatin1StringView("key"))
                 || lower.contains(QLatin1StringView("auth")))
            out.append(key + u'=' + maskValue(value));
        else
            out.append(key + u'=' + value);
    }
    return out.join(u'&');
}

int defaultPort(const QString& scheme)
{
    if (scheme == QLatin1StringView("http") || scheme == QLatin1StringView("ws"))
        return 80;
    if (scheme == QLatin1StringView("https") || scheme == QLatin1StringView("wss"))
        return 443;
    // No known default; maskUrl then writes whatever port the address names.
    return -1;
}

bool isSchemeChar(QChar c, bool first)
{
    const auto u = c.unicode();
    const bool letter = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
    if (first)
        return letter;
    return letter || (u >= u'0' && u <= u'9') || u == u'+' || u == u'.' || u == u'-';
}

/// Decodes %XX escapes of a host; false for a malformed escape.
bool decodeHost(QString& host)
{
    if (!host.contains(u'%'))
        return true;
    // Checks the escapes before decoding, so a false return leaves the host as it was. "a%4" fails
    // because two characters must follow the percent sign.
    for (qsizetype i = 0; i < host.size(); ++i) {
        if (host[i] != u'%')
            continue;
        if (i + 2 >= host.size() || !isxdigit(host[i + 1].toLatin1()) || !isxdigit(host[i + 2].toLatin1()))
            return false;
    }
    host = QString::fromUtf8(QByteArray::fromPercentEncoding(host.toUtf8()));
    return true;
}

// ---- user directories ------------------------------------------------------

/// Characters a user name never crosses, in any of the name patterns below.
bool isNameBoundary(QChar c)
{
    return c == u'\\' || c == u'/' || c == u'\'' || c == u'"' || c == u'\r' || c == u'\n';
}

// Replaces the name that follows each match of root by "<user>". The root pattern ends right after
// the separators behind the users directory, so the name starts where the match ends. A match with
// no usable name behind it is left as it stands.
QString maskUserDirsWith(const QString& text, const Re& root, bool windowsRules)
{
    static const Re userWord = makeRe(QStringLiteral(R"([^\\/\s'"<>,;:|=+*?\[\]()]+)"));
    // Words joined by single spaces, accepted only when a path separator follows: in "Some
    // One\x.txt" it takes "Some One".
    static const Re spacedThenSep
        = makeRe(QStringLiteral(R"([^\\/\s'"<>,;:|=+*?\[\]()]+(?: [^\\/\s'"<>,;:|=+*?\[\]()]+)*?(?=[\\/]))"));
    // The same words, running up to a quote, a line break or the end of the window instead of a
    // separator.
    static const Re spacedThenEnd
        = makeRe(QStringLiteral(R"([^\\/\s'"<>,;:|=+*?\[\]()]+(?: [^\\/\s'"<>,;:|=+*?\[\]()]+)*(?=['"\r\n]|$))"));
    constexpr auto anchored = QRegularExpression::AnchorAtOffsetMatchOption;

    auto it = root.globalMatch(text);
    if (!it.hasNext())
        return text;
    QString out;
    // End of the input already handled; the text from here on has not been copied to out yet.
    qsizetype p = 0;
    // One forward scan for all matches (they come left to right): where the
    // current token starts, and where the last "://" before the match starts.
    qsizetype scanned = 0;
    qsizetype tokenStart = 0;
    qsizetype lastSchemeSep = -1;
    while (it.hasNext()) {
        const auto m = it.next();
        const qsizetype start = m.capturedStart();
        for (; scanned < start; ++scanned) {
            const QChar c = text[scanned];
            if (c.isSpace() || c == u'\'' || c == u'"')
                tokenStart = scanned + 1;
            else if (c == u'/' && scanned >= 2 && text[scanned - 1] == u'/' && text[scanned - 2] == u':')
                lastSchemeSep = scanned - 2;
        }
        if (start < p)
            continue;
        // Paths inside URLs other than file:// ones stay as they are.
        if (lastSchemeSep >= tokenStart
            && !QStringView(text)
                    .mid(tokenStart, start - tokenStart)
                    .startsWith(QLatin1StringView("file://"), Qt::CaseInsensitive))
            continue;
        // The user name cannot run past the next separator, quote or line
        // break: matching inside that window keeps the work per match small
        // (a match call checks its whole subject).
        const qsizetype nameStart = m.capturedEnd();
        qsizetype windowEnd = nameStart;
        while (windowEnd < text.size() && !isNameBoundary(text[windowEnd]))
            ++windowEnd;
        if (windowEnd < text.size())
            ++windowEnd; // the look-aheads see the boundary itself
        const QStringView window = QStringView(text).mid(nameStart, windowEnd - nameStart);
        const auto word = userWord.match(window, 0, QRegularExpression::NormalMatch, anchored);
        if (!word.hasMatch())
            continue;
        qsizetype e = nameStart + word.capturedEnd();
        // Only Windows names are extended over spaces. The separator form is tried first, since a
        // following separator shows that the words belong to the path.
        if (windowsRules && e < text.size() && text[e] == u' ') {
            const auto sep = spacedThenSep.match(window, 0, QRegularExpression::NormalMatch, anchored);
            if (sep.hasMatch()) {
                e = nameStart + sep.capturedEnd();
            } else {
                // Without a separator the extra words may belong to the sentence, so they count as
                // part of the name only up to 20 characters in all. In "C:\Users\guest logged in
                // again after restart" the words run to 35, and only "guest" is replaced.
                const auto end = spacedThenEnd.match(window, 0, QRegularExpression::NormalMatch, anchored);
                if (end.hasMatch() && end.capturedLength() <= 20)
                    e = nameStart + end.capturedEnd();
            }
        }
        // Copies the root of the path along with the text before it; only the name itself is
        // replaced.
        out += QStringView(text).mid(p, m.capturedEnd() - p);
        out += QStringLiteral("<user>");
        p = e;
    }
    out += QStringView(text).mid(p);
    return out;
}

QString maskUserDirs(const QString& text)
{
    // The separators may be repeated, which covers backslashes doubled by escaping. The
    // look-behind keeps the last letter of a longer word from passing as a drive.
    static const Re winRoot
        = makeRe(QStringLiteral(R"((?<![A-Za-z0-9])[A-Za-z]:[\\/]+(?:Users|Documents and Settings)[\\/]+)"), kCi);
    static const Re unixRoot = makeRe(QStringLiteral(R"((?:(?<=file://)|(?<![A-Za-z0-9._~%/\\-]))/(?:Users|home)/+)"));
    QString out = text;
    if (containsCi(out, QLatin1StringView("users")) || containsCi(out, QLatin1StringView("documents and settings")))
        out = maskUserDirsWith(out, winRoot, true);
    // A path such as "C:/Users/<user>/" from the pass above matches this root again, but "<"
    // cannot start a user name, so the placeholder stays.
    if (out.contains(QLatin1StringView("/home/")) || out.contains(QLatin1StringView("/Users/")))
        out = maskUserDirsWith(out, unixRoot, false);
    return out;
}

// ---- IPv6 -----------------------------------------------------------------

bool isWordTouch(QChar c)
{
    // Letters up to F need no test: the compressed pattern takes hex digits and colons itself, so
    // neither can border its match.
    const auto u = c.unicode();
    return (u >= u'G' && u <= u'Z') || (u >= u'g' && u <= u'z') || u == u'_';
}

QString maskIpv6(const QString& text)
{
    static const Re bracketed = makeRe(QStringLiteral(R"(\[([0-9a-fA-F]{0,4}(?::[0-9a-fA-F]{0,4}){2,7})\])"));
    static const Re compressed
        = makeRe(QStringLiteral(R"((?<![0-9a-fA-F:])[0-9a-fA-F:]*::[0-9a-fA-F:]*(?![0-9a-fA-F:]))"));
    static const Re full = makeRe(QStringLiteral(R"(\b(?:[0-9a-fA-F]{1,4}:){7}[0-9a-fA-F]{1,4}\b)"));
    const QString ipv6 = QStringLiteral("[ipv6]");

    QString out = text;
    // Bracketed addresses go first and take their brackets along; otherwise the next step would
    // turn them into "[[ipv6]]".
    if (out.contains(u'['))
        out = replaceWith(out, bracketed, ipv6);
    if (out.contains(QLatin1StringView("::"))) {
        const QString subject = out;
        out = replaceAll(subject, compressed, [&](const QRegularExpressionMatch& m) -> QString {
            const auto start = m.capturedStart();
            const auto end = m.capturedEnd();
            const bool touchesBefore = start > 0 && isWordTouch(subject[start - 1]);
            const bool touchesAfter = end < subject.size() && isWordTouch(subject[end]);
            const QString found = m.captured(0);
            // A match that stands free is taken as an address. One that touches a letter or
            // underscore may be a scope operator in code: in "std::vector" the pattern finds
            // "d::", which has no digit and is returned unchanged.
            if (!touchesBefore && !touchesAfter)
                return ipv6;
            bool hasDigit = false;
            for (const QChar c : found)
                hasDigit = hasDigit || c.isDigit();
            if (!hasDigit)
                return found;
            // With a digit present, three colons or a piece of more than two characters decide for
            // an address. "g1::2" stays, while "gabc1::2" becomes "g[ipv6]" because "abc1" has
            // four characters.
            if (found.count(u':') >= 3)
                return ipv6;
            for (const auto piece : QStringView(found).split(u':'))
                if (piece.size() > 2)
                    return ipv6;
            return found;
        });
    }
    // An address written in full has seven colons, so text with fewer cannot match.
    if (out.count(u':') >= 7)
        out = replaceWith(out, full, ipv6);
    return out;
}

// ---- base, log and telemetry steps -----------------------------------------

QString maskSocksLink(const QRegularExpressionMatch& m)
{
    // Reduces the link to its host, cutting the path, then the user information, then the port.
    // The result has a fixed shape, with "[user:pass]" and a starred port whether or not the link
    // had them, so "somehost" comes out as "[user:pass]@som***ost:****" after the scheme.
    const QString link = m.captured(0);
    const auto sep = link.indexOf(QLatin1StringView("://"));
    const QString scheme = link.left(sep);
    QString rest = link.mid(sep + 3);
    const auto slash = rest.indexOf(u'/');
    if (slash >= 0)
        rest.truncate(slash);
    const auto at = rest.lastIndexOf(u'@');
    if (at >= 0)
        rest = rest.mid(at + 1);
    const auto colon = rest.indexOf(u':');
    if (colon >= 0)
        rest.truncate(colon);
    // Reached when the link has nothing before its port.
    if (rest.isEmpty())
        return scheme + QStringLiteral("://[redacted]");
    return scheme + QStringLiteral("://[user:pass]@") + maskDomain(rest) + QStringLiteral(":****");
}

QString scrubBase(const QString& input, bool forUser)
{
    static const Re address = makeRe(QStringLiteral(R"(address\s*=\s*[A-Za-z0-9._-]+)"));
    // The greedy run ends at the last "@" before a slash, question mark, hash, quote or white
    // space, so in "a:b@c@host" the whole "a:b@c@" goes, not just the part up to the first "@".
    static const Re userInfo = makeRe(QStringLiteral(R"re(\b([A-Za-z][A-Za-z0-9+.-]{0,31}://)[^\s/?#"'<>]*@)re"));
    static const Re httpUrl = makeRe(QStringLiteral(R"(https?://[A-Za-z0-9._:%-]+(?:/[A-Za-z0-9._/?=&%-]*)?)"));
    static const Re payLink = makeRe(QStringLiteral(R"(\b(weixin|wxpay|alipays?|mqqapi|upwallet)://[^\s"\)]+)"), kCi);
    static const Re socks = makeRe(QStringLiteral(R"(socks5h?://(?:[^\s@/]+@)?[A-Za-z0-9._:%-]+(?:/[^\s]*)?)"), kCi);
    static const Re ipv4 = makeRe(QStringLiteral(R"(\b\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3}\b)"));
    static const Re sourceRef = makeRe(QStringLiteral(R"(package:[a-z_][a-z0-9_]*/[A-Za-z0-9_./-]+)") + kSourceExtension
                                       + QStringLiteral(R"((?::\d+(?::\d+)?)?)"));

    QString text = maskUserDirs(input);
    if (text.contains(QLatin1StringView("address")))
        text = replaceWith(text, address, QStringLiteral("address = [redacted]"));
    // Computed once for the steps below: none of them adds a "://" to a text without one, so a
    // false stays right.
    const bool hasScheme = text.contains(QLatin1StringView("://"));
    // User information goes first, whatever its characters (a password may
    // hold any): a web address drops it, as maskUrl does; other links keep
    // the sign that there was some.
    if (hasScheme && text.contains(u'@'))
        text = replaceAll(text, userInfo, [](const QRegularExpressionMatch& m) {
            const QString scheme = m.captured(1);
            return scheme.startsWith(QLatin1StringView("http")) ? scheme : scheme + QStringLiteral("****@");
        });
    if (hasScheme && text.contains(QLatin1StringView("http")))
        text = replaceAll(text, httpUrl, [](const QRegularExpressionMatch& m) { return maskUrl(m.captured(0)); });
    if (hasScheme)
        text = keepGroup1(text, payLink, QStringLiteral("://[pay-link]"));
    if (hasScheme && containsCi(text, QLatin1StringView("socks5")))
        text = replaceAll(text, socks, maskSocksLink);
    // Hosts of web addresses have been through maskUrl by now and contain stars, so this pattern
    // no longer matches them; dotted numbers elsewhere in the text become "[ip]".
    if (text.contains(u'.'))
        text = replaceWith(text, ipv4, QStringLiteral("[ip]"));
    if (text.contains(u':'))
        text = maskIpv6(text);
    // Only text for the user loses its source references. The log keeps them, and maskLongTokens
    // spares the long ones there, so that stack traces stay readable.
    if (forUser && text.contains(QLatin1StringView("package:")))
        text = replaceWith(text, sourceRef, QStringLiteral("package:****"));
    return text;
}

// One key name with the pattern for its assignments. The Latin-1 copy owns the bytes behind the
// view that containsCi takes, so the quick test converts nothing per line.
struct SecretKey {
    QString key;
    QByteArray latin1Key;
    Re re;
    bool passwordLike;
};

const std::vector<SecretKey>& secretKeys()
{
    static const std::vector<SecretKey> keys = [] {
        const QStringList names = { "host",
                                    "hostname",
                                    "domain",
                                    "username",
                                    "password",
                                    "token",
                                    "secret",
                                    "xor_key",
                                    "auth_data",
                                    "authdata",
                                    "website_token",
                                    "crisp_id",
                                    "salesmartly_token",
                                    "baseurl",
                                    "base_url",
                                    "subscribe_url",
                                    "panel_url",
                                    "api_url",
                                    "invite_code",
                                    "invitation_code",
                                    "trade_no",
                                    "tradeno",
                                    "coupon_code",
                                    "couponcode",
                                    "coupon",
                                    "verify",
                                    "passwd",
                                    "pwd",
                                    "uuid",
                                    "cookie",
                                    "api_key",
                                    "apikey",
                                    "x-api-key",
                                    "access_key" };
        std::vector<SecretKey> out;
        for (const auto& name : names) {
            // A password is masked whole: a quoted one up to its closing
            // quote (escaped quotes, spaces and commas included), an unquoted
            // one up to white space (commas included), and a cookie header
            // with every cookie of its "; "-joined list. Quotes may come
            // escaped, as in JSON quoted inside a JSON text.
            QString value;
            // Tested before isPasswordLike, which is true for this name as well; the general
            // password pattern stops at the first space and would leave the later cookies of the
            // list.
            if (name == QLatin1StringView("cookie"))
                value = QStringLiteral(
                    R"re((?:\\"(?:[^\\\n]|\\[^"\n])*\\"|"((?:[^"\\\n]|\\.)*)"|'((?:[^'\\\n]|\\.)*)'|([^"';\s]+(?:;\s*[^"';\s]+)*;?)["']?))re");
            else if (isPasswordLike(name))
                value = QStringLiteral(
                    R"re((?:\\"(?:[^\\\n]|\\[^"\n])*\\"|"((?:[^"\\\n]|\\.)*)"|'((?:[^'\\\n]|\\.)*)'|([^"'\s}\]]+)["']?))re");
            else
                value = QStringLiteral(R"re((?:\\?["'])?((?:[^"'\\,\s}\]]|\\(?!["']))+)(?:\\?["'])?)re");
            // No word boundary is asked for in front of the name, so it also matches as the end of
            // a longer key: "access_token: abcdefghijkl" becomes "access_token=abcd...ijkl".
            out.push_back({ name, name.toLatin1(), makeRe(name + QStringLiteral(R"(\\?["']?\s*[:=]\s*)") + value, kCi),
                            isPasswordLike(name) });
        }
        return out;
    }();
    return keys;
}

QString maskSecretKeys(const QString& input)
{
    // One alternation of all the names up to their separator. A text it does not match leaves
    // after a single scan, without trying the keys one by one.
    static const Re any = [] {
        QStringList names;
        for (const auto& k : secretKeys())
            names.append(k.key);
        return makeRe(QStringLiteral("(?:") + names.join(u'|') + QStringLiteral(R"()\\?["']?\s*[:=])"), kCi);
    }();
    if (!any.match(input).hasMatch())
        return input;
    QString text = input;
    // The keys are applied in turn to the same text, so a value can be met twice, as with "token"
    // and then "website_token". That does no harm: maskToken gives its own output back unchanged.
    for (const auto& k : secretKeys()) {
        if (!containsCi(text, QLatin1StringView(k.latin1Key)))
            continue;
        // Writes key=value whatever the separator was, with the key in lower case. Quotes around
        // the value go and one before the key stays: {"uuid":"abcdefghijkl"} becomes
        // {"uuid=abcd...ijkl}.
        text = replaceAll(text, k.re, [&](const QRegularExpressionMatch& m) {
            return k.key + u'=' + (k.passwordLike ? QStringLiteral("****") : maskToken(m.captured(1)));
        });
    }
    return text;
}

// The same characters as in the long token pattern. A character missing here would make the run
// test skip text the pattern could match.
bool isTokenChar(char16_t c)
{
    return isAsciiAlnum(c) || c == u'.' || c == u'_' || c == u'-' || c == u'=' || c == u'+' || c == u'/';
}

QString maskLongTokens(const QString& text)
{
    // "=", "/" and "." belong to the set, so a long path, a dotted name or a name=value pair
    // counts as one token. That is why the two exceptions below exist.
    static const Re longToken = makeRe(QStringLiteral(R"(\b[A-Za-z0-9._\-=+/]{32,}\b)"));
    static const Re frameName = makeRe(QStringLiteral(R"(^_?[A-Z][A-Za-z0-9]*\.[_a-z][A-Za-z0-9_]*$)"));
    static const Re sourcePath
        = makeRe(QStringLiteral(R"(^[a-z_][a-z0-9_]*/[A-Za-z0-9_/]*)") + kSourceExtension + QStringLiteral("$"));
    if (!hasRun(text, 32, isTokenChar))
        return text;
    return replaceAll(text, longToken, [&](const QRegularExpressionMatch& m) {
        const QString token = m.captured(0);
        if (frameName.match(token).hasMatch())
            return token;
        // A colon is no token character, so the prefix, if there is one, ends exactly where the
        // match begins. A path without that prefix is masked like other tokens.
        if (QStringView(text).left(m.capturedStart()).endsWith(QLatin1StringView("package:"))
            && sourcePath.match(token).hasMatch())
            return token;
        return maskToken(token);
    });
}

QString logSteps(const QString& input)
{
    // The package name is replaced and the numeric uid kept: "(com.app.name, uid=10123)" becomes
    // "([pkg], uid=10123)".
    static const Re pkgUid = makeRe(QStringLiteral(R"(\(([a-zA-Z][a-zA-Z0-9_]*(?:\.[a-zA-Z0-9_]+){1,}), uid=(\d+)\))"));
    static const Re email = makeRe(QStringLiteral(R"([A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,})"));
    // The whole credential: a JSON-quoted value up to its closing quote, a
    // Digest one (a list of parameters) up to the end of the line, and
    // after any other scheme word its token and its name=value parameters.
    static const Re authorization = makeRe(
        QStringLiteral(
            R"re(Authorization\\?["']?\s*[:=]\s*(?:\\"(?:[^\\\n]|\\[^"\n])*\\"|"(?:[^"\\\n]|\\.)*"|'(?:[^'\\\n]|\\.)*'|Digest\s[^\n]*|(?:[A-Za-z][\w.-]*\s+)?[^\s,]+(?:,\s*[\w-]+=[^\s,]+)*))re"),
        kCi);
    static const Re bearer = makeRe(QStringLiteral(R"(Bearer\s+([A-Za-z0-9._\-=+/|]{8,}))"));
    static const Re shareLink = makeRe(
        QStringLiteral(R"(\b(vmess|vless|trojan|ssr?|hysteria2?|hy2|tuic|anytls|snell|wireguard)://[^@\s/]+@)"), kCi);
    static const Re encodedUrl = makeRe(QStringLiteral(R"(https?%3A%2F%2F[^\s&"]+)"), kCi);
    static const Re digits = makeRe(QStringLiteral(R"(\b\d{18,}\b)"));

    QString text = input;
    if (text.contains(QLatin1StringView("uid=")))
        text = replaceAll(text, pkgUid,
                          [](const QRegularExpressionMatch& m) { return "([pkg], uid=" + m.captured(2) + ")"; });
    // The "****@" left by the base steps does not match here, because a star cannot be part of the
    // address.
    if (text.contains(u'@'))
        text = replaceAll(text, email, [](const QRegularExpressionMatch& m) { return maskEmail(m.captured(0)); });
    if (containsCi(text, QLatin1StringView("authorization")))
        text = replaceWith(text, authorization, QStringLiteral("Authorization: [redacted]"));
    // Whole Authorization entries are gone by now; this catches a Bearer token quoted elsewhere
    // and keeps its two ends.
    if (text.contains(QLatin1StringView("Bearer")))
        text = replaceAll(text, bearer,
                          [](const QRegularExpressionMatch& m) { return "Bearer " + maskToken(m.captured(1)); });
    text = maskSecretKeys(text);
    // Matches a "****@" from the base steps too and writes the same again. Its real gain is user
    // information with quotes, "?" or "#" in it, where the base pattern stops.
    if (text.contains(QLatin1StringView("://")))
        text = keepGroup1(text, shareLink, QStringLiteral("://****@"));
    // The needle is in lower case because containsCi folds only the text, not the needle.
    if (containsCi(text, QLatin1StringView("%3a%2f%2f")))
        text = replaceWith(text, encodedUrl, QStringLiteral("[encoded-url]"));
    // Runs before the long token step, so a number of 32 digits or more shows its first four
    // digits and not its last four.
    if (hasRun(text, 18, [](char16_t c) { return c >= u'0' && c <= u'9'; }))
        text
            = replaceAll(text, digits, [](const QRegularExpressionMatch& m) { return m.captured(0).left(4) + "****"; });
    return maskLongTokens(text);
}

// Replaces quoted names, but only in lines with a word such as "proxy" or "rule"; quotes in other
// lines stay. With the line as the unit, such a word does not affect its neighbours.
QString scrubQuoted(const QString& text)
{
    static const Re namesLine = makeRe(QStringLiteral(
        R"(\b(?:proxy|proxies|group|rules?|rule-set|provider|members?|named|sub-rules|sends connections to)\b)"));
    static const Re goQuoted = makeRe(QStringLiteral(R"re((?:\b([A-Za-z][\w-]*) )?"((?:[^"\\\n]|\\.)*)")re"));
    static const QStringList kept = { "type",
                                      "cipher",
                                      "stack",
                                      "key",
                                      "format",
                                      "network",
                                      "flow",
                                      "plugin",
                                      "transport",
                                      "behavior",
                                      "client-fingerprint",
                                      "fingerprint",
                                      "mode",
                                      "method",
                                      "obfs",
                                      "protocol",
                                      "version" };
    if (!text.contains(u'"'))
        return text;
    QStringList lines = text.split(u'\n');
    for (auto& line : lines) {
        if (!namesLine.match(line).hasMatch())
            continue;
        line = replaceAll(line, goQuoted, [](const QRegularExpressionMatch& m) {
            const QString word = m.captured(1);
            // The word before the quote decides. In proxy "my node" type "ss" the first value
            // becomes "[name]", while "ss" stays because "type" is in the list.
            if (!word.isEmpty() && kept.contains(word.toLower()))
                return m.captured(0);
            return word.isEmpty() ? QStringLiteral("\"[name]\"") : word + QStringLiteral(" \"[name]\"");
        });
    }
    return lines.join(u'\n');
}

QString telemetrySteps(const QString& input)
{
    // Goes into the negative look-aheads below: a text that starts with one of these words after
    // "using" or "dial" is no proxy name. "using DIRECT" stays, while "using my node" becomes
    // "using [proxy]".
    static const QString b
        = QStringLiteral(R"((?:DIRECT|REJECT|REJECT-DROP|PASS|COMPATIBLE|GLOBAL)\b|HTTP/|X25519|TLS|h[23]\b)");
    static const Re usingNode = makeRe(QStringLiteral(R"(\busing (?!)") + b + QStringLiteral(R"()[^\n"]+)"));
    static const Re dialNode = makeRe(QStringLiteral(R"(\bdial (?!)") + b + QStringLiteral(R"()[^\s(]+(?= \(match))"));
    // Also refuses "[proxy]", so a result of the pattern before it is not replaced again. The name
    // may hold spaces: "dial my node a:1 --> b" becomes "dial [proxy] a:1 --> b".
    static const Re dialNodeArrow
        = makeRe(QStringLiteral(R"(\bdial (?!\[proxy\]|)") + b + QStringLiteral(R"()[^\n]*?(?= \S+ --> ))"));
    static const Re kernelRuleLine
        = makeRe(QStringLiteral(R"(\b(line \d+) \(.*?\)(?=: | sends|;|$))"), QRegularExpression::MultilineOption);
    static const Re kernelSubRules = makeRe(QStringLiteral(R"(\b(sub-rules) [^:\n]+:)"));
    static const Re kvProxyName = makeRe(QStringLiteral(R"(\b(proxy|provider|group)=("(?:[^"\\\n]|\\.)*"|[^\s,\n]+))"));
    static const Re logicalRulePayload = makeRe(QStringLiteral(R"(\(\((?:[A-Z][A-Z-]*,[^()\n]*\)\s*,?\s*\(?)+\)?)"));
    static const Re healthProxy = makeRe(QStringLiteral(R"((Health Check(?:ed|ing), proxy: )[^,\n]+)"));
    static const Re closingProxy = makeRe(QStringLiteral(R"((Closing outdated proxy )\[[^\n]*)"));
    static const Re seedPick = makeRe(QStringLiteral(R"((\[global-seed\][^:\n]*: )[^\n(]+)"));
    static const Re selftestNode = makeRe(QStringLiteral(R"((\[节点\] )[^\n]*?(?=: ))"));
    // Asks for a letter before a dot, so a purely numeric address is not taken for a domain.
    // Non-ASCII letters count as well.
    static const Re ctxHost = makeRe(
        QStringLiteral(
            R"(((?:resolve|lookup:?|-->|host:?)\s*'?)[^\s':,)\]]*[A-Za-z\x{0080}-\x{FFFF}][^\s':,)\]]*\.[^\s':,)\]]+)"),
        kCi);
    // The listed endings keep file names from being taken for domains, and the last look-ahead
    // keeps a shorter match from slipping through. "app.main.yaml" stays whole: "yaml" is listed,
    // and "app.main" is refused because a dot follows it. An opening bracket does the same for
    // method calls.
    static const Re bareDomain = makeRe(
        QStringLiteral(R"((?<![A-Za-z0-9_-])(?:[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\.)+(?!(?:)") + kSourceExtensionWords
        + QStringLiteral(
            R"(|log|txt|yaml|yml|json|kt|kts|go|so|aar|jar|png|jpg|jpeg|webp|gif|svg|zip|apk|js|html|xml|db|sock|conf|lock|md|dll|exe|plist|sh|py|gradle|properties|ttf|otf|mp4|dat|mmdb|bin|tmp)\b)[a-z]{2,24}\b(?![.(]))"));
    static const Re maskedDomainRemnant
        = makeRe(QStringLiteral(R"((?<![A-Za-z0-9*])[A-Za-z0-9-]{1,3}\*\*\*[A-Za-z0-9-]{0,3}(?![A-Za-z0-9*]))"));
    static const Re maskedUrlHost = makeRe(QStringLiteral(R"((://)[^/\s:]*\*{3,}[^/\s:]*)"));
    static const Re rulePayload = makeRe(QStringLiteral(
        R"(\b(DomainKeyword|DomainSuffix|DomainRegex|DomainWildcard|Domain|GeoSite|RuleSet|ProcessName|ProcessPath|ProcessNameRegex|ProcessPathRegex)\(([^)]*)\))"));
    static const Re procBeforeArrow = makeRe(QStringLiteral(R"((:\d+)\([^()\n]+\)(\s*-->))"));

    QString text = input;
    text = replaceWith(text, usingNode, QStringLiteral("using [proxy]"));
    text = replaceWith(text, dialNode, QStringLiteral("dial [proxy]"));
    text = replaceWith(text, dialNodeArrow, QStringLiteral("dial [proxy]"));
    text = keepGroup1(text, kernelRuleLine, QStringLiteral(" ([rule])"));
    text = keepGroup1(text, kernelSubRules, QStringLiteral(" [name]:"));
    text = scrubQuoted(text);
    // Follows scrubQuoted, so proxy="my node" may arrive as proxy="[name]". The pattern takes the
    // quotes too, and both forms end as proxy=[name].
    text = keepGroup1(text, kvProxyName, QStringLiteral("=[name]"));
    text = replaceWith(text, logicalRulePayload, QStringLiteral("([rule])"));
    text = keepGroup1(text, healthProxy, QStringLiteral("[proxy]"));
    text = keepGroup1(text, closingProxy, QStringLiteral("[proxy]"));
    text = keepGroup1(text, seedPick, QStringLiteral("[proxy]"));
    text = keepGroup1(text, selftestNode, QStringLiteral("[proxy]"));
    text = keepGroup1(text, ctxHost, QStringLiteral("[domain]"));
    text = replaceWith(text, bareDomain, QStringLiteral("[domain]"));
    // Hosts may still have the form maskDomain gave them, such as "myh***lan"; telemetry gives up
    // those outer letters too. The next step handles starred hosts behind "://" that contain dots,
    // as a masked IPv4 address does.
    text = replaceWith(text, maskedDomainRemnant, QStringLiteral("[domain]"));
    text = keepGroup1(text, maskedUrlHost, QStringLiteral("[domain]"));
    text = keepGroup1(text, rulePayload, QStringLiteral("([rule])"));
    // Hides the process name between a port and the arrow: ":5000(name) -->" becomes
    // ":5000([proc]) -->".
    text = replaceAll(text, procBeforeArrow,
                      [](const QRegularExpressionMatch& m) { return m.captured(1) + "([proc])" + m.captured(2); });
    return text;
}

} // namespace

QString maskDomain(const QString& host)
{
    static const Re ipv4 = makeRe(QStringLiteral(R"(^\d{1,3}(\.\d{1,3}){3}$)"));
    if (host.isEmpty())
        return host;
    if (ipv4.match(host).hasMatch()) {
        const auto parts = host.split(u'.');
        return parts.first() + QStringLiteral(".***.***.") + parts.last();
    }
    // Three characters from each end would show a host of six in full, so short ones keep only the
    // first: "abc.de" gives "a***" and "myhost.lan" gives "myh***lan".
    if (host.size() <= 6)
        return host.left(1) + QStringLiteral("***");
    return host.left(3) + QStringLiteral("***") + host.right(3);
}

QString maskToken(const QString& text)
{
    // Four characters from each end would reveal all of a text this short. Longer ones shrink to
    // 11 characters, and masking such a result again leaves it the same.
    if (text.size() <= 8)
        return QStringLiteral("****");
    return text.left(4) + QStringLiteral("...") + text.right(4);
}

QString maskEmail(const QString& text)
{
    const auto at = text.indexOf(u'@');
    if (at < 2)
        return text;
    // The general form below would put no star at all into a two-letter name, so "ab@host" is
    // handled apart and gives "a*@host".
    if (at == 2)
        return text.left(1) + u'*' + text.mid(at);
    // Keeps the first and last letter of the name and its length: for "support@host" the "@" is at
    // 7, which makes 5 stars and gives "s*****t@host".
    return text.left(1) + QString(at - 2, u'*') + text.mid(at - 1);
}

// Takes the address apart by hand and rebuilds it from masked pieces; user information and
// fragment do not come back. Where a piece cannot be read, the whole text goes through maskPlain
// instead, so a half-parsed address is never returned.
QString maskUrl(const QString& text)
{
    // scheme ":" "//" authority path ["?" query] ["#" fragment]
    qsizetype i = 0;
    while (i < text.size() && isSchemeChar(text[i], i == 0))
        ++i;
    if (i == 0 || i >= text.size() || text[i] != u':' || !QStringView(text).mid(i + 1).startsWith(u"//"))
        return maskPlain(text);
    for (const QChar c : text)
        if (c.isSpace())
            return maskPlain(text);
    const QString scheme = text.left(i).toLower();
    const qsizetype authorityStart = i + 3;
    qsizetype authorityEnd = authorityStart;
    while (authorityEnd < text.size() && text[authorityEnd] != u'/' && text[authorityEnd] != u'?'
           && text[authorityEnd] != u'#')
        ++authorityEnd;
    QStringView authority = QStringView(text).mid(authorityStart, authorityEnd - authorityStart);
    // The last "@" ends the user information, which may contain further ones.
    const auto at = authority.lastIndexOf(u'@');
    if (at >= 0)
        authority = authority.mid(at + 1);

    QString host;
    QStringView portText;
    // The colons inside the brackets belong to the IPv6 host, so the port is looked for only
    // behind the closing one. The host is used without its brackets.
    if (authority.startsWith(u'[')) {
        const auto close = authority.indexOf(u']');
        if (close < 0)
            return maskPlain(text);
        host = authority.mid(1, close - 1).toString();
        const auto after = authority.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(u':'))
                return maskPlain(text);
            portText = after.mid(1);
        }
    } else {
        const auto colon = authority.lastIndexOf(u':');
        host = (colon >= 0 ? authority.left(colon) : authority).toString();
        if (colon >= 0)
            portText = authority.mid(colon + 1);
    }
    int port = -1;
    if (!portText.isEmpty()) {
        bool ok = false;
        port = portText.toInt(&ok);
        // toInt would accept a leading sign, as in "+80", hence the check for digits. A number too
        // large for int fails as well. A colon with no port behind it never gets here and counts
        // as no port.
        if (!ok || port < 0 || !std::all_of(portText.begin(), portText.end(), [](QChar c) { return c.isDigit(); }))
            return maskPlain(text);
    }
    if (!decodeHost(host))
        return maskPlain(text);
    // Folded after decoding, so that letters written as escapes are lowered too.
    host = host.toLower();
    if (host.isEmpty())
        return maskPlain(text);

    qsizetype pathEnd = authorityEnd;
    while (pathEnd < text.size() && text[pathEnd] != u'?' && text[pathEnd] != u'#')
        ++pathEnd;
    const QString path = text.mid(authorityEnd, pathEnd - authorityEnd);
    QString query;
    if (pathEnd < text.size() && text[pathEnd] == u'?') {
        // Searched only from the question mark on; a "#" before it would have ended the path,
        // leaving no query. With "?" at 20 and "#" at 24, the query is the 3 characters from 21.
        auto fragment = text.indexOf(u'#', pathEnd);
        query = maskQueryParams(
            QStringView(text).mid(pathEnd + 1, (fragment < 0 ? text.size() : fragment) - pathEnd - 1));
    }

    QString out = scheme + QStringLiteral("://") + maskDomain(host);
    // The default port is left out even if the text named it, so https with 443 and https without
    // a port read the same.
    if (port >= 0 && port != defaultPort(scheme))
        out += u':' + QString::number(port);
    out += maskPathTokens(path);
    if (!query.isEmpty())
        out += u'?' + query;
    return out;
}

QString scrubForUser(const QString& text)
{
    return scrubBase(text, true);
}

QString scrubForLog(const QString& text)
{
    return logSteps(scrubBase(text, false));
}

QString scrubForTelemetry(const QString& text)
{
    return telemetrySteps(scrubForLog(text));
}

// Hashes the text with the current second and the number. The same text gets another input a
// second later, and the number tells apart calls within one second.
QString generateDiagnosticId(const QString& text, qint64 number)
{
    const QString input
        = text + u'|' + QString::number(QDateTime::currentSecsSinceEpoch()) + u'|' + QString::number(number);
    // FNV-1a: stable across runs, unlike the seeded qHash.
    quint32 hash = 2166136261u;
    for (const char byte : input.toUtf8()) {
        // Plain char may be signed; without the cast a byte above 127 would be sign-extended and
        // change the upper bits of the hash too.
        hash ^= quint8(byte);
        hash *= 16777619u;
    }
    // Padded to eight digits, so the id keeps its length for small hashes: 0x1a2b gives
    // "ERR-00001A2B".
    return QStringLiteral("ERR-") + QStringLiteral("%1").arg(hash, 8, 16, QLatin1Char('0')).toUpper();
}

} // namespace kestivo
