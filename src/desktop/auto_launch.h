#pragma once

// Start at login: an XDG autostart entry for the running executable. It
// counts as on while the entry exists with our Exec line and is neither
// hidden nor disabled. Nothing here raises: a failure is a log line, one
// issue report and an absent or false answer.

#include <QString>

#include <functional>
#include <optional>

namespace kestivo {

class AutoLaunch {
public:
    struct Options {
        QString appName;
        /// The running executable, without arguments.
        QString executablePath;
        /// The entry's file; empty: "<slug>.desktop" in the user's autostart
        /// folder, as the environment names it at each use.
        QString entryPath;
        std::function<void(const QString& type, const QString& detail)> reportIssue;
    };

    explicit AutoLaunch(Options options);
    /// The display name, the running executable, the user's autostart folder.
    static Options defaultOptions();
    /// "<slug>.desktop" in the autostart folder of the user's configuration.
    static QString defaultEntryPath();

    /// none when the entry cannot be read.
    std::optional<bool> isEnable() const;
    bool enable();
    bool disable();
    /// Changes the entry only when want differs from isEnable (absent differs from both).
    void updateStatus(bool want);

    /// The Exec line the entry carries.
    QString execLine() const;
    QString entryPath() const;

private:
    template <typename Fn> auto guard(const QString& label, Fn action) const -> std::optional<decltype(action())>;
    void ensureAutostartDir() const;

    Options m_options;
};

/// The process-wide instance, created on first use.
AutoLaunch& autoLaunch();

} // namespace kestivo
