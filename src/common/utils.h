#pragma once

// Small, mostly pure operations shared by pages and the controller: ids, label
// de-duplication, time texts, locale tags, the local address, name ordering
// for Chinese and Latin names, the window's layout class and the log-export
// file name.

#include "enum/enums.h"

#include <QCoro/QCoroTask>
#include <QKeySequence>
#include <QString>

#include <optional>

namespace kestivo {

/// A locale as a stored language setting names it: "zh_Hans_CN", "en-US", "ru".
struct LocaleTag {
    QString languageCode;
    std::optional<QString> scriptCode;
    std::optional<QString> countryCode;

    bool operator==(const LocaleTag&) const = default;
};

class Utils {
public:
    /// Microseconds since the epoch followed by 8 random lowercase letters.
    QString id() const;
    /// A random version-4 UUID, lowercase, 8-4-4-4-12.
    QString uuidV4() const;
    /// "name" -> "name(1)", "name(1)" -> "name(2)".
    QString getOverwriteLabel(const QString& label) const;
    /// "HH:MM:SS" of a duration; "99:59:59" from 100 hours on.
    QString getTimeText(qint64 milliseconds) const;
    /// The last two characters of "0" + the number: 7 -> "07", 123 -> "23".
    QString getDateStringLast2(qint64 value) const;
    /// Splits at "-" or "_": language[, script], country. None for none or for
    /// any other number of parts.
    std::optional<LocaleTag> getLocaleForString(const std::optional<QString>& text) const;
    /// The machine's preferred local address (Wi-Fi first, IPv4 first), or "".
    QCoro::Task<QString> getLocalIpAddress() const;
    /// Orders two texts character by character, case-insensitively.
    int sortByChar(const QString& a, const QString& b) const;
    /// The toneless pinyin (ü as v) of the text's first character; a
    /// character that is not Chinese comes back unchanged.
    QString getPinyin(const QString& text) const;
    ViewMode getViewMode(double width) const;
    /// Ctrl + key; the window binds Ctrl+W to closing itself.
    QKeySequence controlSingleActivator(Qt::Key key) const;
    /// "Kestivo_YYYY-MM-DD.zip" for today's local date.
    QString logFile() const;
};

/// The process-wide instance.
const Utils& utils();

} // namespace kestivo
