#pragma once

// Freedesktop desktop entries (.desktop files) that the application writes
// for itself: start at login and the URL-scheme handler. Values are escaped
// as the format asks, so that a path with blanks, quotes or "%" stays one
// argument.

#include <QMap>
#include <QString>

#include <optional>

namespace kestivo {

struct DesktopEntry {
    /// Keys of the [Desktop Entry] group in writing order.
    QList<std::pair<QString, QString>> values;

    /// One argument of an Exec line: quoted, with the characters the
    /// format reserves escaped.
    static QString execArgument(const QString& argument);
    /// A string value with the format's escapes (\\, \n, \t, \r, \s at the start).
    static QString escapeValue(const QString& value);
    static QString unescapeValue(const QString& value);

    QString toText() const;
    /// Writes the file whole (owner read-write); false on any failure.
    bool writeTo(const QString& path) const;

    /// The [Desktop Entry] group of a file's text (unescaped values).
    static QMap<QString, QString> parse(const QString& text);
    /// none when the file exists but cannot be read; an empty map when it is missing.
    static std::optional<QMap<QString, QString>> read(const QString& path);
};

} // namespace kestivo
