#pragma once

// The record that this program pointed the desktop's proxy at its own port
// and has not released it yet. The runner reads and removes the same value
// when the session ends, so both sides name it with markerValueName().

#include <QString>

#include <optional>

namespace kestivo {

class Registry;

/// The executable's file name up to its last "." ("zuvi", "Zuvi.exe" ->
/// "Zuvi"); a name whose only "." is its first character is used whole.
QString markerValueName(const QString& executablePath);

class WindowsSysProxyMarker {
public:
    static inline const QString kKey = QStringLiteral("Software\\ZuviSysProxy");

    /// registry: null means the process-wide store; executablePath: empty
    /// means the running executable.
    explicit WindowsSysProxyMarker(Registry* registry = nullptr, QString executablePath = {});

    /// "127.0.0.1:" and the port.
    static QString address(int port);
    QString valueName() const;

    /// Failures are ignored.
    void set(int port) const;
    /// The marked address; none when missing or unreadable.
    std::optional<QString> current() const;
    /// Failures are ignored; the key itself stays.
    void clear() const;
    /// Puts back what current() read: the address, or none. Failures are
    /// ignored.
    void restore(const std::optional<QString>& marked) const;

private:
    Registry& store() const;

    Registry* m_registry;
    QString m_executablePath;
};

} // namespace kestivo
