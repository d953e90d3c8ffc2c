#pragma once

// The small per-user key-value store that the application and the runner
// share (the system-proxy ownership marker): values addressed by a key path
// ("Software\ZuviSysProxy") and a value name. None of its operations raises.

#include <QString>

#include <memory>
#include <optional>

namespace kestivo {

class Registry {
public:
    virtual ~Registry() = default;
    /// The text value; none when the key, the value or the store is missing.
    virtual std::optional<QString> readString(const QString& key, const QString& name) const = 0;
    /// Creates the key when missing; false when the value could not be stored.
    virtual bool writeString(const QString& key, const QString& name, const QString& value) = 0;
    /// Removes the value (the key stays); false when the store could not be changed.
    virtual bool deleteValue(const QString& key, const QString& name) = 0;
};

/// The store as an owner-only INI file.
class IniRegistry : public Registry {
public:
    explicit IniRegistry(QString path);

    /// "registry.ini" in the application's configuration directory.
    static QString defaultPath();

    std::optional<QString> readString(const QString& key, const QString& name) const override;
    bool writeString(const QString& key, const QString& name, const QString& value) override;
    bool deleteValue(const QString& key, const QString& name) override;

    const QString& path() const { return m_path; }

private:
    QString m_path;
};

/// The process-wide store, created on first use.
Registry& registry();

} // namespace kestivo
