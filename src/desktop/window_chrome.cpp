/*
 * Gives the QML header a cached view of the window's maximised and on-top state, and passes its
 * actions on to the native window. Actions that can change either flag end in refresh(), which
 * reads the window again and signals only on a difference, so the cache follows the window and not
 * the request. The look arrives separately through setLook(), with its own signal. Names are
 * translated on each read.
 */
#include "desktop/window_chrome.h"

#include "desktop/window.h"
#include "desktop/window_geometry.h"
#include "l10n/localization.h"

namespace kestivo {

namespace {

QString named(const char* key)
{
    return Localization::instance().t(QLatin1String(key));
}

} // namespace

WindowChrome::WindowChrome(Window& window, std::function<void()> close, QObject* parent)
    : QObject(parent)
    , m_window(window)
    , m_close(std::move(close))
{
    // The names are not stored, so a language change only has to announce them for bindings to
    // read them again.
    connect(&Localization::instance(), &Localization::languageChanged, this, &WindowChrome::namesChanged);
    refresh();
}

QString WindowChrome::pinName() const
{
    return named("windowAlwaysOnTop");
}

QString WindowChrome::minimizeName() const
{
    return named("windowMinimize");
}

QString WindowChrome::maximizeName() const
{
    // Depends on the cached flag, which is why refresh() emits namesChanged as well as
    // stateChanged.
    return m_maximized ? named("windowRestore") : named("windowMaximize");
}

QString WindowChrome::closeName() const
{
    return named("windowClose");
}

QString WindowChrome::compactViewName() const
{
    return named("windowCompactView");
}

qreal WindowChrome::headerHeight() const
{
    return WindowGeometry::kHeaderHeight;
}

QWindow* WindowChrome::native() const
{
    // Asked for at each use and not kept, since another window may be attached later; null while
    // there is none.
    return m_window.window();
}

void WindowChrome::setLook(bool mobileView, bool dark, const QColor& accent, qreal tabRadius)
{
    // Equal values emit nothing, which spares the bindings a needless update; one signal covers
    // all four.
    if (m_mobileView == mobileView && m_dark == dark && m_accent == accent && m_tabRadius == tabRadius)
        return;
    m_mobileView = mobileView;
    m_dark = dark;
    m_accent = accent;
    m_tabRadius = tabRadius;
    Q_EMIT lookChanged();
}

void WindowChrome::refresh()
{
    QWindow* window = native();
    // Without a window both flags read as false.
    const bool maximized = window && (window->windowStates() & Qt::WindowMaximized);
    const bool onTop = window && (window->flags() & Qt::WindowStaysOnTopHint);
    if (maximized == m_maximized && onTop == m_alwaysOnTop)
        return;
    m_maximized = maximized;
    m_alwaysOnTop = onTop;
    Q_EMIT stateChanged();
    Q_EMIT namesChanged();
}

void WindowChrome::toggleAlwaysOnTop()
{
    if (QWindow* window = native())
        window->setFlag(Qt::WindowStaysOnTopHint, !(window->flags() & Qt::WindowStaysOnTopHint));
    refresh();
}

void WindowChrome::minimize()
{
    if (QWindow* window = native())
        window->showMinimized();
}

void WindowChrome::toggleMaximize()
{
    if (QWindow* window = native()) {
        if (window->windowStates() & Qt::WindowMaximized)
            window->showNormal();
        else
            window->showMaximized();
    }
    refresh();
}

void WindowChrome::close()
{
    if (m_close)
        m_close();
}

void WindowChrome::startMove()
{
    if (QWindow* window = native())
        window->startSystemMove();
}

void WindowChrome::startResize(int edges)
{
    QWindow* window = native();
    // A full-screen window has no edges to drag.
    if (!window || (window->windowStates() & Qt::WindowFullScreen))
        return;
    // The bits combine: top (1) and left (2) arrive as 3, the top-left corner.
    window->startSystemResize(Qt::Edges(edges));
}

void WindowChrome::toggleCompactView()
{
    m_window.toggleCompactView();
    // The switch to compact can end the maximised state, so the flags are read back.
    refresh();
}

} // namespace kestivo
