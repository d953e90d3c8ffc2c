/*
 * Starts, stops and supervises one core process at a time. A start validates the request, ends the
 * previous core and leftovers, spawns the new process and hands it to a detached supervisor
 * thread, while further threads read its output and look for its TUN device. The generation
 * counter ties these together: each stop and each start raises it, and a supervisor whose number
 * no longer matches gives up. A process that should be stoppable has to be in the core record,
 * because killCore finds it only there.
 */
#include "service/core_controller.h"

#include "service/core_args.h"
#include "service/core_output.h"
#include "service/core_process.h"
#include "service/process_table.h"
#include "service/tun_detect.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <thread>

namespace kestivo::helper {

namespace {

// With restarts at seconds 0, 10 and 20, a crash at second 30 finds three entries and ends the
// retries. At second 61 the first entry has expired, so one more restart is allowed.
constexpr int kRestartLimit = 3;
constexpr auto kRestartWindow = std::chrono::seconds(60);
constexpr qint64 kMaxConfigBytes = 64 * 1024 * 1024;

void detach(std::function<void()> work)
{
    std::thread(std::move(work)).detach();
}

} // namespace

std::shared_ptr<CoreController> CoreController::create(HelperSettings settings, CoreControllerOptions options)
{
    // The background threads call shared_from_this, which needs a shared owner, so construction
    // goes through here. The private constructor is also out of reach for make_shared.
    return std::shared_ptr<CoreController>(new CoreController(std::move(settings), std::move(options)));
}

CoreController::CoreController(HelperSettings settings, CoreControllerOptions options)
    : m_settings(std::move(settings))
    , m_options(std::move(options))
{ }

std::optional<pid_t> CoreController::corePid() const
{
    std::lock_guard lock(m_recordMutex);
    if (!m_record)
        return std::nullopt;
    return m_record->pid;
}

QString CoreController::startSequence(const StartParams& params, std::optional<uid_t> requester)
{
    std::lock_guard operation(m_operation);
    // Everything is checked before the running core is touched, so a refused request leaves it
    // running. These descriptors serve the checks only; spawnCore opens its own.
    const auto args = validateCoreArgs(params.args, m_settings);
    if (!args.ok())
        return QStringLiteral("invalid args: ") + args.error;
    const QString owner = checkHomeOwner(args.home, requester);
    if (!owner.isEmpty())
        return QStringLiteral("invalid args: ") + owner;
    const auto core = checkCorePath(params.path, m_settings, m_options.helperExecutable);
    if (!core.ok())
        return core.error;

    // This comes before the orphan search: it empties the record, so the old core is ended as our
    // child and not treated as a leftover.
    killCore();
    cleanupOrphans(params.path);
    {
        std::lock_guard lock(m_restartMutex);
        // A requested start gets a fresh allowance of automatic restarts.
        m_restarts.clear();
    }
    const auto spawned = spawnCore(params, requester);
    if (spawned.pid < 0) {
        m_log->push(spawned.error);
        return spawned.error;
    }
    {
        std::lock_guard lock(m_paramsMutex);
        m_lastParams = params;
        m_lastRequester = requester;
    }
    quint64 generation = 0;
    {
        std::lock_guard lock(m_recordMutex);
        m_record = CoreRecord { spawned.pid, false };
        // On a fresh controller killCore has raised the counter to 1 and this makes it 2, the
        // number the new supervisor keeps. Setting it under the record lock makes record and
        // number change together for those who hold the lock.
        generation = ++m_generation;
    }
    detach([self = shared_from_this(), generation] { self->superviseCore(generation); });
    return {};
}

CoreController::Spawned CoreController::spawnCore(const StartParams& params, std::optional<uid_t> requester)
{
    // The supervisor comes through here as well, and files may have changed since an earlier
    // check, so each launch validates anew. args and core own the descriptors that launch merely
    // borrows, and must live until spawnProcess returns.
    const auto args = validateCoreArgs(params.args, m_settings);
    if (!args.ok())
        return { -1, QStringLiteral("invalid args: ") + args.error };
    const QString owner = checkHomeOwner(args.home, requester);
    if (!owner.isEmpty())
        return { -1, QStringLiteral("invalid args: ") + owner };
    const auto core = checkCorePath(params.path, m_settings, m_options.helperExecutable);
    if (!core.ok())
        return { -1, core.error };

    // A configuration that cannot be read is taken as a TUN configuration.
    bool tun = true;
    std::optional<QString> device;
    // The number is this process's own descriptor, not the fixed one the core sees. Reading
    // through it yields the file that was checked, even if its name now leads elsewhere.
    const QString config = QStringLiteral("/proc/self/fd/%1").arg(args.config.fd.get());
    if (const auto text = readUtf8File(config, kMaxConfigBytes)) {
        tun = detectTun(*text);
        device = tunDeviceName(*text);
    }

    CoreLaunch launch;
    launch.program = core.canonicalPath;
    launch.executableFd = core.executable.get();
    launch.homeFd = args.home.fd.get();
    launch.configFd = args.config.fd.get();
    launch.arguments = args.launchArgs;
    // The identity comes from the opened home, the same directory whose owner was compared with
    // the requester.
    launch.identity = homeOwner(args.home.fd.get());
    const auto process = spawnProcess(launch);
    if (!process.ok())
        return { -1, process.error };
    // The readers share the log alone, so they do not keep the controller alive and may outlast
    // it.
    const std::shared_ptr<HelperLog> log = m_log;
    detach([fd = process.stdoutFd, log] {
        readLines(fd, [&](const QString& line) {
            if (keepCoreOutputLine(line))
                log->push(line);
        });
    });
    detach([fd = process.stderrFd, log] { readLines(fd, [&](const QString& line) { log->push(line); }); });
    if (tun)
        detach([self = shared_from_this(), pid = process.pid, device] { self->watchTunDevice(pid, device); });
    return { process.pid, {} };
}

QString CoreController::killCore()
{
    // Raised before the lock is taken: a supervisor about to record a restarted core either sees
    // the new number and ends that core itself, or records it first, and then the exchange below
    // picks it up.
    ++m_generation;
    std::lock_guard lock(m_recordMutex);
    const auto record = std::exchange(m_record, std::nullopt);
    // An ended child is already reaped and its id may belong to another process, so it gets no
    // signal. Holding the record lock keeps the supervisor from polling the child meanwhile.
    if (record && !record->ended)
        terminateChild(record->pid, m_options.stopGrace);
    return {};
}

void CoreController::stopCoreLocked()
{
    // The mutex is not recursive, so a caller already holding operationLock must call killCore
    // directly.
    std::lock_guard operation(m_operation);
    killCore();
}

void CoreController::stopCoreOnLogoff(const QString& session)
{
    bool hadCore = false;
    {
        std::lock_guard operation(m_operation);
        {
            std::lock_guard lock(m_recordMutex);
            // Read before killCore, which empties the record.
            hadCore = m_record.has_value();
        }
        killCore();
    }
    m_log->push(QStringLiteral("[session] 用户会话 ") + session + QStringLiteral(" 注销, 停止内核 (原来")
                + (hadCore ? QStringLiteral("有核") : QStringLiteral("没有核")) + QStringLiteral("在跑)"));
}

void CoreController::clearRecordIf(quint64 generation)
{
    std::lock_guard lock(m_recordMutex);
    // Compared under the lock, so a supervisor that is out of date cannot wipe the record of a
    // newer start.
    if (m_generation.load() == generation)
        m_record.reset();
}

void CoreController::superviseCore(quint64 generation)
{
    for (;;) {
        QThread::sleep(1);
        if (m_generation.load() != generation)
            return;
        {
            std::lock_guard lock(m_recordMutex);
            // Checked again under the lock, since a stop may have come between the first look and
            // here.
            if (m_generation.load() != generation || !m_record)
                return;
            if (!m_record->ended) {
                if (pollChild(m_record->pid) != ChildState::Ended)
                    continue;
                m_record->ended = true;
            }
        }
        {
            std::lock_guard lock(m_restartMutex);
            const auto now = std::chrono::steady_clock::now();
            // Entries are in time order, so dropping from the front is enough. One exactly 60
            // seconds old is already out.
            while (!m_restarts.empty() && now - m_restarts.front() >= kRestartWindow)
                m_restarts.pop_front();
            if (m_restarts.size() >= kRestartLimit) {
                m_log->push(
                    QStringLiteral("[supervisor] core 60s 内已崩溃重启 3 次, 放弃自动重启 (检查配置/系统环境)"));
                clearRecordIf(generation);
                return;
            }
            // Counted before the attempt, so the limit covers attempts and not just successful
            // restarts.
            m_restarts.push_back(now);
        }
        std::optional<StartParams> params;
        std::optional<uid_t> requester;
        {
            std::lock_guard lock(m_paramsMutex);
            params = m_lastParams;
            requester = m_lastRequester;
        }
        if (!params)
            return;
        const auto checked = validateCoreArgs(params->args, m_settings);
        QString failure = checked.error;
        // checked.home is usable only after validation passed, so each later check runs only while
        // no failure is known.
        if (failure.isEmpty())
            failure = checkHomeOwner(checked.home, requester);
        if (failure.isEmpty())
            failure = checkCorePath(params->path, m_settings, m_options.helperExecutable).error;
        if (!failure.isEmpty()) {
            m_log->push(QStringLiteral("[supervisor] core 异常退出, 校验不通过, 不自动重启: ") + failure);
            clearRecordIf(generation);
            return;
        }
        const auto spawned = spawnCore(*params, requester);
        if (spawned.pid < 0) {
            m_log->push(QStringLiteral("[supervisor] core 重启失败: ") + spawned.error);
            return;
        }
        std::lock_guard lock(m_recordMutex);
        // A stop or start during the spawn could not see this process, as it was not yet recorded.
        // It has to be ended here or it would run on unsupervised.
        if (m_generation.load() != generation) {
            terminateChild(spawned.pid, m_options.stopGrace);
            return;
        }
        // The generation stays the same, so this loop goes on to watch the restarted core.
        m_record = CoreRecord { spawned.pid, false };
        m_log->push(QStringLiteral("[supervisor] core 异常退出, 已自动重启"));
    }
}

void CoreController::cleanupOrphans(const QString& corePath)
{
    const auto core = canonicalPath(corePath);
    if (!core.ok()) {
        m_log->push(QStringLiteral("[orphan] 核路径解析失败, 跳过清孤儿: ") + core.error);
        return;
    }
    QList<pid_t> excluded { ::getpid() };
    if (const auto pid = corePid())
        excluded.append(*pid);
    QList<ProcessEntry> candidates;
    // The file name, compared without case, only narrows the list; findOrphanCores then decides
    // with the full path and the excluded ids.
    const QString fileName = QFileInfo(core.path).fileName().toLower();
    for (const auto& entry : runningProcesses()) {
        if (QFileInfo(entry.executable).fileName().toLower() == fileName)
            candidates.append(entry);
    }
    for (pid_t pid : findOrphanCores(candidates, excluded, core.path)) {
        const bool ended = endProcess(pid, m_options.stopGrace);
        m_log->push(QStringLiteral("[orphan] 清理残留核 pid=%1 %2")
                        .arg(pid)
                        .arg(ended ? QStringLiteral("ok") : QStringLiteral("failed")));
    }
}

void CoreController::watchTunDevice(pid_t core, const std::optional<QString>& configured)
{
    // Linux needs no interface metric for the core's TUN device (the core
    // routes through its own table); what is worth knowing is whether the
    // device came up, which this records for the client's log tail. Only
    // the device the configuration names, or one the core holds open,
    // counts: another VPN's device says nothing about this core.
    for (int attempt = 1; attempt <= 10; ++attempt) {
        QThread::msleep(500);
        QStringList ours = tunDevicesOf(core);
        const QDir net(m_options.sysClassNet);
        // A slash in the configured name could lead out of the device directory, so such a name is
        // not looked up. For tun0 the file tested is tun0/tun_flags, which the kernel provides for
        // TUN and TAP devices only.
        if (configured && !ours.contains(*configured) && !configured->contains(QLatin1Char('/'))
            && QFileInfo::exists(net.filePath(*configured + QStringLiteral("/tun_flags"))))
            ours.append(*configured);
        if (!ours.isEmpty()) {
            m_log->push(QStringLiteral("[tun-metric] attempt %1 ok: tun device %2 present")
                            .arg(attempt)
                            .arg(ours.join(QLatin1Char(','))));
            return;
        }
    }
    // Reached after ten waits of 500 ms, about five seconds. The core is left running; only the
    // log hears of it.
    m_log->push(QStringLiteral("[tun-metric] gave up after 10 attempts: no tun device yet"));
}

} // namespace kestivo::helper
