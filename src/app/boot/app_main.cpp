/*
 * Brings the program up in a fixed order and takes it down again. appMain opens the preferences
 * store, makes it shared, and only then installs the SDK hooks, checks the token and loads the QML
 * root, because later steps stand on earlier ones. An exception that gets past a step's own
 * handler ends in appMain's outer catch, which turns it into a BootOutcome with a text for the
 * user. The token answer stays in a process-wide static for initialTokenFound, and a
 * FirstFrameWatch owned by the engine goes on logging after appMain has returned.
 */
#include "app/boot/app_main.h"

#include "account/services/direct_reachability_store.h"
#include "account/storage/board_storage_service.h"
#include "account/storage/shared_prefs_storage.h"
#include "app/boot/app_entry.h"
#include "boardsdk/app_token_storage.h"
#include "boardsdk/http_service.h"
#include "boardsdk/sdk_log_hooks.h"
#include "boardsdk/sdk_logger.h"
#include "boardsdk/token_manager.h"
#include "common/async/flow_await.h"
#include "common/async/network_transition_gate.h"
#include "common/async/off_thread.h"
#include "common/async/time_box.h"
#include "common/async/unhandled_error.h"
#include "common/boot_diagnostics.h"
#include "common/exception_text.h"
#include "common/log/crash_reporter.h"
#include "common/log/ignored_failure.h"
#include "common/storage/key_value_store.h"
#include "core/facade/mihomo_core.h"
#include "desktop/proxy_platform.h"
#include "desktop/session_end_proxy_restore.h"
#include "desktop/tls_audit.h"
#include "desktop/web_view_environment.h"
#include "desktop/windows_sys_proxy_marker.h"
#include "l10n/app_localizations.h"
#include "l10n/localization.h"
#include "state/global_state.h"
#include "state/preferences.h"
#include "ui/zuvi_brand.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <cstdio>

namespace kestivo {

namespace {

// Empty until appMain stores the answer of the token check; initialTokenFound reads empty as
// false.
std::optional<bool>& foundToken()
{
    static std::optional<bool> value;
    return value;
}

} // namespace

namespace {

// The store file lives on a disk that may hang (a network home): the read
// runs off the UI thread and is given up after the limit.
QCoro::Task<std::shared_ptr<KeyValueStore>> openStoreWithin(QString path, std::chrono::milliseconds limit)
{
    // The slot is shared because the reading thread can outlive this coroutine: after a timeout it
    // may still assign its result, and the lambda's own copy keeps the target alive. A reference
    // to a local would dangle.
    auto opened = std::make_shared<std::shared_ptr<KeyValueStore>>();
    std::function<void()> read = [path, opened] { *opened = KeyValueStore::open(path); };
    QCoro::Task<> reading = runOffThread(std::move(read));
    co_await withTimeout(std::move(reading), limit);
    co_return *opened;
}

} // namespace

// Tries at most twice, each time with the full limit, so with the default 5 s the two openings can
// take about 10 s together. Only a FormatError, or an opening that yields null, leads to the
// second try; other errors leave at once.
QCoro::Task<std::shared_ptr<KeyValueStore>> openBootStore(QString path, std::chrono::milliseconds limit)
{
    std::shared_ptr<KeyValueStore> opened;
    try {
        opened = co_await openStoreWithin(path, limit);
    } catch (const KeyValueStore::FormatError& e) {
        // Only logs, because co_await is not allowed inside a catch handler; the recovery comes
        // after the handlers, with opened still null.
        BootDiagnostics::error(QStringLiteral("shared-prefs-corrupt"), QString::fromUtf8(e.what()));
    } catch (const TimeoutException&) {
        BootDiagnostics::error(QStringLiteral("shared-prefs-timeout-5s"),
                               QStringLiteral("the preferences did not open within %1 ms").arg(limit.count()));
        // A slow disk says nothing about the file's content, so a timeout skips the set-aside
        // below and the file stays where it is.
        throw;
    }
    if (opened)
        co_return opened;
    try {
        // Only this application's own store file is a candidate: a file of
        // the same name in another program's folder is none of ours.
        const bool present = QFileInfo::exists(path);
        BootDiagnostics::step(QStringLiteral("shared-prefs-corrupt-candidates"),
                              QStringLiteral("count=%1").arg(present ? 1 : 0));
        if (present) {
            try {
                KeyValueStore::setAsideCorrupt(path);
                BootDiagnostics::step(QStringLiteral("shared-prefs-corrupt-purged"), path);
            } catch (const std::exception& e) {
                // A failed set-aside is not final: the second opening decides, and a file that
                // still does not parse raises again there.
                BootDiagnostics::step(QStringLiteral("shared-prefs-corrupt-purge-fail"),
                                      path + QStringLiteral(": ") + QString::fromUtf8(e.what()));
            }
        }
        opened = co_await openStoreWithin(path, limit);
        BootDiagnostics::step(QStringLiteral("shared-prefs-recovered"));
    } catch (const std::exception& e) {
        BootDiagnostics::error(QStringLiteral("shared-prefs-retry-fail"), QString::fromUtf8(e.what()));
        throw;
    }
    co_return opened;
}

// Any exception, a timeout included, counts as a failed read; a read that answers without a token
// is final and is not repeated. With the defaults the worst case is 5 s, 300 ms and 5 s again,
// about 10.3 s, after which the answer is false.
QCoro::Task<bool> bootHasStoredToken(std::chrono::milliseconds limit, std::chrono::milliseconds retryWait)
{
    std::optional<QString> token;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0)
            co_await sleepFor(retryWait);
        // The flag carries the failure out of the handler, since the wait is a co_await and cannot
        // stand inside a catch; it opens the next round instead.
        bool failed = false;
        try {
            auto read = co_await withTimeout(boardsdk::TokenManager::readStoredToken(), limit);
            token = read;
        } catch (...) {
            failed = true;
            token.reset();
        }
        if (!failed)
            break;
    }
    // An empty stored string counts as no token.
    co_return token && !token->isEmpty();
}

// The thresholds are tested upwards, so each return covers the range from its level to the next:
// 799 has no name, 800 is INFO, and everything from kError up is ERROR.
std::optional<QString> sdkLevelName(int level)
{
    if (level < boardsdk::SdkLogger::kInfo)
        return std::nullopt;
    if (level < boardsdk::SdkLogger::kWarning)
        return QStringLiteral("INFO");
    if (level < boardsdk::SdkLogger::kError)
        return QStringLiteral("WARNING");
    return QStringLiteral("ERROR");
}

void installPanelSdkHooks()
{
    boardsdk::installSdkLogHooks();
    // Errors of the SDK are also filed as issues (the reporter scrubs).
    auto logSink = boardsdk::SdkLogger::sink;
    // The sink set so far is captured by copy and called first, so wrapping it loses no log line.
    // The reporter gets the message alone, without the error text or the stack trace.
    boardsdk::SdkLogger::sink = [logSink](int level, const QString& message, const std::optional<QString>& error,
                                          const std::optional<QString>& stackTrace) {
        if (logSink)
            logSink(level, message, error, stackTrace);
        if (level >= boardsdk::SdkLogger::kError)
            CrashReporter::instance().reportIssue(QStringLiteral("sdk_error"), message);
    };
    boardsdk::HttpService::onUntrustedCertificate = tlsAudit().hookFor(QStringLiteral("api"));
    boardsdk::HttpService::transitionEpoch
        = []() -> std::optional<qint64> { return NetworkTransitionGate::instance().epoch(); };
    boardsdk::HttpService::awaitTransitionSettled = []() -> QCoro::Task<bool> {
        auto& gate = NetworkTransitionGate::instance();
        const bool settled = co_await gate.settleForReplay();
        // Also true when the wait did not settle but the gate saw a transition recently; false
        // means that neither held.
        co_return settled || gate.recentlyTransitioned();
    };
}

FirstFrameWatch::FirstFrameWatch(std::chrono::milliseconds limit, QObject* parent)
    : QObject(parent)
    , m_limit(limit)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // The built flag separates two cases: true means the scene graph took the items but no
        // frame was swapped, false means that not even the first step was seen.
        if (!m_rasterized)
            BootDiagnostics::step(QStringLiteral("main:NO-FRAME-RASTERIZED"),
                                  QStringLiteral("built=%1 疑似GPU/驱动/软渲染白屏(查显卡驱动/ANGLE)")
                                      .arg(m_built ? QStringLiteral("true") : QStringLiteral("false")));
    });
}

void FirstFrameWatch::attach(QQuickWindow* window)
{
    // A root that fails to load, or is not a window, arrives here as null, and a later window must
    // not replace the one being watched.
    if (!window || m_window)
        return;
    m_window = window;
    // A window that is already visible sends no visibleChanged for it, so the limit has to start
    // here.
    if (window->isVisible())
        m_timer.start(m_limit);
    else
        connect(window, &QWindow::visibleChanged, this, [this](bool visible) {
            // Hiding and showing the window while the limit runs does not extend it.
            if (visible && !m_rasterized && !m_timer.isActive())
                m_timer.start(m_limit);
        });
    // Built: the scene graph took the first frame's items; drawn: the frame
    // reached the screen. The raster time is the first render pass's own; the
    // render signals may come from the render thread, so they only record
    // times and the steps are written on this thread.
    connect(window, &QQuickWindow::afterSynchronizing, this, &FirstFrameWatch::onBuilt, Qt::QueuedConnection);
    // The two render lambdas hold these shared values instead of this, so a call still running on
    // the render thread while the watch is destroyed writes to live memory.
    auto start = m_renderStartNs;
    auto end = m_renderEndNs;
    connect(
        window, &QQuickWindow::beforeRendering, this,
        [start] {
            // The exchange succeeds only while the value is -1, so the first frame's time stays
            // and later frames change nothing. The local is set anew on each call because a failed
            // exchange overwrites it with the stored value.
            qint64 none = -1;
            start->compare_exchange_strong(none, steadyNs());
        },
        Qt::DirectConnection);
    connect(
        window, &QQuickWindow::afterRendering, this,
        [end] {
            qint64 none = -1;
            end->compare_exchange_strong(none, steadyNs());
        },
        Qt::DirectConnection);
    connect(window, &QQuickWindow::frameSwapped, this, &FirstFrameWatch::onRasterized, Qt::QueuedConnection);
}

qint64 FirstFrameWatch::steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void FirstFrameWatch::onBuilt()
{
    // afterSynchronizing comes with each frame; the flag keeps the step to the first one.
    if (m_built)
        return;
    m_built = true;
    BootDiagnostics::step(QStringLiteral("main:first-frame"));
}

void FirstFrameWatch::onRasterized()
{
    if (m_rasterized)
        return;
    m_rasterized = true;
    const qint64 start = m_renderStartNs->load();
    const qint64 end = m_renderEndNs->load();
    // The integer division cuts to whole microseconds before the change to milliseconds: 2345678
    // ns become 2345, then 2.345, logged as 2.3. A time still at -1, or an end before the start,
    // gives 0.0.
    const double rasterMs = start >= 0 && end >= start ? double((end - start) / 1000) / 1000.0 : 0.0;
    BootDiagnostics::step(QStringLiteral("main:first-frame-rasterized"),
                          QStringLiteral("rasterMs=%1").arg(rasterMs, 0, 'f', 1));
    // Drops the visibility and render connections together, so showing the window again cannot
    // restart the limit. Calls already queued may still arrive, and the flags catch those.
    if (m_window)
        disconnect(m_window, nullptr, this, nullptr);
    m_timer.stop();
}

QCoro::Task<> shutdownApplication()
{
    static bool running = false;
    if (running)
        co_return;
    // Set before the first co_await, so a second call that comes while this one is suspended
    // returns at once.
    running = true;
    try {
        // The desktop's proxy setting is released while the core still runs; the other order would
        // leave a time in which programs are sent to a core that has stopped.
        co_await restoreSystemProxyAtSessionEnd(proxyPlatform(), WindowsSysProxyMarker());
    } catch (...) {
        logIgnoredFailure(u"shutdown");
    }
    try {
        co_await withTimeout(mihomoCore().shutdown(), std::chrono::seconds(10));
    } catch (...) {
        BootDiagnostics::error(QStringLiteral("shutdown"), QStringLiteral("the core did not stop in time"));
    }
    // Both stages above swallow their exceptions, so this line is reached whether they succeed,
    // fail or, for the core, exceed 10 s.
    QCoreApplication::quit();
}

bool initialTokenFound()
{
    return foundToken().value_or(false);
}

namespace {

/// A stopped start's words. The stored language is out of reach (it is one
/// of the preferences), so they come in the language a first start shows.
QString stoppedStartText(const QString& key, const QString& detail)
{
    // Has to come before the lookup below, so that the text is taken in the language chosen here.
    Localization::instance().applyLanguageSetting(std::nullopt);
    return appLocalizations().text(key) + QStringLiteral("\n\n") + detail;
}

} // namespace

// Returns as soon as the box is shown; closed runs later from the event loop. It must hold a
// callable, as an empty std::function throws when called.
void reportStoppedStart(const QString& problem, std::function<void()> closed)
{
    const QString title = appLocalizations().text(QStringLiteral("startFailedTitle"));
    // simplified() folds the blank line between text and detail into a space, so standard error
    // gets a single line while the box keeps the paragraphs.
    std::fprintf(stderr, "%s: %s\n", title.toLocal8Bit().constData(), problem.simplified().toLocal8Bit().constData());
    auto* box = new QMessageBox(QMessageBox::Critical, title, problem, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, box, [closed = std::move(closed)](int) { closed(); });
    box->show();
}

QCoro::Task<BootOutcome> appMain(QQmlApplicationEngine& engine, QStringList args)
{
    // Errors that reach no caller: a boot-log entry and a crash report.
    setUnhandledErrorHandler([](std::exception_ptr error) {
        try {
            BootDiagnostics::error(QStringLiteral("platform-dispatcher"), exceptionText(error));
        } catch (...) {
            // The boot log failing has nowhere to be told; the crash report below still carries the error.
        }
        CrashReporter::instance().report(error);
    });
    // The preferences file gets one store, the one opened below.
    KeyValueStore::expectSharedFromStartUp();
    // Stays empty unless a step words its own cause; the outer catch then fills in the general
    // text with the boot log's path.
    QString problem;
    try {
        BootDiagnostics::step(QStringLiteral("main:entry"), QStringLiteral("args=%1").arg(args.size()));
        if (BootDiagnostics::lastSessionDidCrash())
            BootDiagnostics::step(QStringLiteral("main:last-session-crashed"), QStringLiteral("detected"));
        // Web views run inside this process here; there is no title-bar
        // child process to hand over to.
        BootDiagnostics::step(QStringLiteral("main:after-webview-titlebar-check"));
        co_await CrashReporter::instance().init();
        BootDiagnostics::step(BootDiagnostics::kBindingReady);

        // The web-view steps are not needed for the start to go on: a standard exception from
        // either is logged and the next step follows.
        try {
            BootDiagnostics::step(
                QStringLiteral("main:webview2-check"),
                QStringLiteral("installed=%1")
                    .arg(WebView2Check::isInstalled() ? QStringLiteral("true") : QStringLiteral("false")));
        } catch (const std::exception& e) {
            BootDiagnostics::error(QStringLiteral("webview2-check"), QString::fromUtf8(e.what()));
        }
        try {
            co_await initZuviWebViewEnvironment();
            BootDiagnostics::step(
                QStringLiteral("main:webview2-env-ready"),
                QStringLiteral("custom=%1")
                    .arg(zuviWebViewEnvironment() ? QStringLiteral("true") : QStringLiteral("false")));
        } catch (const std::exception& e) {
            BootDiagnostics::error(QStringLiteral("webview2-env-init"), QString::fromUtf8(e.what()));
        }

        const QString storePath = KeyValueStore::defaultPath();
        QDir().mkpath(QFileInfo(storePath).absolutePath());
        // On Unix-like systems the owner needs the execute permission to enter a directory;
        // without it the store file inside could not be opened.
        QFile::setPermissions(QFileInfo(storePath).absolutePath(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        std::shared_ptr<KeyValueStore> store;
        try {
            store = co_await openBootStore(storePath);
        } catch (...) {
            problem = stoppedStartText(QStringLiteral("startPrefsUnreadable"),
                                       storePath + QStringLiteral(": ") + exceptionText(std::current_exception()));
            // Goes to the outer catch, which logs and reports the error but keeps the text set
            // here, because problem is no longer empty.
            throw;
        }
        KeyValueStore::setShared(store);
        // The global state stands on the preferences, over the store just
        // installed: nothing before this line may reach either (the panel
        // client's certificate audit keeps its marks there too).
        globalState().serviceMode = false;
        installPanelSdkHooks();

        // TokenManager gets its storage before bootHasStoredToken asks it for the token.
        boardsdk::TokenManager::setStorage(std::make_shared<boardsdk::AppTokenStorage>());
        const bool hasToken = co_await bootHasStoredToken();
        // Kept before the root view loads, so that initialTokenFound already has the answer while
        // the first pages are built.
        foundToken() = hasToken;
        BootDiagnostics::step(
            QStringLiteral("main:shared-prefs-ready"),
            QStringLiteral("hasToken=%1").arg(hasToken ? QStringLiteral("true") : QStringLiteral("false")));
        BootDiagnostics::step(QStringLiteral("main:before-runApp"));

        // Connected before load(), because objectCreated can be emitted during that call. The
        // engine as parent deletes the watch.
        auto* watch = new FirstFrameWatch(std::chrono::seconds(8), &engine);
        QObject::connect(&engine, &QQmlApplicationEngine::objectCreated, watch,
                         [watch](QObject* object, const QUrl&) { watch->attach(qobject_cast<QQuickWindow*>(object)); });

        co_await loadBrandColorSetting(preferences());
        account::attachDirectReachabilityStore(store);
        // AccountStorageProviders::storage() throws until this has run, so it must stay ahead of
        // load().
        account::AccountStorageProviders::overrideStorage(std::make_shared<account::SharedPrefsStorage>(store));

        engine.load(appRootViewUrl());
        // A QML error raises no exception; the empty root list is how it shows. This path returns
        // directly, so the failure reaches the boot log but not the CrashReporter call below.
        if (engine.rootObjects().isEmpty()) {
            BootDiagnostics::error(QStringLiteral("root-view"), QStringLiteral("the root view did not load"));
            BootOutcome stopped { false,
                                  stoppedStartText(QStringLiteral("startFailed"), BootDiagnostics::logFilePath()) };
            co_return stopped;
        }
        BootDiagnostics::step(BootDiagnostics::kAfterRunApp);
        // Reached only with a loaded root view; the stopped paths return without ending the boot
        // phase.
        BootDiagnostics::markBootPhaseEnded();
        BootOutcome started { true, {} };
        co_return started;
    } catch (...) {
        const auto error = std::current_exception();
        try {
            BootDiagnostics::error(QStringLiteral("zone-guarded"), exceptionText(error));
        } catch (...) {
            // The boot log failing has nowhere to be told; the crash report below still carries the error.
        }
        CrashReporter::instance().report(error);
        if (problem.isEmpty())
            problem = stoppedStartText(QStringLiteral("startFailed"), BootDiagnostics::logFilePath());
    }
    BootOutcome stopped { false, problem };
    co_return stopped;
}

} // namespace kestivo
