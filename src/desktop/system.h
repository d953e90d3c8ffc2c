#pragma once

// The desktop facade through which the rest of the application reaches the
// operating system: its version, the window's back and exit, and whether the
// helper service runs. The helper's key and core digest live on the helper
// client, its installation on the helper installer.

#include <QCoro/QCoroTask>
#include <QString>

namespace kestivo {

class HelperInstaller;
class Window;

class System {
public:
    /// window and installer may be null until the shell has them; the
    /// operations that need them then do nothing (false for checkIsAdmin).
    explicit System(Window* window = nullptr, HelperInstaller* installer = nullptr);

    void setWindow(Window* window) { m_window = window; }
    void setInstaller(HelperInstaller* installer) { m_installer = installer; }

    static constexpr bool isDesktop = true;
    /// The major number of VERSION_ID in /etc/os-release (then
    /// /usr/lib/os-release); 0 when unknown.
    static int version();
    /// The major number of VERSION_ID in an os-release text; 0 when absent.
    static int versionFromOsRelease(const QString& text);
    /// Nothing to do on this platform.
    static QCoro::Task<> setMacOSDns(QString dns);

    /// Destroys the window, which ends the process.
    QCoro::Task<> exit();
    /// Hides the window.
    QCoro::Task<> back();
    /// The helper service runs (not a test of the user's rights).
    QCoro::Task<bool> checkIsAdmin();

private:
    Window* m_window;
    HelperInstaller* m_installer;
};

/// The process-wide facade, created on first use.
System& systemFacade();

} // namespace kestivo
