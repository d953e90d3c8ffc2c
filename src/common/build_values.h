#pragma once

// Values fixed per build (keys, passwords and addresses the client is shipped
// with) live in one owner-only settings file, never as literals in the code:
//
//   $KESTIVO_BUILD_VALUES, else <config dir>/kestivo/build-values.json
//
// The file is a JSON object of text values. It is refused when another user
// could read or change it. Values are never logged; describe() gives only
// their length.

#include <QHash>
#include <QString>

#include <stdexcept>

namespace kestivo {

/// A value the client cannot work safely without is not in the build values.
class MissingBuildValue : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class BuildValues {
public:
    /// The process-wide values, loaded from defaultPath() on first use.
    static BuildValues& instance();

    static QString defaultPath();

    /// Replaces the values by the file's. On failure the values stay as they
    /// were and the reason goes to error (without any value in it).
    bool load(const QString& path, QString* error = nullptr);
    /// load(), and a refusal goes to the application log (its reason, never
    /// a value): a client running without its keys must say why.
    bool loadReporting(const QString& path);

    bool contains(const QString& key) const { return m_values.contains(key); }
    /// The value, or fallback when the file does not name the key.
    QString value(const QString& key, const QString& fallback = QString()) const;
    /// The value; throws MissingBuildValue when it is absent or empty.
    QString require(const QString& key) const;
    /// For tests: sets one value in memory.
    void set(const QString& key, const QString& value) { m_values.insert(key, value); }
    /// For tests: forgets one value.
    void remove(const QString& key) { m_values.remove(key); }
    /// "KEY: 12 characters" or "KEY: not set"; safe for a log line.
    QString describe(const QString& key) const;

private:
    QHash<QString, QString> m_values;
};

} // namespace kestivo
