/*
 * Passes requests on to the window and the helper installer, which it does not own, and reads the
 * system's major version from the os-release files.
 */
#include "desktop/system.h"

#include "desktop/helper_installer.h"
#include "desktop/window.h"

#include <QFile>
#include <QRegularExpression>

namespace kestivo {

System::System(Window* window, HelperInstaller* installer)
    : m_window(window)
    , m_installer(installer)
{ }

int System::versionFromOsRelease(const QString& text)
{
    // MultilineOption lets ^ match at every line start, since VERSION_ID is rarely the first line.
    // VERSION_ID="24.04" gives 24.
    static const QRegularExpression line(QStringLiteral(R"(^VERSION_ID=["']?([0-9]+))"),
                                         QRegularExpression::MultilineOption);
    const auto match = line.match(text);
    // Six digits always fit an int, so a long number is cut rather than overflowing: 20240115
    // becomes 202401.
    return match.hasMatch() ? match.captured(1).left(6).toInt() : 0;
}

int System::version()
{
    for (const char* path : { "/etc/os-release", "/usr/lib/os-release" }) {
        QFile file(QString::fromLatin1(path));
        // The first file that opens settles the answer; the second is tried only when the first
        // cannot be opened.
        if (file.open(QIODevice::ReadOnly))
            return versionFromOsRelease(QString::fromUtf8(file.read(64 * 1024)));
    }
    return 0;
}

QCoro::Task<> System::setMacOSDns(QString)
{
    co_return;
}

QCoro::Task<> System::exit()
{
    if (m_window)
        co_await m_window->close();
}

QCoro::Task<> System::back()
{
    if (m_window)
        co_await m_window->hide();
}

QCoro::Task<bool> System::checkIsAdmin()
{
    if (!m_installer)
        co_return false;
    co_return co_await m_installer->checkIsAdmin();
}

System& systemFacade()
{
    // Starts without an installer, so checkIsAdmin answers false until setInstaller is called.
    static System* instance = new System(&window()); // lives to the end of the process
    return *instance;
}

} // namespace kestivo
