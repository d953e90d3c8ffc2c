#pragma once

// What start-up builds once the gate lets it: the application view over the
// main window, the notices' wiring over the view's holders, and the pages
// the view areas register on its router. Built in one place, so that the
// program and the test of its start-up build the same composition.

#include <memory>

class QQuickWindow;

namespace kestivo {

class ApplicationView;
class ConnectionGuardian;
class NoticeWiring;

class ApplicationComposition {
public:
    /// window: the main window the root view made (none in tests without one).
    /// guardian: what gives back the core and the desktop's proxy when the
    /// program ends without a disconnect; none in tests, whose program
    /// cannot be one.
    explicit ApplicationComposition(QQuickWindow* window, ConnectionGuardian* guardian = nullptr);
    /// The notices' wiring goes before the view whose holders it reads.
    ~ApplicationComposition();
    ApplicationComposition(const ApplicationComposition&) = delete;
    ApplicationComposition& operator=(const ApplicationComposition&) = delete;

    ApplicationView& view() const { return *m_view; }

private:
    std::unique_ptr<ApplicationView> m_view;
    std::unique_ptr<NoticeWiring> m_notices;
};

} // namespace kestivo
