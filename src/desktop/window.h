#pragma once

// The one frameless main window: its first set-up at start (size from the
// screen, saved position while a display still shows it, minimum size,
// title, close requests routed to the shell), show, hide, close and the
// compact-view switch. The window itself is created by the runner and
// attached here.

#include "common/required.h"
#include "desktop/window_geometry.h"
#include "models/config.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QWindow>

#include <functional>
#include <optional>

namespace kestivo {

class Window : public QObject {
    Q_OBJECT

public:
    struct Hooks {
        /// The single-instance lock; false ends the process with code 0.
        Required<QCoro::Task<bool>()> acquireLock;
        /// Registers the URL scheme.
        Required<void()> registerScheme;
        /// A close request of the window (it is never closed by one).
        // optional: the request is ignored when empty (the window container hands it in once it exists)
        std::function<void()> closeRequested = {};
        /// After close().
        // optional: QCoreApplication::quit() when empty (tests see the close without ending their loop)
        std::function<void()> closed = {};
    };

    explicit Window(Hooks hooks, QObject* parent = nullptr);
    /// The process's own lock and the product's URL scheme; close requests
    /// are handed in by the window container.
    static Hooks defaultHooks();

    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }
    void setCloseRequestHandler(std::function<void()> handler) { m_hooks.closeRequested = std::move(handler); }
    void attach(QWindow* window);
    QWindow* window() const { return m_window; }

    /// First set-up; the window stays hidden. false when the lock was not held.
    QCoro::Task<bool> init(WindowProps saved);
    /// Shows, restores (when minimised), raises and focuses the window.
    QCoro::Task<> show();
    QCoro::Task<> hide();
    QCoro::Task<> close();
    QCoro::Task<bool> isVisible();

    /// Wide -> 400 x 820 (remembering the wide size); compact -> the
    /// remembered size, or 800 x 650; then centred, shown and focused.
    void toggleCompactView();
    void centre();

    /// The screens as the geometry rules see them.
    static std::optional<DisplayInfo> primaryDisplay();
    static QList<DisplayInfo> displays();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Hooks m_hooks;
    QPointer<QWindow> m_window;
    bool m_closing = false;
    /// The size before the last switch to compact; never saved.
    std::optional<QSize> m_rememberedSize;
};

/// The process-wide window, created on first use.
Window& window();

} // namespace kestivo
