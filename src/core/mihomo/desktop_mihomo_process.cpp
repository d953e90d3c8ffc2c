/*
 * Runs the core as a child process: a short run tests the configuration, then the real one is
 * spawned and its controller polled until it answers or the launch fails. Output passes through
 * feed() and takeLine() into one tail per stream, where start() looks for listen errors and
 * reason() finds the text for a failure. m_process is the one current child, and handlers compare
 * against it to ignore a child already given up. Coroutines check m_state after suspending,
 * because onExit() and stop() may have ended the run. The launcher class at the end only passes
 * calls and signals through.
 */
#include "core/mihomo/desktop_mihomo_process.h"

#include "common/async/flow_await.h"
#include "common/core_override_variables.h"
#include "common/log/file_log_sink.h"
#include "core/mihomo/launch_block.h"
#include "core/mihomo/listener_owner.h"

#include <QCoro/QCoroSignal>
#include <QDateTime>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kestivo {

namespace {

constexpr int kTailLines = 40;
// Counted over both streams of one run together. The closing notice in forward() spells the number
// out, so the two must change together.
constexpr int kForwardLimit = 300;
constexpr std::chrono::milliseconds kProbePause { 200 };
constexpr std::chrono::milliseconds kSettleAfterAnswer { 250 };

// QProcess reports a failed exec as text only; the error numbers the launch
// classification knows are found by their system message.
std::optional<int> errnoOfProcessError(const QString& text)
{
    // The first match in this order wins. With English system messages, "execvp: Permission
    // denied" fails for ENOENT and ENOTDIR and gives EACCES. Both sides depend on the system's
    // language, and a text without a match gives nothing.
    for (const int code : { ENOENT, ENOTDIR, EACCES, EPERM, ENOEXEC, ETXTBSY, E2BIG, ENOMEM }) {
        if (text.contains(QString::fromLocal8Bit(std::strerror(code)), Qt::CaseInsensitive))
            return code;
    }
    return std::nullopt;
}

QString osErrorSuffix(const QString& errorText)
{
    // The leading space lets the caller append the result directly; without a known number the
    // message stays as it is.
    const auto code = errnoOfProcessError(errorText);
    return code && *code != 0 ? QStringLiteral(" ") + osErrorMarker(*code) : QString();
}

QProcessEnvironment launchEnvironment()
{
    // The client's own environment comes first and the override variables are inserted after it,
    // so they replace inherited values of the same name.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : coreLaunchEnvironment())
        environment.insert(name, value);
    return environment;
}

} // namespace

CoreDiagnosticTags CoreStartDiagnostics::toTags() const
{
    // Missing values are written as words such as "alive", "never" or "none", so the same set of
    // tags is there for every failure.
    return {
        { QStringLiteral("core_exit_code"), exitCode ? QString::number(*exitCode) : QStringLiteral("alive") },
        { QStringLiteral("core_alive_at_failure"), alive ? QStringLiteral("true") : QStringLiteral("false") },
        { QStringLiteral("core_ms_elapsed"), QString::number(msElapsed) },
        { QStringLiteral("core_ms_to_first_output"),
          msToFirstOutput ? QString::number(*msToFirstOutput) : QStringLiteral("never") },
        { QStringLiteral("core_stdout_bytes"), QString::number(stdoutBytes) },
        { QStringLiteral("core_stderr_bytes"), QString::number(stderrBytes) },
        { QStringLiteral("core_stdout_lines"), QString::number(stdoutLines) },
        { QStringLiteral("core_probe_attempts"), QString::number(probeAttempts) },
        { QStringLiteral("core_last_probe_error"), lastProbeError.value_or(QStringLiteral("none")) },
    };
}

CoreOutputSink& coreOutputSink()
{
    // Returned by reference, so assigning to the result installs the sink for all processes; while
    // it is empty, forward() drops the lines.
    static CoreOutputSink sink;
    return sink;
}

void writeCoreOutputToLog(const QString& stream, const QString& line)
{
    const QString tag = stream == QLatin1String("stderr") ? QStringLiteral("CORE-ERR") : QStringLiteral("CORE-OUT");
    FileLogSink::instance().write(QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + QStringLiteral(" [") + tag
                                  + QStringLiteral("] ") + line);
}

QList<std::pair<QString, QString>> coreLaunchEnvironment()
{
    // Each variable is paired with an empty value, and a name added to kCoreOverrideVariables is
    // covered without a change here.
    QList<std::pair<QString, QString>> environment;
    for (const char* name : kCoreOverrideVariables)
        environment.append({ QString::fromLatin1(name), QString() });
    return environment;
}

std::optional<QString> controllerListenError(const QString& line)
{
    // The lookaheads leave out the pipe and unix listeners: "External controller tls listen error"
    // matches, while "External controller pipe listen error" does not. The mixed port messages
    // match here too, so a caller that wants controller errors only has to sort them out first, as
    // takeLine() does.
    static const QRegularExpression pattern(
        QStringLiteral("External controller(?: (?!(?:pipe|unix)\\b)\\w+)? listen error|Start Mixed\\(http\\+socks\\) "
                       "server error|inbound: mixed inbound: listen |external controller is off: "
                       "external-controller(?!-pipe|-unix)|controller: external-controller: listen "),
        QRegularExpression::CaseInsensitiveOption);
    if (pattern.match(line).hasMatch())
        return line.trimmed();
    return std::nullopt;
}

std::optional<QString> mixedPortBindErrorIn(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral("Start Mixed\\(http\\+socks\\) server error|inbound: mixed inbound: listen "),
        QRegularExpression::CaseInsensitiveOption);
    std::optional<QString> found;
    // The whole text is gone through, so of several matching lines the one nearest the end is
    // returned.
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (pattern.match(line).hasMatch())
            found = line.trimmed();
    }
    return found;
}

DesktopMihomoProcess::DesktopMihomoProcess(Timing timing)
    : m_timing(timing)
{ }

DesktopMihomoProcess::~DesktopMihomoProcess()
{
    // A process still running here is ended hard: nothing may outlive its
    // owner unnoticed.
    if (m_process && m_process->state() != QProcess::NotRunning) {
        // Disconnected before the kill, so the exit it causes does not run onExit() on an object
        // being destroyed.
        m_process->disconnect(this);
        m_process->kill();
        m_process->waitForFinished(3000);
    }
}

qint64 DesktopMihomoProcess::processId() const
{
    return m_process ? m_process->processId() : 0;
}

void DesktopMihomoProcess::setState(MihomoState state)
{
    // Stored before the signal, so a listener that asks for the state gets the new one.
    m_state = state;
    Q_EMIT stateChanged(state);
}

QCoro::Task<CoreValidation> DesktopMihomoProcess::validateConfig(QString corePath, QString configPath, QString homeDir,
                                                                 std::chrono::milliseconds timeout,
                                                                 QPointer<QProcess>* running)
{
    // Declared before the process: its destructor may still deliver output.
    QByteArray out;
    QByteArray err;
    auto process = std::make_unique<QProcess>();
    // Lets the caller end the test run from outside, as stop() does; the QPointer turns null by
    // itself once the process is destroyed here.
    if (running)
        *running = process.get();
    process->setProgram(corePath);
    process->setArguments({ QStringLiteral("-t"), QStringLiteral("-d"), homeDir, QStringLiteral("-f"), configPath });
    process->setProcessEnvironment(launchEnvironment());
    // A refusal names its reason in its first lines; a core echoing a huge
    // document must not grow the client's memory with it. Past the limit the
    // pipes are still drained, so the core never blocks on a full pipe.
    constexpr qint64 kOutputLimit = 64 * 1024;
    QProcess* raw = process.get();
    // The whole chunk is taken from the pipe but only what still fits is kept: with 60 KiB stored,
    // a chunk of 10 KiB adds 4 KiB and the other 6 KiB are discarded.
    const auto keep = [raw](QByteArray& into) {
        const QByteArray chunk = raw->readAll();
        into += chunk.left(std::max<qint64>(0, kOutputLimit - into.size()));
    };
    QObject::connect(raw, &QProcess::readyReadStandardOutput, raw, [raw, keep, &out] {
        // readAll() works on the current read channel, so the channel has to be chosen before each
        // call of keep().
        raw->setReadChannel(QProcess::StandardOutput);
        keep(out);
    });
    QObject::connect(raw, &QProcess::readyReadStandardError, raw, [raw, keep, &err] {
        raw->setReadChannel(QProcess::StandardError);
        keep(err);
    });
    process->start();
    if (!process->waitForStarted(5000)) {
        const QString error = process->errorString();
        co_return CoreValidation {
            false, QStringLiteral("配置校验执行失败") + osErrorSuffix(error) + QStringLiteral(": ") + error, false
        };
    }
    // A quick run may already have ended while waitForStarted() was blocking; awaiting finished
    // would then wait for a signal that has passed.
    if (process->state() != QProcess::NotRunning) {
        const auto finished = co_await carryFlow(qCoro(process.get(), &QProcess::finished, timeout));
        // The state is tested as well, for a process that ended just as the wait ran out.
        if (!finished && process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(3000);
            // A run that exceeds the timeout gave no verdict, so the configuration counts as
            // accepted and the real launch decides.
            co_return CoreValidation { true, QString(), false };
        }
    }
    if (process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0)
        co_return CoreValidation {};
    // Output not yet signalled when the process ended is collected here, under the same limit,
    // before the error text is made.
    raw->setReadChannel(QProcess::StandardOutput);
    keep(out);
    raw->setReadChannel(QProcess::StandardError);
    keep(err);
    const QString outText = QString::fromLocal8Bit(out).trimmed();
    const QString errText = QString::fromLocal8Bit(err).trimmed();
    // Standard error is preferred and standard output serves only when it is blank. The last value
    // is true when the core ended by itself with a non-zero code, and false after a crash.
    co_return CoreValidation { false, errText.isEmpty() ? outText : errText,
                               process->exitStatus() == QProcess::NormalExit };
}

QCoro::Task<std::optional<QString>>
DesktopMihomoProcess::versionLine(QString corePath, std::chrono::milliseconds timeout, QPointer<QProcess>* running)
{
    // A version is one short line: more output than this is not read.
    constexpr qint64 kOutputLimit = 4096;
    auto process = std::make_unique<QProcess>();
    if (running)
        *running = process.get();
    process->setProgram(corePath);
    process->setArguments({ QStringLiteral("-v") });
    process->setProcessEnvironment(launchEnvironment());
    // Only standard output is wanted, so the rest goes to the null device instead of piling up in
    // the process's buffer.
    process->setStandardErrorFile(QProcess::nullDevice());
    QByteArray output;
    QProcess* raw = process.get();
    QObject::connect(raw, &QProcess::readyReadStandardOutput, raw, [raw, &output] {
        // One byte more than the limit is allowed in: 4097 bytes prove that the output was too
        // long without storing the rest, and the run is then killed.
        output += raw->read(kOutputLimit + 1 - output.size());
        if (output.size() > kOutputLimit)
            raw->kill();
    });
    process->start();
    if (!process->waitForStarted(5000))
        co_return std::nullopt;
    if (process->state() != QProcess::NotRunning) {
        const auto finished = co_await carryFlow(qCoro(raw, &QProcess::finished, timeout));
        if (!finished && process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(3000);
            co_return std::nullopt;
        }
    }
    // Takes what was still unread at the end; the size is tested again below because this read can
    // pass the limit too.
    if (output.size() <= kOutputLimit)
        output += process->read(kOutputLimit + 1 - output.size());
    if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0 || output.size() > kOutputLimit)
        co_return std::nullopt;
    // Blank lines before the version are skipped, and the line found is cut to 200 characters.
    for (const QString& line : QString::fromUtf8(output).split(QLatin1Char('\n'))) {
        const QString text = line.trimmed();
        if (!text.isEmpty())
            co_return text.left(200);
    }
    co_return std::nullopt;
}

QCoro::Task<bool> DesktopMihomoProcess::start(QString corePath, QString configPath,
                                              std::shared_ptr<MihomoController> controller, QString homeDir)
{
    auto keep = shared_from_this();
    if (m_state == MihomoState::running)
        co_return true;
    // The start under way goes on undisturbed; this second caller gets false and not the other's
    // result.
    if (m_state == MihomoState::starting)
        co_return false;
    m_lastError.reset();
    m_diagnostics.reset();
    setState(MihomoState::starting);

    const CoreValidation validation
        = co_await validateConfig(corePath, configPath, homeDir, m_timing.validateTimeout, &m_testRun);
    // stop() may have changed the state during the test run, and then nothing must be spawned.
    if (m_state != MihomoState::starting)
        co_return false;
    if (!validation.ok) {
        m_lastError = validation.error;
        setState(MihomoState::crashed);
        co_return false;
    }

    m_controller = std::move(controller);
    // Tails, exit data and counters are cleared before the spawn, so errors and diagnostics
    // describe this launch alone.
    m_stdout = {};
    m_stderr = {};
    m_exited = false;
    m_exitCode.reset();
    m_forwarded = 0;
    m_probes = 0;

    auto* process = new QProcess(this);
    m_process = process;
    process->setProgram(corePath);
    process->setArguments({ QStringLiteral("-d"), homeDir, QStringLiteral("-f"), configPath });
    process->setProcessEnvironment(launchEnvironment());
    // Each handler captures the process it was made for, so late output from an earlier child is
    // not credited to a newer one.
    connect(process, &QProcess::readyReadStandardOutput, this,
            [this, process] { feed(process, m_stdout, process->readAllStandardOutput(), QStringLiteral("stdout")); });
    connect(process, &QProcess::readyReadStandardError, this,
            [this, process] { feed(process, m_stderr, process->readAllStandardError(), QStringLiteral("stderr")); });
    connect(process, &QProcess::finished, this, [this, process](int exitCode) { onExit(process, exitCode); });
    // Started before the launch, so the time blocked in waitForStarted() counts toward
    // readyDeadline.
    m_sinceSpawn.start();
    process->start();
    if (!process->waitForStarted(5000)) {
        const QString error = process->errorString();
        m_process = nullptr;
        process->disconnect(this);
        process->deleteLater();
        m_lastError = QStringLiteral("内核进程启动失败") + osErrorSuffix(error) + QStringLiteral(": ") + error;
        setState(MihomoState::crashed);
        co_return false;
    }

    const qint64 deadlineMs = m_timing.readyDeadline.count();
    bool listenerIsCores = false;
    while (m_sinceSpawn.elapsed() < deadlineMs) {
        // onExit() or stop() may have ended this run during a pause. They have set the state
        // themselves, so nothing is added here.
        if (m_state != MihomoState::starting || m_process != process)
            co_return false;
        // A listen error that was already printed ends the launch at once instead of letting it
        // run to the deadline. Standard error is looked at only if standard output has none.
        if (const auto& error = m_stdout.listenError ? m_stdout.listenError : m_stderr.listenError) {
            fail(QStringLiteral("内核控制面监听失败: ") + *error, true);
            co_return false;
        }
        // The port was free when it was picked, but nothing reserved it: the
        // secret goes only to a listener that is the core's own.
        if (!listenerIsCores && m_controller->tcpPort()) {
            const quint16 port = *m_controller->tcpPort();
            // A foreign owner ends the launch, no owner means waiting and asking again, and any
            // other result is remembered so that the lookup is not repeated.
            const ListenerOwner owner = portListenerOwner(port, process->processId());
            if (owner == ListenerOwner::foreign) {
                fail(QStringLiteral("内核控制面监听失败: controller port 127.0.0.1:%1 is held by another process: "
                                    "bind: address already in use")
                         .arg(port),
                     true);
                co_return false;
            }
            if (owner == ListenerOwner::none) {
                co_await sleepFor(kProbePause);
                continue;
            }
            listenerIsCores = true;
        }
        ++m_probes;
        // This copy keeps the controller alive across the await, even if a later start() replaces
        // m_controller.
        const auto controllerNow = m_controller;
        // The probe gets only the time left: with 10000 ms allowed and 9400 ms gone it may take
        // 600 ms. The lower bound of 1 ms covers a deadline that passes between the loop's test
        // and this line.
        const auto left = std::chrono::milliseconds(std::max<qint64>(1, deadlineMs - m_sinceSpawn.elapsed()));
        const auto version = co_await controllerNow->getVersion(left);
        if (m_state != MihomoState::starting || m_process != process)
            co_return false;
        if (!version) {
            co_await sleepFor(kProbePause);
            continue;
        }
        co_await sleepFor(kSettleAfterAnswer);
        if (m_state != MihomoState::starting || m_process != process)
            co_return false;
        // Looked at once more after the pause, since a core can answer first and print a listen
        // error a moment later.
        if (const auto& error = m_stdout.listenError ? m_stdout.listenError : m_stderr.listenError) {
            fail(QStringLiteral("内核监听失败: ") + *error, true);
            co_return false;
        }
        setState(MihomoState::running);
        co_return true;
    }
    // The child may have exited or been stopped during the last pause; that outcome stands and is
    // not replaced by a timeout.
    if (m_state != MihomoState::starting || m_process != process)
        co_return false;
    const QString why = reason();
    QString summary = QStringLiteral("\n[probe=") + m_controller->lastProbeError().value_or(QStringLiteral("none"));
    // The pipe's error is added only when the controller has a pipe path; without an adapter or an
    // error it reads "none".
    if (m_controller->pipePath()) {
        const auto* adapter = m_controller->fallbackAdapter();
        summary += QStringLiteral(" pipe=")
            + (adapter ? adapter->lastPipeError().value_or(QStringLiteral("none")) : QStringLiteral("none"));
    }
    fail(QStringLiteral("内核 ") + QString::number(deadlineMs / 1000) + QStringLiteral("s 内控制面未就绪")
             + (why.isEmpty() ? QStringLiteral("(内核无任何输出)") : why) + summary + QStringLiteral("]"),
         true);
    co_return false;
}

void DesktopMihomoProcess::fail(QString error, bool kill)
{
    m_lastError = std::move(error);
    // Taken before the kill, so the diagnostics show whether the core was still alive when the
    // launch failed.
    snapshot();
    if (kill && m_process) {
        QProcess* process = m_process;
        // The child is let go and disconnected before the kill; otherwise its exit would reach
        // onExit() and replace this error with a message about the exit code.
        m_process = nullptr;
        process->disconnect(this);
        process->kill();
        process->waitForFinished(3000);
        process->deleteLater();
    }
    // Comes last, so listeners find the error and the diagnostics already in place.
    setState(MihomoState::crashed);
}

void DesktopMihomoProcess::feed(QProcess* process, OutputTail& tail, const QByteArray& chunk, const QString& stream)
{
    if (process != m_process || chunk.isEmpty())
        return;
    tail.bytes += chunk.size();
    // Set by the first chunk that holds bytes, even if it does not complete a line.
    if (!tail.firstOutputMs)
        tail.firstOutputMs = m_sinceSpawn.elapsed();
    tail.splitter.feed(chunk, [&](const QByteArray& raw) {
        takeLine(tail, QString::fromUtf8(raw), stream);
        return true;
    });
}

void DesktopMihomoProcess::flushPartial(OutputTail& tail, const QString& stream)
{
    // A last line without a newline is still in the splitter and may be the one that names the
    // failure. Call this only after the pipe has been read to its end.
    tail.splitter.finish([&](const QByteArray& raw) { takeLine(tail, QString::fromUtf8(raw), stream); });
    tail.done = true;
}

void DesktopMihomoProcess::takeLine(OutputTail& tail, const QString& line, const QString& stream)
{
    ++tail.lineCount;
    // Another program holding the mixed port does not end the launch: the
    // controller still serves the nodes, and a connect asks the core for the
    // port before anything is pointed at it.
    if (!tail.listenError && !mixedPortBindErrorIn(line))
        tail.listenError = controllerListenError(line);
    tail.lines.append(line);
    // Only the newest lines stay: after 45 lines the list holds 6 to 45, while lineCount still
    // says 45.
    while (tail.lines.size() > kTailLines)
        tail.lines.removeFirst();
    // Standard output is chatty once the core runs; only the start is kept.
    if (stream == QLatin1String("stderr") || m_state == MihomoState::starting)
        forward(stream, line);
}

void DesktopMihomoProcess::forward(const QString& stream, const QString& line)
{
    const CoreOutputSink& sink = coreOutputSink();
    if (!sink || line.trimmed().isEmpty())
        return;
    ++m_forwarded;
    try {
        if (m_forwarded <= kForwardLimit)
            sink(stream, line);
        else if (m_forwarded == kForwardLimit + 1)
            sink(stream, QStringLiteral("…(内核输出超过 300 行,后续不再落盘)"));
    } catch (...) {
        // The sink is the core's log: a line it fails to take has nowhere else to go.
    }
}

void DesktopMihomoProcess::onExit(QProcess* process, int exitCode)
{
    // The exit of a child that was already given up must not change the state of the current run.
    if (process != m_process)
        return;
    m_exited = true;
    // After a crash the exit code has no meaning, so -1 stands for it.
    m_exitCode = process->exitStatus() == QProcess::CrashExit ? -1 : exitCode;
    // The rest of the output is already in the pipe: read it before judging.
    feed(process, m_stdout, process->readAllStandardOutput(), QStringLiteral("stdout"));
    feed(process, m_stderr, process->readAllStandardError(), QStringLiteral("stderr"));
    // Only when both pipes are drained can the remains in the splitters be taken as complete last
    // lines.
    flushPartial(m_stdout, QStringLiteral("stdout"));
    flushPartial(m_stderr, QStringLiteral("stderr"));
    // While stopping, the exit is expected and stop() sets the final state; only an exit during
    // start or run is a crash.
    if (m_state != MihomoState::starting && m_state != MihomoState::running)
        return;
    m_lastError = QStringLiteral("内核异常退出(code=") + QString::number(*m_exitCode) + QStringLiteral(")") + reason();
    snapshot();
    setState(MihomoState::crashed);
}

QString DesktopMihomoProcess::reason() const
{
    QStringList lines;
    // Standard output comes before standard error, so the lines are not in order of time. Together
    // they are at most 80.
    for (const QString& line : m_stdout.lines + m_stderr.lines) {
        if (!line.trimmed().isEmpty())
            lines.append(line);
    }
    // The leading newline lets the text be appended directly to a message; with no output the
    // result is empty, which start() uses to choose its wording.
    return lines.isEmpty() ? QString() : QStringLiteral("\n") + lines.join(QLatin1Char('\n'));
}

void DesktopMihomoProcess::snapshot()
{
    CoreStartDiagnostics diagnostics;
    // Present only once the child has ended; toTags() writes "alive" in its place otherwise.
    diagnostics.exitCode = m_exited ? m_exitCode : std::nullopt;
    diagnostics.alive = !m_exited;
    diagnostics.msElapsed = m_sinceSpawn.isValid() ? m_sinceSpawn.elapsed() : 0;
    // The time of standard output is preferred even if standard error spoke earlier: 120 ms and 40
    // ms give 120.
    diagnostics.msToFirstOutput = m_stdout.firstOutputMs ? m_stdout.firstOutputMs : m_stderr.firstOutputMs;
    diagnostics.stdoutBytes = m_stdout.bytes;
    diagnostics.stderrBytes = m_stderr.bytes;
    diagnostics.stdoutLines = m_stdout.lineCount;
    diagnostics.probeAttempts = m_probes;
    diagnostics.lastProbeError = m_controller ? m_controller->lastProbeError() : std::nullopt;
    m_diagnostics = diagnostics;
}

QCoro::Task<> DesktopMihomoProcess::stop()
{
    auto keep = shared_from_this();
    // The process may be deleted while this is suspended, so the pointer is tested again after
    // each wait.
    QPointer<QProcess> process = m_process;
    if (!process) {
        // A start still in its test run ends there instead of spawning.
        if (m_state == MihomoState::starting) {
            // Set before the kill, so that start(), once resumed, no longer finds starting and
            // returns false.
            setState(MihomoState::stopped);
            if (m_testRun)
                m_testRun->kill();
        }
        co_return;
    }
    // Set before terminate(), so onExit() takes the exit as wanted and reports no crash.
    setState(MihomoState::stopping);
    if (process->state() != QProcess::NotRunning) {
        // The core gets 5 s to end by itself; if it is still running then, it is killed and given
        // another 3 s.
        process->terminate();
        const auto ended = co_await carryFlow(qCoro(process.data(), &QProcess::finished, std::chrono::seconds(5)));
        if (!ended && process && process->state() != QProcess::NotRunning) {
            process->kill();
            co_await carryFlow(qCoro(process.data(), &QProcess::finished, std::chrono::seconds(3)));
        }
    }
    if (process) {
        // Cleared only if it still points to this child; another one put there during the wait is
        // left alone.
        if (m_process == process)
            m_process = nullptr;
        process->disconnect(this);
        process->deleteLater();
    }
    setState(MihomoState::stopped);
}

DesktopCoreLauncher::DesktopCoreLauncher(QString corePath, QString homeDir,
                                         std::shared_ptr<MihomoController> controller,
                                         std::shared_ptr<DesktopMihomoProcess> process)
    : m_corePath(std::move(corePath))
    , m_homeDir(std::move(homeDir))
    , m_controller(std::move(controller))
    , m_process(std::move(process))
{
    // One signal is tied to the other, so each state change of the process appears as the
    // launcher's own.
    connect(m_process.get(), &DesktopMihomoProcess::stateChanged, this, &CoreLauncher::stateChanged);
}

CoreDiagnosticTags DesktopCoreLauncher::diagnosticTags() const
{
    // Filled only by fail() and onExit(), so after a refused configuration or a failed spawn there
    // are no tags.
    const auto& diagnostics = m_process->diagnostics();
    return diagnostics ? diagnostics->toTags() : CoreDiagnosticTags {};
}

QCoro::Task<bool> DesktopCoreLauncher::start(QString configPath)
{
    // Keeps the launcher alive until the process has answered, even if its owner lets go
    // meanwhile; it must be held by a shared pointer.
    auto keep = shared_from_this();
    co_return co_await m_process->start(m_corePath, configPath, m_controller, m_homeDir);
}

QCoro::Task<> DesktopCoreLauncher::stop()
{
    auto keep = shared_from_this();
    co_await m_process->stop();
}

} // namespace kestivo
