/*
 * Pulls single values out of service answers, by plain text search where the body may be a page or
 * a trace, and by a recursive search where it is JSON. Absence and malformed input are reported as
 * an empty optional or a discarded document, so callers can chain these readers without catching
 * anything.
 */
#include "diagnostics/unlock_extractors.h"

namespace kestivo {

std::optional<QString> nonEmptyUpper(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed.toUpper();
}

// For "region": "us" the colon is at 8, the opening quote at 10 and the closing one at 13, so the
// two characters from 11 are returned. An unquoted value such as a number or null gives none.
std::optional<QString> extractQuotedField(const QString& text, const QString& key)
{
    const QString quoted = u'"' + key + u'"';
    const qsizetype at = text.indexOf(quoted);
    if (at < 0)
        return std::nullopt;
    const qsizetype colon = text.indexOf(u':', at + quoted.size());
    if (colon < 0)
        return std::nullopt;
    qsizetype start = colon + 1;
    while (start < text.size() && text.at(start).isSpace())
        ++start;
    if (start >= text.size() || text.at(start) != u'"')
        return std::nullopt;
    const qsizetype end = text.indexOf(u'"', start + 1);
    if (end < 0)
        return std::nullopt;
    return text.mid(start + 1, end - start - 1);
}

std::optional<QString> parseTraceLocation(const QString& text)
{
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = start;
        while (end < text.size() && text.at(end) != u'\n' && text.at(end) != u'\r')
            ++end;
        const QStringView line = QStringView(text).mid(start, end - start);
        if (line.startsWith(u"loc="))
            return line.mid(4).toString();
        if (end >= text.size())
            break;
        // Steps over "\r\n" as one line end: in "ip=1\r\nloc=DE" the first line ends at 4 and the
        // next starts at 6.
        start = end + ((text.at(end) == u'\r' && end + 1 < text.size() && text.at(end + 1) == u'\n') ? 2 : 1);
    }
    return std::nullopt;
}

std::optional<QString> textAfterUpToQuote(const QString& text, const QString& marker)
{
    const qsizetype at = text.indexOf(marker);
    if (at < 0)
        return std::nullopt;
    const qsizetype start = at + marker.size();
    const qsizetype end = text.indexOf(u'"', start);
    if (end < 0)
        return std::nullopt;
    return text.mid(start, end - start);
}

namespace {

// A hostile answer can nest deeper than any service's does.
constexpr int kMaxJsonDepth = 64;

std::optional<Json> findJsonAt(const Json& node, const std::string& key, JsonWanted wanted, int depth)
{
    // Bounds the recursion, and with it the stack used. A branch that is too deep is skipped while
    // its shallower siblings are still searched.
    if (depth > kMaxJsonDepth)
        return std::nullopt;
    auto fits
        = [wanted](const Json& value) { return wanted == JsonWanted::string ? value.is_string() : value.is_boolean(); };
    if (node.is_object()) {
        // An object's own key is tried before its children, so for "k" the document
        // {"a":{"k":"x"},"k":"y"} gives "y".
        if (const auto it = node.find(key); it != node.end() && fits(*it))
            return *it;
    }
    if (node.is_object() || node.is_array()) {
        for (const auto& value : node) {
            if (auto found = findJsonAt(value, key, wanted, depth + 1))
                return found;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<Json> findJson(const Json& node, const std::string& key, JsonWanted wanted)
{
    return findJsonAt(node, key, wanted, 0);
}

Json parseJsonBody(const QString& body)
{
    const QByteArray bytes = body.toUtf8();
    // The last argument turns parse exceptions off; bad input then yields a discarded value, which
    // is neither object nor array.
    return Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
}

} // namespace kestivo
