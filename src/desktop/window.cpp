/*
 * Takes the application's window from start to exit. init() gets the single-instance lock,
 * registers the scheme, then sizes, places and titles the attached window while it is still
 * hidden; without an attached window that last part is skipped, so attach() has to come first.
 * show() and hide() pair visibility with resuming and pausing rendering. An event filter turns
 * close events into the closeRequested hook until close() sets m_closing and lets them through.
 */
#include "desktop/window.h"

#include "common/async/detached_task.h"
#include "common/log/common_print.h"
#include "common/render.h"
#include "core/helper/helper_names.h"
#include "desktop/protocol.h"
#include "desktop/single_instance_lock.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>

#include <cstdlib>

namespace kestivo {

namespace {
DisplayInfo displayOf(const QScreen* screen)
{
    const QRect available = screen->availableGeometry();
    // An empty available area becomes none, so that startSize() falls back to the full screen size
    // instead of reckoning from zero.
    return { screen->geometry().size(), available.isEmpty() ? std::nullopt : std::optional<QSizeF>(available.size()),
             available.topLeft() };
}
} // namespace

Window::Window(Hooks hooks, QObject* parent)
    : QObject(parent)
    , m_hooks(std::move(hooks))
{ }

void Window::attach(QWindow* window)
{
    // The filter moves with the attachment: a window that was replaced no longer has its close
    // events held back here. Null only detaches.
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (m_window)
        m_window->installEventFilter(this);
}

std::optional<DisplayInfo> Window::primaryDisplay()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    return displayOf(screen);
}

QList<DisplayInfo> Window::displays()
{
    QList<DisplayInfo> all;
    for (const QScreen* screen : QGuiApplication::screens())
        all.append(displayOf(screen));
    return all;
}

QCoro::Task<bool> Window::init(WindowProps saved)
{
    // The lock comes before everything else, so a second process ends without having touched the
    // scheme or the window.
    const bool held = co_await m_hooks.acquireLock();
    if (!held)
        std::exit(0);
    m_hooks.registerScheme();
    if (!m_window)
        co_return true;

    const QSizeF size = WindowGeometry::startSize(primaryDisplay());
    m_window->setFlag(Qt::FramelessWindowHint, true);
    m_window->setWindowState(Qt::WindowNoState);
    m_window->resize(size.toSize());
    m_window->setMinimumSize(WindowGeometry::kMinimumSize.toSize());
    const auto position = WindowGeometry::startPosition(saved.left, saved.top, size, displays());
    if (position)
        m_window->setPosition(position->toPoint());
    else
        centre();
    m_window->setTitle(QStringLiteral("Kestivo"));
    co_return true;
}

void Window::centre()
{
    if (!m_window)
        return;
    // The screen under the cursor is preferred; the primary one serves when the cursor is on none.
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize size = m_window->size();
    // The area's origin is added because a screen need not start at (0, 0). A 400 x 820 window in
    // a 1920 x 1040 area at the origin lands at (760, 110).
    m_window->setPosition(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
}

QCoro::Task<> Window::show()
{
    render().resume();
    if (m_window) {
        // Showing alone leaves a minimised window in the taskbar. Only the
        // minimised part goes: a maximised window comes back maximised. Before
        // showing, so that a hidden window is not mapped minimised either.
        const Qt::WindowStates states = m_window->windowStates();
        if (states & Qt::WindowMinimized)
            m_window->setWindowStates(states & ~Qt::WindowMinimized);
        m_window->show();
        m_window->raise();
        m_window->requestActivate();
    }
    co_return;
}

QCoro::Task<> Window::hide()
{
    render().pause();
    if (m_window)
        m_window->hide();
    co_return;
}

QCoro::Task<> Window::close()
{
    // Must be set before the window is closed: the close event passes through eventFilter(), which
    // would otherwise ignore it and ask the shell again.
    m_closing = true;
    if (m_window)
        m_window->close();
    if (m_hooks.closed)
        m_hooks.closed();
    else
        QCoreApplication::quit();
    co_return;
}

QCoro::Task<bool> Window::isVisible()
{
    const bool visible = m_window && m_window->isVisible();
    commonPrint().log(QStringLiteral("window visible check: ")
                      + (visible ? QStringLiteral("true") : QStringLiteral("false")));
    co_return visible;
}

void Window::toggleCompactView()
{
    if (!m_window)
        return;
    const QSize size = m_window->size();
    // The current width decides, not a stored mode: 601 switches to compact, 600 switches to wide.
    // A 1000 x 700 window becomes 400 x 820, and the next call brings 1000 x 700 back.
    if (size.width() > WindowGeometry::kCompactThreshold) {
        if (m_window->windowStates() & Qt::WindowMaximized)
            m_window->showNormal();
        m_rememberedSize = size;
        m_window->resize(WindowGeometry::kDefaultSize.toSize());
    } else {
        m_window->resize(m_rememberedSize.value_or(WindowGeometry::kWideSize.toSize()));
    }
    centre();
    m_window->show();
    m_window->requestActivate();
}

bool Window::eventFilter(QObject* watched, QEvent* event)
{
    // Ignoring the event keeps the window open, and returning true stops it from reaching the
    // window at all. Once m_closing is set, close events take the normal route.
    if (watched == m_window && event->type() == QEvent::Close && !m_closing) {
        event->ignore();
        if (m_hooks.closeRequested)
            m_hooks.closeRequested();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

Window::Hooks Window::defaultHooks()
{
    // closeRequested and closed stay empty here, so close() ends in QCoreApplication::quit()
    // unless another hook is set.
    return {
        .acquireLock = [] { return singleInstanceLock().acquire(); },
        // Start-up goes on while the scheme is written; a failure is only logged.
        .registerScheme = [] { detachTask(protocol().registerScheme(schemeFromAppNameEn())); },
    };
}

Window& window()
{
    static Window* instance = new Window(Window::defaultHooks()); // lives to the end of the process
    return *instance;
}

} // namespace kestivo
