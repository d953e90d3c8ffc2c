#pragma once

// The application library's entry: everything from the moment the runner
// hands over until the root view is loaded. Each step goes to the boot log so
// that a stuck or failed start can be diagnosed. Also here: the pieces of the
// boot sequence that stand on their own (the store opening with recovery,
// the token check, the panel SDK hooks, the first-frame watch).

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QQmlApplicationEngine;
class QQuickWindow;

namespace kestivo {

class KeyValueStore;

/// Opens the preferences store. A file that does not parse is set aside
/// (".corrupt" beside it, owner-only) and the store opens empty; only this
/// application's own store file is ever touched. Raises what the second
/// opening raises, and any error other than a damaged file; a read that
/// takes longer than the limit raises TimeoutException.
QCoro::Task<std::shared_ptr<KeyValueStore>> openBootStore(QString path,
                                                          std::chrono::milliseconds limit = std::chrono::seconds(5));

/// Whether a panel sign-in token is stored. A plain copy left in the
/// preferences by an older version is moved into the secret store on the
/// way. A slow or failing secret store is asked once more after retryWait.
QCoro::Task<bool> bootHasStoredToken(std::chrono::milliseconds limit = std::chrono::seconds(5),
                                     std::chrono::milliseconds retryWait = std::chrono::milliseconds(300));

/// The panel SDK's process-wide hooks: log sink and scrubber, content
/// language, network-transition epoch and wait, untrusted-certificate audit.
void installPanelSdkHooks();
/// The SDK log level's name: none below 800, then INFO, WARNING, ERROR.
std::optional<QString> sdkLevelName(int level);

/// Writes "main:first-frame" when the window first builds a frame,
/// "main:first-frame-rasterized" when it first draws one, and
/// "main:NO-FRAME-RASTERIZED" when none was drawn within the limit.
class FirstFrameWatch : public QObject {
    Q_OBJECT
public:
    explicit FirstFrameWatch(std::chrono::milliseconds limit = std::chrono::seconds(8), QObject* parent = nullptr);
    /// Watches the window. The limit runs from its first showing: start-up
    /// shows it once it has set it up, and not at all when it starts hidden.
    void attach(QQuickWindow* window);
    bool built() const { return m_built; }
    bool rasterized() const { return m_rasterized; }

private:
    void onBuilt();
    void onRasterized();

    static qint64 steadyNs();

    QPointer<QQuickWindow> m_window;
    std::chrono::milliseconds m_limit;
    QTimer m_timer;
    std::shared_ptr<std::atomic<qint64>> m_renderStartNs = std::make_shared<std::atomic<qint64>>(-1);
    std::shared_ptr<std::atomic<qint64>> m_renderEndNs = std::make_shared<std::atomic<qint64>>(-1);
    bool m_built = false;
    bool m_rasterized = false;
};

/// Whether the boot sequence found a stored panel token: the session's
/// initial signed-in flag.
bool initialTokenFound();

/// Ends the program without the exit sequence's dialogs: the desktop's
/// proxy is turned off when it is still ours, the core is shut down, then
/// the event loop ends. Runs once; later calls join nothing and return.
QCoro::Task<> shutdownApplication();

/// How the boot sequence ended.
struct BootOutcome {
    /// The root view loaded.
    bool started = false;
    /// For a start that stopped: what the user is told, in the interface
    /// language, with the detail that names the cause.
    QString problem;
};

/// The boot sequence: boot log steps, SDK hooks, web-view environment, the
/// store and the token check, then the root view with the start-up gate.
/// A start that stopped before the view tree answers why (the boot log then
/// holds the error too). Errors of a step are logged and reported; none
/// leaves this function.
QCoro::Task<BootOutcome> appMain(QQmlApplicationEngine& engine, QStringList args);

/// Tells the user why the start stopped: a line on standard error and a
/// message box; `closed` runs once the box is closed.
void reportStoppedStart(const QString& problem, std::function<void()> closed);

} // namespace kestivo
