/*
 * Launches, watches and relaunches one core. start() stores the configuration and goes through
 * launch(), which lets a single launch run at a time, and launchSafely(), which turns exceptions
 * into false, to launchInner(), where the work is done. A successful launch arms the crash watch;
 * a crash then starts recover(), which goes through launch() again. stop() sets m_stopped, which
 * the launch and the recovery check after their waits. The coroutines call shared_from_this(), so
 * the service must be owned by a shared_ptr.
 */
#include "core/mihomo/core_service.h"

#include "common/async/detached_task.h"
#include "common/async/flow_await.h"
#include "common/log/common_print.h"
#include "common/log/ignored_failure.h"
#include "common/pending_core_wipe.h"
#include "common/storage/app_home.h"
#include "core/mihomo/mihomo_config_builder.h"
#include "core/mihomo/pipe/core_pipe.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTcpServer>

namespace kestivo {

namespace {

// Unwinds launchInner() once the service is stopped. launchSafely() answers it with a plain false:
// no start error is recorded and no crashed state published.
class LaunchStopped : public std::runtime_error {
public:
    LaunchStopped()
        : std::runtime_error("launch stopped")
    { }
};

void defaultWriter(const QString& path, const Json& document)
{
    // The false answer has to become an exception, since writeConfig() retries only on a throw.
    if (!MihomoConfigBuilder::writeRunningConfig(path, document))
        throw std::runtime_error("cannot write " + path.toStdString());
}

} // namespace

CoreService::CoreService(LauncherFactory factory, int fallbackPort, Options options)
    : m_factory(std::move(factory))
    , m_fallbackPort(fallbackPort)
    , m_options(std::move(options))
{
    if (!m_options.writer)
        m_options.writer = defaultWriter;
    m_healthyTimer.setSingleShot(true);
    connect(&m_healthyTimer, &QTimer::timeout, this, [this] {
        // Gives a core that stayed up its full set of relaunches back.
        if (!m_stopped)
            m_restartCount = 0;
    });
}

CoreService::~CoreService()
{
    disconnect(m_crashSub);
    disconnect(m_launcherStateSub);
    if (m_controller)
        m_controller->close();
}

MihomoState CoreService::state() const
{
    return m_launcher ? m_launcher->state() : MihomoState::idle;
}

CoreDiagnosticTags CoreService::diagnosticTags() const
{
    return m_launcher ? m_launcher->diagnosticTags() : CoreDiagnosticTags {};
}

std::optional<QString> CoreService::launcherError() const
{
    return m_launcher ? m_launcher->lastError() : std::nullopt;
}

void CoreService::patchBase(const Json& keys)
{
    // Ignored before a start, as there is no base to lay the keys over. A value replaces its
    // top-level key whole: patching "dns" with one entry drops the other entries of that block.
    // Later patches win, and start() clears them all.
    if (m_baseConfig.isEmpty() || !keys.is_object())
        return;
    for (const auto& [key, value] : keys.items())
        m_basePatch[key] = value;
}

QCoro::Task<bool> CoreService::changeProxy(QString group, QString proxy)
{
    auto keep = shared_from_this();
    // The local copy keeps this controller alive if a relaunch replaces m_controller during the
    // await.
    auto controller = m_controller;
    if (!controller)
        throw std::logic_error("CoreService: no controller");
    co_return co_await controller->changeProxy(group, proxy);
}

quint16 CoreService::pickLoopbackPort(quint16 fallback)
{
    QTcpServer server;
    // Port 0 lets the system choose a free port. The listener is closed again so that the core can
    // bind the same number.
    if (!server.listen(QHostAddress::LocalHost, 0))
        return fallback;
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

QCoro::Task<bool> CoreService::start(std::shared_ptr<const Json> config, QString configPath, bool tun, bool viaHelper)
{
    auto keep = shared_from_this();
    // Anything but an object, null included, starts as an empty document.
    m_startingConfig = config && config->is_object() ? std::move(config) : std::make_shared<const Json>(Json::object());
    m_baseConfig = PackedJson(*m_startingConfig);
    m_basePatch = Json::object();
    m_configPath = std::move(configPath);
    m_tun = tun;
    m_viaHelper = viaHelper;
    m_stopped = false;
    m_restartCount = 0;
    wipePendingCoreFiles(QFileInfo(m_configPath).absolutePath());
    const bool ok = co_await launch();
    // From here on launchInner() unpacks m_baseConfig instead.
    m_startingConfig.reset();
    co_return ok;
}

QCoro::Task<bool> CoreService::launch()
{
    auto keep = shared_from_this();
    // A second caller joins the launch in flight and gets its result.
    if (m_launching) {
        auto inFlight = m_launching;
        co_return co_await inFlight->future();
    }
    auto completer = Completer<bool>::create();
    m_launching = completer;
    const bool ok = co_await launchSafely();
    // launchSafely() has already cleared m_launching, so a waiter resumed here can begin a new
    // launch instead of joining the finished one.
    completer->complete(ok);
    co_return ok;
}

QCoro::Task<bool> CoreService::launchSafely()
{
    bool ok = false;
    try {
        ok = co_await launchInner();
    } catch (const LaunchStopped&) {
        ok = false;
    } catch (...) {
        m_lastStartError = QStringLiteral("内核启动异常: ") + coreErrorText(std::current_exception());
        // Emitted by the service, not the launcher, so the crash watch does not see it and no
        // recovery starts from here.
        if (!m_stopped)
            Q_EMIT stateChanged(MihomoState::crashed);
    }
    m_launching.reset();
    co_return ok;
}

QCoro::Task<bool> CoreService::launchInner()
{
    // Called again after each await, because stop() can run while this coroutine is suspended.
    const auto checkStopped = [this] {
        if (m_stopped)
            throw LaunchStopped();
    };
    checkStopped();
    // Cut before the old launcher is stopped, so that its last states are neither published nor
    // taken for a crash.
    disconnect(m_crashSub);
    disconnect(m_launcherStateSub);
    // The previous launcher stays the service's until the new one replaces
    // it, so that its state and diagnostics still answer while it stops.
    if (auto previous = m_launcher) {
        try {
            co_await previous->stop();
        } catch (...) {
            logIgnoredFailure(u"core");
        }
    }
    checkStopped();

    if (m_pipeName)
        CorePipeDirectory::removeSocket(*m_pipeName);
    if (auto previous = std::exchange(m_controller, nullptr))
        previous->close();
    // The same secret, port and socket path go to the controller and into the written document;
    // the two sides could not meet if they differed.
    m_secret = MihomoConfigBuilder::randomSecret();
    m_port = pickLoopbackPort(quint16(m_fallbackPort));

    m_pipeName.reset();
    if (m_options.localSocket) {
        if (const auto directory = CorePipeDirectory::ensure()) {
            // recover() raises the count before it launches, so its relaunches skip this sweep.
            if (m_restartCount == 0)
                CorePipeDirectory::removeStaleSockets(*directory);
            const QString path = newCorePipeName(*directory, QCoreApplication::applicationPid(),
                                                 [] { return int(QRandomGenerator::system()->bounded(16)); });
            // A socket path past the address limit could never be bound: the
            // core would report a listen error for nothing.
            if (fitsSocketAddress(path)) {
                m_pipeName = path;
            } else {
                commonPrint().log(QStringLiteral("[core] 本机控制套接字路径过长(%1 字节),控制通道只走 TCP: ")
                                      .arg(QFile::encodeName(path).size())
                                  + path);
            }
        }
    }
    checkStopped();

    MihomoController::Options controllerOptions;
    controllerOptions.secret = m_secret;
    controllerOptions.pipePath = m_pipeName.value_or(QString());
    controllerOptions.onRouteSettled = [](ControlRoute route, std::optional<QString> reason) {
        if (route == ControlRoute::pipe)
            commonPrint().log(QStringLiteral("[core] 本机 TCP 控制端口不通(") + reason.value_or(QStringLiteral("?"))
                              + QStringLiteral("),控制通道改走命名管道"));
    };
    m_controller = std::make_shared<MihomoController>(m_host, m_port, std::nullopt, std::move(controllerOptions));

    m_launcher = m_factory(m_controller);
    // Connected before the launcher starts, so that the states of the start itself are published.
    m_launcherStateSub = connect(m_launcher.get(), &CoreLauncher::stateChanged, this, &CoreService::stateChanged);

    // Serialised straight into the file: invalid UTF-8 in a name is replaced
    // by U+FFFD, the serialiser never emits a \u escape for a surrogate and
    // the writer escapes the characters YAML readers refuse raw as it goes,
    // so the bytes need no further pass, and the text is never held whole.
    {
        // The launch's own copy lives only while it is written; the shared
        // base stays as it came.
        Json document = m_startingConfig ? *m_startingConfig : m_baseConfig.unpack();
        for (const auto& [key, value] : m_basePatch.items())
            document[key] = value;
        document = MihomoConfigBuilder::build(std::move(document), m_pipeName, m_port, m_secret, m_tun, m_viaHelper);
        const auto* tun = document.contains("tun") ? &document["tun"] : nullptr;
        // Copied, since the document ends with this block.
        m_launchedTun = tun ? *tun : Json();
        writeConfig(document);
    }
    checkStopped();

    auto launcher = m_launcher;
    const bool ok = co_await launcher->start(m_configPath);
    // A stop during the start makes even a running core count as not launched; stop() then ends
    // it.
    checkStopped();
    if (ok) {
        m_lastStartError.reset();
        watchCrash();
        armHealthyReset();
    } else {
        m_lastStartError = launcher->lastError().value_or(QStringLiteral("启动器(") + launcher->kindName()
                                                          + QStringLiteral(")返回失败但未给出原因"));
    }
    co_return ok;
}

// A failure of the second attempt reaches launchSafely() and fails the launch.
void CoreService::writeConfig(const Json& document)
{
    try {
        m_options.writer(m_configPath, document);
        return;
    } catch (...) {
        // A file left unwritable (wrong owner or mode) is removed and its
        // directory made owner-only again before the one retry.
        if (QFile::exists(m_configPath))
            QFile::remove(m_configPath);
        ensurePrivateDir(QFileInfo(m_configPath).absolutePath());
    }
    m_options.writer(m_configPath, document);
}

// Connected only after a successful start, so a first start that fails is not retried. Any state
// but running stops the healthy timer; m_recovering keeps a second recovery loop from starting
// beside the first.
void CoreService::watchCrash()
{
    disconnect(m_crashSub);
    m_crashSub = connect(m_launcher.get(), &CoreLauncher::stateChanged, this, [this](MihomoState state) {
        if (state == MihomoState::running)
            return;
        m_healthyTimer.stop();
        if (state == MihomoState::crashed && !m_stopped && !m_recovering)
            detachTask(recover());
    });
}

void CoreService::armHealthyReset()
{
    m_healthyTimer.start(m_options.healthyReset);
}

// The count outlives one recovery. If the first relaunch works after 500 ms but the core crashes
// 20 s later, the count is still 1 and the next wait is 500 * 2 = 1000 ms. At 3 the loop is not
// entered until the healthy timer or a new start() resets it.
QCoro::Task<> CoreService::recover()
{
    auto keep = shared_from_this();
    m_recovering = true;
    while (!m_stopped && m_restartCount < kMaxRelaunches) {
        ++m_restartCount;
        co_await sleepFor(m_options.relaunchUnit * m_restartCount);
        if (m_stopped)
            break;
        const bool launched = co_await launch();
        if (launched)
            break;
    }
    m_recovering = false;
}

QCoro::Task<> CoreService::stop()
{
    auto keep = shared_from_this();
    // Set first, so that a launch or recovery resumed by the steps below gives up.
    m_stopped = true;
    m_healthyTimer.stop();
    disconnect(m_crashSub);
    disconnect(m_launcherStateSub);
    if (auto inFlight = m_launching) {
        // Stopping the launch's launcher ends its readiness wait at once;
        // otherwise the stop (and an application exit behind it) would wait
        // out the whole deadline for a core it is about to end anyway.
        if (auto launcher = m_launcher) {
            try {
                co_await launcher->stop();
            } catch (...) {
                logIgnoredFailure(u"core");
            }
        }
        co_await inFlight->future();
    }
    // Needed after the wait as well: the launch may have been idle, or its start may have finished
    // after the first stop.
    if (auto launcher = m_launcher) {
        try {
            co_await launcher->stop();
        } catch (...) {
            logIgnoredFailure(u"core");
        }
    }
    // Closed after the launcher has stopped, because the factory was handed this controller. The
    // pointer stays set, so controller() still answers.
    if (m_controller)
        m_controller->close();
    if (m_pipeName)
        CorePipeDirectory::removeSocket(*m_pipeName);
}

} // namespace kestivo
