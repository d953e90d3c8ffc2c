/*
 * Reads node lines and keep patterns from JSON, and writes lines back as JSON text. Stored text
 * goes through decode and then fromJson, the same check that lists on offer pass through, so both
 * obey the same rules. Parsing is lenient: a bad item is dropped and the rest of the list
 * survives. Host checks expect text that is already trimmed and lower-cased, which fromJson sees
 * to first.
 */
#include "models/node_line.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace kestivo {

namespace {

constexpr int kMaxEntries = 20;
constexpr int kMaxNameCodePoints = 32;

QString textForm(const Json& value)
{
    // Null, also used for a missing key, becomes empty text; other non-strings become their JSON
    // text, so the number 12 reads as "12".
    if (value.is_null())
        return QString();
    return value.is_string() ? value.get<QString>() : QString::fromStdString(value.dump());
}

QString firstCodePoints(const QString& text, int count)
{
    // Counting code points instead of UTF-16 units keeps the cut from splitting a surrogate pair.
    const auto points = text.toUcs4();
    if (points.size() <= count)
        return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), count);
}

bool isIpv4(const QString& text)
{
    static const QRegularExpression form(
        QStringLiteral("^(?:(?:25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)\\.){3}(?:25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)$"));
    return form.match(text).hasMatch();
}

} // namespace

bool isIpLiteral(const QString& text)
{
    static const QRegularExpression digitsAndDots(QStringLiteral("^[0-9.]+$"));
    // Digits and dots alone can only be IPv4, so "1.2.3" is refused here.
    if (digitsAndDots.match(text).hasMatch())
        return isIpv4(text);
    if (!text.contains(u':') || text.contains(u'%'))
        return false;
    QHostAddress address;
    if (!address.setAddress(text) || address.protocol() != QAbstractSocket::IPv6Protocol)
        return false;
    const QString tail = text.mid(text.lastIndexOf(u':') + 1);
    return tail.contains(u'.') ? isIpv4(tail) : true;
}

std::optional<NodeLine> NodeLine::fromJson(const Json& value)
{
    if (!value.is_object())
        return std::nullopt;
    NodeLine line;
    line.name = firstCodePoints(textForm(value.value("name", Json())).trimmed(), kMaxNameCodePoints);
    line.host = textForm(value.value("host", Json())).trimmed().toLower();
    if (line.name.isEmpty() || !isValidLineHost(line.host))
        return std::nullopt;
    return line;
}

QString NodeLine::toString() const
{
    return QStringLiteral("NodeLine(%1 → %2)").arg(name, host);
}

bool isValidLineHost(const QString& host)
{
    if (host.isEmpty() || host.size() > 253 || host.contains(u' ') || host.contains(u'@') || host.contains(u'/'))
        return false;
    if (isIpLiteral(host))
        return true;
    // A colon left at this point belongs to a failed IPv6 literal or a host with a port.
    if (host.contains(u':'))
        return false;
    static const QRegularExpression domain(QStringLiteral(
        "^(?=.{1,253}$)(?:[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\\.)+(?=[a-z0-9-]*[a-z])[a-z0-9](?:[a-z0-9-]{"
        "0,61}[a-z0-9])?$"));
    return domain.match(host).hasMatch();
}

QList<NodeLine> parseNodeLines(const Json& value)
{
    QList<NodeLine> lines;
    if (!value.is_array())
        return lines;
    for (const auto& item : value) {
        const auto line = NodeLine::fromJson(item);
        if (!line)
            continue;
        const bool known
            = std::any_of(lines.cbegin(), lines.cend(), [&](const NodeLine& l) { return l.host == line->host; });
        if (known)
            continue;
        lines << *line;
        // Only accepted lines count towards the limit; invalid and repeated ones use up no place.
        if (lines.size() >= kMaxEntries)
            break;
    }
    return lines;
}

QStringList parseNodeLineKeep(const Json& value)
{
    QStringList patterns;
    if (!value.is_array())
        return patterns;
    for (const auto& item : value) {
        if (!item.is_string())
            continue;
        QString pattern = item.get<QString>().trimmed().toLower();
        const bool exact = pattern.startsWith(u'=');
        // The mark is taken off before the cut and put back after it, so it costs none of the 32
        // code points: "= HK 01" becomes "=hk 01".
        if (exact)
            pattern = pattern.mid(1).trimmed();
        if (pattern.isEmpty())
            continue;
        pattern = firstCodePoints(pattern, kMaxNameCodePoints);
        if (exact)
            pattern.prepend(u'=');
        if (patterns.contains(pattern))
            continue;
        patterns << pattern;
        if (patterns.size() >= kMaxEntries)
            break;
    }
    return patterns;
}

} // namespace kestivo

namespace kestivo {

std::optional<NodeLine> NodeLine::decode(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    // With exceptions turned off, malformed text yields a discarded value instead of throwing.
    const Json value = Json::parse(text->toStdString(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return fromJson(value);
}

Json NodeLine::toJson() const
{
    return Json { { "name", name.toStdString() }, { "host", host.toStdString() } };
}

QString NodeLine::encode() const
{
    return QString::fromStdString(toJson().dump());
}

} // namespace kestivo
