#pragma once

// The start-up gate: while it prepares what the application view needs (one
// instance only, account services, core, global state, window) the window
// shows the splash; then it turns ready and the application view replaces
// the splash. Every step goes to the boot log; an optional step that fails
// is logged and start-up goes on, so that a broken panel configuration or
// core never keeps the window from opening.

#include "ui/zuvi_palette.h"

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QQmlEngine;
class QJSEngine;

namespace kestivo {

/// The splash's colours: one solid brand colour, or a three-stop gradient
/// with two glows behind the content.
struct SplashColors {
    std::optional<Argb> solid;
    Argb foreground = 0;
    Argb stops[3] = { 0, 0, 0 };
    bool glows = false;

    /// From the build's brand colour text (empty or not six hex digits:
    /// none).
    static SplashColors forBuildColor(const QString& text);
};

class BootstrapGate : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged FINAL)
    Q_PROPERTY(QColor splashForeground READ splashForeground CONSTANT FINAL)
    Q_PROPERTY(QColor splashStart READ splashStart CONSTANT FINAL)
    Q_PROPERTY(QColor splashMiddle READ splashMiddle CONSTANT FINAL)
    Q_PROPERTY(QColor splashEnd READ splashEnd CONSTANT FINAL)
    Q_PROPERTY(bool splashGlows READ splashGlows CONSTANT FINAL)
    /// The window's "PRE" corner mark, until the global state is set up.
    Q_PROPERTY(bool showPreBanner READ showPreBanner NOTIFY preBannerChanged FINAL)

public:
    /// The steps, each replaceable for tests.
    struct Steps {
        /// false: another instance holds the lock.
        std::function<QCoro::Task<bool>()> acquireLock;
        std::function<QCoro::Task<>()> initAccountServices;
        std::function<int()> osVersion;
        std::function<QCoro::Task<>()> preloadCore;
        std::function<QCoro::Task<>(int osVersion)> initGlobalState;
        std::function<QCoro::Task<>()> initWindow;
        std::function<void()> installHttpOverrides;
        /// Runs once the gate is ready, before the view switches.
        std::function<void()> makeApplication;
        std::function<void(int code)> exitProcess;
    };
    /// The process's own lock, account layer, core, global state and window.
    static Steps defaultSteps();

    explicit BootstrapGate(Steps steps, QObject* parent = nullptr);

    /// The gate QML sees; set by the entry before the root view loads.
    static void setCurrent(BootstrapGate* gate);
    static BootstrapGate* current();
    static BootstrapGate* create(QQmlEngine*, QJSEngine*);

    /// The preparation; runs once.
    QCoro::Task<> run();

    bool ready() const { return m_ready; }
    QColor splashForeground() const;
    QColor splashStart() const;
    QColor splashMiddle() const;
    QColor splashEnd() const;
    bool splashGlows() const { return m_splash.glows; }
    bool showPreBanner() const;

    /// The account layer's start-up: start-up settings, the remembered
    /// routing mode, the certificate setting, the remote configuration.
    /// Raises on failure.
    static QCoro::Task<> initializeAccountServices();
    /// The custom certificate setting of the account layer; never raises.
    static QCoro::Task<> loadSecurityConfig();

Q_SIGNALS:
    void readyChanged();
    void preBannerChanged();

private:
    Steps m_steps;
    SplashColors m_splash;
    bool m_started = false;
    bool m_ready = false;
};

} // namespace kestivo
