/*
 * Builds desktop entries, writes them to disk and reads them back. Writing takes the ordered key
 * list through value escaping into text and then into a file that is replaced whole; reading
 * splits the text and undoes the escaping. An Exec argument needs two layers: execArgument quotes
 * it first, and toText then escapes the complete value. Values are therefore handed over without
 * the second layer: a$b becomes "a\$b" in the value and "a\\$b" in the file.
 */
#include "desktop/desktop_entry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace kestivo {

namespace {
constexpr qint64 kMaxEntrySize = 64 * 1024;
}

QString DesktopEntry::execArgument(const QString& argument)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        // A single % starts a field code in an Exec line, so 50% has to become 50%%.
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    return quoted + QLatin1Char('"');
}

QString DesktopEntry::escapeValue(const QString& value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // Backslashes are doubled so that a literal backslash followed by n does not come back as
        // a line break.
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else if (c == QLatin1Char(' ') && i == 0)
            out += QStringLiteral("\\s");
        else
            out += c;
    }
    return out;
}

// Works from left to right and takes each escape as a pair, so an escaped backslash followed by n
// yields a backslash and an n. A lone backslash at the end is kept.
QString DesktopEntry::unescapeValue(const QString& value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value[++i];
        if (next == QLatin1Char('s'))
            out += QLatin1Char(' ');
        else if (next == QLatin1Char('n'))
            out += QLatin1Char('\n');
        else if (next == QLatin1Char('t'))
            out += QLatin1Char('\t');
        else if (next == QLatin1Char('r'))
            out += QLatin1Char('\r');
        else if (next == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        else {
            // An unknown escape keeps both characters, so nothing of the value is lost.
            out += c;
            out += next;
        }
    }
    return out;
}

QString DesktopEntry::toText() const
{
    QString text = QStringLiteral("[Desktop Entry]\n");
    for (const auto& [key, value] : values)
        text += key + QLatin1Char('=') + escapeValue(value) + QLatin1Char('\n');
    return text;
}

bool DesktopEntry::writeTo(const QString& path) const
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // QSaveFile writes to a temporary file and puts it in place at commit, so a failure leaves an
    // existing entry as it was. A failed write also makes commit return false, which is why the
    // result of write is not tested here.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(toText().toUtf8());
    return file.commit();
}

QMap<QString, QString> DesktopEntry::parse(const QString& text)
{
    QMap<QString, QString> group;
    bool inEntry = false;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Drops keys outside the main group, lines without "=" and lines with nothing before it.
        // Only the first "=" separates, so a value may contain more of them.
        if (!inEntry || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        // The first of several equal keys wins.
        if (!group.contains(key))
            group.insert(key, unescapeValue(line.mid(eq + 1).trimmed()));
    }
    return group;
}

std::optional<QMap<QString, QString>> DesktopEntry::read(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return QMap<QString, QString>();
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Text past the size limit is cut off without an error.
    return parse(QString::fromUtf8(file.read(kMaxEntrySize)));
}

} // namespace kestivo
