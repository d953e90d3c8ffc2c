/*
 * Answers two questions about a configuration text: whether its top-level "tun" mapping has
 * "enable" set to true, and which "device" it names. Both entry points strip the lead first and
 * look at the first character left: "{" selects the JSON branch, anything else the line-by-line
 * YAML branch. The on/off answer comes from a hand-written scan in both formats, while the JSON
 * device name goes through the nlohmann parser. A text in which nothing is found gives false or no
 * value.
 */
#include "service/tun_detect.h"

#include <QByteArray>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>

namespace kestivo::helper {

namespace {

bool isJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Walks the text once without building a tree. depth counts open objects and arrays, tunPending
// says that the key just read was "tun" at depth 1, and insideTun that the object opened for it is
// still open. For {"tun":{"enable":true}} the key sets tunPending, the second brace raises depth
// to 2 and sets insideTun, and "enable" then finds true.
bool scanJson(const QByteArray& text)
{
    const qsizetype size = text.size();
    int depth = 0;
    bool insideTun = false;
    bool tunPending = false;
    qsizetype i = 0;
    while (i < size) {
        const char c = text[i];
        if (c == '"') {
            const qsizetype start = i + 1;
            qsizetype end = start;
            // A backslash takes the next character with it, so an escaped quote does not end the
            // string. When a backslash is the last character this step passes the end of the text,
            // hence the clamp below.
            while (end < size && text[end] != '"')
                end += text[end] == '\\' ? 2 : 1;
            end = std::min(end, size);
            const QByteArrayView candidate(text.constData() + start, end - start);
            qsizetype after = end + 1;
            while (after < size && isJsonSpace(text[after]))
                ++after;
            // A string followed by a colon is a key. Without the colon it is a value, so "tun" as
            // a value cannot open the block.
            if (after < size && text[after] == ':') {
                if (depth == 1) {
                    tunPending = candidate == "tun";
                } else if (depth == 2 && insideTun && candidate == "enable") {
                    qsizetype value = after + 1;
                    while (value < size && isJsonSpace(text[value]))
                        ++value;
                    if (QByteArrayView(text).sliced(value).startsWith("true"))
                        return true;
                    tunPending = false;
                } else {
                    tunPending = false;
                }
                // Resumes past the colon. Left to the general branch below, the colon would count
                // as an ordinary character and clear tunPending before the brace is seen.
                i = after + 1;
            } else {
                tunPending = false;
                i = end + 1;
            }
            continue;
        }
        if (c == '{' || c == '[') {
            ++depth;
            // depth has already been raised here, so 2 means an object directly inside the root.
            // An array or a scalar after "tun" drops the pending mark instead.
            if (tunPending && c == '{' && depth == 2)
                insideTun = true;
            tunPending = false;
        } else if (c == '}' || c == ']') {
            if (depth == 2 && insideTun)
                insideTun = false;
            depth = std::max(0, depth - 1);
        } else if (!isJsonSpace(c)) {
            tunPending = false;
        }
        ++i;
    }
    return false;
}

QString stripQuotes(QString text)
{
    auto isQuote = [](QChar c) { return c == QLatin1Char('\'') || c == QLatin1Char('"'); };
    while (!text.isEmpty() && isQuote(text.front()))
        text.remove(0, 1);
    while (!text.isEmpty() && isQuote(text.back()))
        text.chop(1);
    return text;
}

bool scanInlineMapping(QString rest)
{
    while (rest.startsWith(QLatin1Char('{')))
        rest.remove(0, 1);
    while (rest.endsWith(QLatin1Char('}')))
        rest.chop(1);
    for (const QString& piece : rest.split(QLatin1Char(','))) {
        const QStringList parts = piece.split(QLatin1Char(':'));
        // Quotes are stripped from the key but not from the value: {"enable": true} matches,
        // {enable: "true"} does not.
        if (stripQuotes(parts[0].trimmed()) == QStringLiteral("enable") && parts.size() > 1
            && parts[1].trimmed() == QStringLiteral("true"))
            return true;
    }
    return false;
}

bool scanYaml(const QString& text)
{
    bool inBlock = false;
    std::optional<qsizetype> childIndent;
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // A # counts as a comment here only after a space, so one inside a word stays part of the
        // value.
        const qsizetype comment = line.indexOf(QStringLiteral(" #"));
        if (comment >= 0)
            line.truncate(comment);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
            continue;
        // Indentation counts bytes, as the configuration's writers do.
        qsizetype lead = 0;
        while (lead < line.size() && line[lead].isSpace())
            ++lead;
        const qsizetype indent = line.left(lead).toUtf8().size();
        if (indent == 0) {
            if (inBlock)
                return false;
            if (trimmed.startsWith(QStringLiteral("tun:"))) {
                const QString rest = trimmed.mid(4).trimmed();
                if (rest.isEmpty())
                    inBlock = true;
                else if (rest.startsWith(QLatin1Char('{')))
                    return scanInlineMapping(rest);
            }
            continue;
        }
        if (!inBlock)
            continue;
        // The first child line fixes the indentation of the block's own entries, and lines at
        // another indentation are passed over. With children at 2, an "enable: true" at 4 is
        // ignored.
        if (!childIndent)
            childIndent = indent;
        else if (*childIndent != indent)
            continue;
        if (trimmed.startsWith(QStringLiteral("enable:")))
            return trimmed.mid(7).trimmed() == QStringLiteral("true");
    }
    return false;
}

/// The configuration text without leading byte-order marks and white space.
QString withoutLead(const QString& configText)
{
    qsizetype start = 0;
    while (start < configText.size() && configText[start] == QChar(0xFEFF))
        ++start;
    while (start < configText.size() && configText[start].isSpace())
        ++start;
    return configText.mid(start);
}

std::optional<QString> jsonTunDevice(const QByteArray& text)
{
    // With exceptions off, malformed text yields a discarded value, which is not an object, so the
    // check below covers it too.
    const auto document = nlohmann::json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    if (!document.is_object())
        return std::nullopt;
    const auto tun = document.find("tun");
    if (tun == document.end() || !tun->is_object())
        return std::nullopt;
    const auto device = tun->find("device");
    if (device == tun->end() || !device->is_string())
        return std::nullopt;
    return QString::fromStdString(device->get<std::string>());
}

/// The value of "device" in the top-level tun mapping, block or inline.
std::optional<QString> yamlTunDevice(const QString& text)
{
    auto valueOf = [](const QString& entry) -> std::optional<QString> {
        // Cuts at the first colon only, so a value holding colons stays whole: device: "a:b" gives
        // a:b.
        const qsizetype colon = entry.indexOf(QLatin1Char(':'));
        if (colon < 0 || stripQuotes(entry.left(colon).trimmed()) != QStringLiteral("device"))
            return std::nullopt;
        return stripQuotes(entry.mid(colon + 1).trimmed());
    };
    bool inBlock = false;
    std::optional<qsizetype> childIndent;
    for (QString line : text.split(QLatin1Char('\n'))) {
        const qsizetype comment = line.indexOf(QStringLiteral(" #"));
        if (comment >= 0)
            line.truncate(comment);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
            continue;
        // The line holds more than white space at this point, so front() has a character to read.
        if (!line.front().isSpace()) {
            if (inBlock)
                return std::nullopt;
            if (trimmed.startsWith(QStringLiteral("tun:"))) {
                QString rest = trimmed.mid(4).trimmed();
                inBlock = rest.isEmpty();
                if (rest.startsWith(QLatin1Char('{'))) {
                    rest.remove(QLatin1Char('{')).remove(QLatin1Char('}'));
                    for (const QString& piece : rest.split(QLatin1Char(','))) {
                        if (const auto value = valueOf(piece))
                            return value;
                    }
                    return std::nullopt;
                }
            }
            continue;
        }
        if (!inBlock)
            continue;
        qsizetype lead = 0;
        while (lead < line.size() && line[lead].isSpace())
            ++lead;
        if (!childIndent)
            childIndent = lead;
        else if (*childIndent != lead)
            continue;
        if (const auto value = valueOf(trimmed))
            return value;
    }
    return std::nullopt;
}

} // namespace

bool detectTun(const QString& configText)
{
    const QString rest = withoutLead(configText);
    if (rest.startsWith(QLatin1Char('{')))
        return scanJson(rest.toUtf8());
    return scanYaml(rest);
}

std::optional<QString> tunDeviceName(const QString& configText)
{
    const QString rest = withoutLead(configText);
    auto name = rest.startsWith(QLatin1Char('{')) ? jsonTunDevice(rest.toUtf8()) : yamlTunDevice(rest);
    // An entry such as device: "" counts as no name, so a returned name is never empty.
    if (name && name->isEmpty())
        return std::nullopt;
    return name;
}

} // namespace kestivo::helper
