/*
 * Links the main window and the session's terminate request to the shell. The constructor adds
 * itself as a listener, takes over the close request handler and subscribes to the native window;
 * the destructor undoes all three. Moves and resizes reach the shell as changes to the saved
 * properties, while state and focus changes pause or resume rendering.
 */
#include "desktop/window_manager.h"

#include "common/async/debouncer.h"
#include "common/log/common_print.h"
#include "common/render.h"
#include "desktop/auto_launch.h"
#include "desktop/window.h"

namespace kestivo {

WindowManager::WindowManager(Window& window, WindowShell& shell, AutoLaunch* autoLaunch, WindowExtManager* ext,
                             QObject* parent)
    : QObject(parent)
    , m_window(window)
    , m_shell(shell)
    , m_autoLaunch(autoLaunch)
    , m_ext(ext ? *ext : windowExtManager())
{
    m_ext.addListener(this);
    m_window.setCloseRequestHandler([this] { m_shell.handleBackOrExit(); });
    // Only the window attached at this moment is watched, so it has to be attached before the
    // container is built.
    watch(m_window.window());
}

WindowManager::~WindowManager()
{
    m_ext.removeListener(this);
    // The handler captures this, so it must not outlive the container.
    m_window.setCloseRequestHandler({});
    for (const auto& connection : std::as_const(m_connections))
        disconnect(connection);
}

void WindowManager::watch(QWindow* window)
{
    if (!window)
        return;
    const auto moved = [this, window] {
        const QPoint position = window->position();
        // Passed as a change to the current properties, so a move leaves the saved width and
        // height alone. The position is captured by value and does not depend on this call's
        // locals.
        m_shell.updateWindowProps([position](const WindowProps& props) {
            return props.copyWith([&](WindowProps& p) {
                p.top = position.y();
                p.left = position.x();
            });
        });
    };
    const auto resized = [this, window] {
        const QSize size = window->size();
        m_shell.updateWindowProps([size](const WindowProps& props) {
            return props.copyWith([&](WindowProps& p) {
                p.width = size.width();
                p.height = size.height();
            });
        });
    };
    m_connections << connect(window, &QWindow::xChanged, this, moved)
                  << connect(window, &QWindow::yChanged, this, moved)
                  << connect(window, &QWindow::widthChanged, this, resized)
                  << connect(window, &QWindow::heightChanged, this, resized);
    m_connections << connect(window, &QWindow::windowStateChanged, this, [this](Qt::WindowState state) {
        // Every state other than minimised, maximised included, resumes rendering.
        if (state == Qt::WindowMinimized) {
            m_shell.savePreferencesDebounce();
            commonPrint().log(QStringLiteral("minimize"));
            render().pause();
        } else {
            commonPrint().log(QStringLiteral("restore"));
            render().resume();
        }
    });
    m_connections << connect(window, &QWindow::activeChanged, this, [window] {
        if (!window->isActive())
            return;
        commonPrint().log(QStringLiteral("focus"));
        render().resume();
    });
}

void WindowManager::onAutoLaunchChanged(bool enabled)
{
    AutoLaunch* target = m_autoLaunch;
    // Quick toggles collapse into the last value. The callback captures the target and not this,
    // so it may run after the container is gone; an AutoLaunch that was passed in must still exist
    // then.
    debouncer().call(FunctionTag::autoLaunch,
                     [target, enabled] { (target ? *target : autoLaunch()).updateStatus(enabled); });
}

void WindowManager::onShouldTerminate()
{
    m_shell.handleExit();
}

} // namespace kestivo
