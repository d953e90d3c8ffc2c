// Start-up cost of the real program, measured from outside as /usr/bin/time
// would, in the state a returning user starts it in: signed in, a
// subscription of 5,000 nodes imported as the current profile, and the
// connection turned on at start. The stand-in panel serves the account and
// the subscription on a free loopback port, the stand-in core runs as the
// client's core with its mixed port on another free port.
//
// A first run imports the subscription and ends; the measured runs start
// over that home, on the offscreen platform and on a real X server (Xvfb,
// when installed): wall time from spawn to the first drawn frame (the boot
// log's "main:first-frame-rasterized"), resident, anonymous and peak memory
// once the profile is applied and the system proxy points at the core, and
// CPU used and frames drawn while idle and connected. Each platform's figures
// stand beside its floor (startup_floor, built beside the bench): a bare
// window for memory, the same window with a clock and a sliding banner for
// idle CPU and frames, and on X the bare window with shared GL contexts. A
// last line gives the program in a fresh home (no profile, not connected).
//
//   startup_bench [idle-seconds] [offscreen|xvfb]   (default 60, both)
//
// Goals: first frame under 400 ms; offscreen at most 2.0x the floor's
// resident memory and 35 MB anonymous, on X at most 2.2x; idle CPU at most
// the banner floor's, and offscreen no idle frame that paints nothing (the
// software renderer writes an empty region for it). Exit code 1 when a goal
// is missed or the program does not start.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <optional>

#include <unistd.h>

namespace {

constexpr int kNodes = 5000;

std::optional<QByteArray> readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

/// A field of /proc/<pid>/status in KiB ("VmRSS", "RssAnon", "VmHWM").
std::optional<long> statusKiB(qint64 pid, const QByteArray& field)
{
    const auto status = readFile(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status)
        return std::nullopt;
    for (const QByteArray& line : status->split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLong();
    }
    return std::nullopt;
}

/// User plus system CPU time in clock ticks from /proc/<pid>/stat.
std::optional<long long> cpuTicks(qint64 pid)
{
    const auto stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat)
        return std::nullopt;
    // Fields after the command name, which ends with the last ")".
    const QList<QByteArray> fields = stat->mid(stat->lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return std::nullopt;
    return fields.at(11).toLongLong() + fields.at(12).toLongLong();
}

/// Resident KiB per mapped file (by name; "[anon]" for anonymous memory,
/// "[heap]", "[stack]"), largest first, from /proc/<pid>/smaps.
QList<std::pair<QByteArray, long>> residentByMapping(qint64 pid)
{
    const auto smaps = readFile(QStringLiteral("/proc/%1/smaps").arg(pid));
    QHash<QByteArray, long> sums;
    QByteArray current;
    for (const QByteArray& line : smaps.value_or(QByteArray()).split('\n')) {
        if (line.startsWith("Rss:")) {
            sums[current] += line.mid(4).trimmed().split(' ').value(0).toLong();
            continue;
        }
        // A mapping's header: "start-end perms offset dev inode [path]".
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() >= 5 && parts.at(0).contains('-') && !parts.at(0).endsWith(':')) {
            const QByteArray path = parts.size() >= 6 ? parts.at(5) : QByteArray("[anon]");
            current = path.startsWith('/') ? path.mid(path.lastIndexOf('/') + 1) : path;
        }
    }
    QList<std::pair<QByteArray, long>> list;
    for (auto it = sums.cbegin(); it != sums.cend(); ++it)
        list.append({ it.key(), it.value() });
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return list;
}

bool waitFor(const std::function<bool()>& condition, const QProcess& process, int limitMs, int stepMs = 2)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < limitMs) {
        if (condition())
            return true;
        if (process.state() == QProcess::NotRunning)
            return false;
        QThread::msleep(static_cast<unsigned long>(stepMs));
    }
    return false;
}

bool fileContains(const QString& path, const QByteArray& text)
{
    return readFile(path).value_or(QByteArray()).contains(text);
}

int freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

struct Answer {
    int status = 0;
    QByteArray body;
};

Answer request(const QUrl& url, const QByteArray& post = {}, const QByteArray& authorization = {},
               const QNetworkProxy& proxy = QNetworkProxy(QNetworkProxy::NoProxy))
{
    QNetworkAccessManager manager;
    manager.setProxy(proxy);
    QNetworkRequest req(url);
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    req.setTransferTimeout(15000);
    if (!authorization.isEmpty())
        req.setRawHeader("Authorization", authorization);
    QNetworkReply* reply = post.isNull() ? manager.get(req) : manager.post(req, post);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    Answer answer { reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll() };
    delete reply;
    return answer;
}

QJsonObject dataOf(const Answer& answer)
{
    return QJsonDocument::fromJson(answer.body).object().value(QStringLiteral("data")).toObject();
}

/// A subscription shaped as providers send them: nodes of the common kinds
/// under regional names, a group per region, a latency-picked group and the
/// selector the rules point at.
QByteArray subscriptionOf(int nodes)
{
    static const char* const regions[] = { "🇭🇰 香港", "🇯🇵 日本", "🇺🇸 美国", "🇸🇬 新加坡", "🇹🇼 台湾" };
    constexpr int regionCount = int(std::size(regions));
    QByteArray text = "proxies:\n";
    QList<QByteArray> names;
    QList<QByteArray> byRegion[regionCount];
    for (int i = 0; i < nodes; ++i) {
        const int region = i % regionCount;
        const QByteArray name = QByteArray(regions[region]) + ' ' + QByteArray::number(i + 1).rightJustified(4, '0');
        const QByteArray port = QByteArray::number(20000 + i);
        names.append(name);
        byRegion[region].append(name);
        switch (i % 3) {
        case 0:
            text += "  - {name: \"" + name + "\", type: ss, server: 127.0.0.1, port: " + port
                + ", cipher: aes-128-gcm, password: node-secret-" + QByteArray::number(i) + ", udp: true}\n";
            break;
        case 1:
            text += "  - {name: \"" + name + "\", type: vmess, server: 127.0.0.1, port: " + port
                + ", uuid: 6b1c0a4e-0000-4000-8000-" + QByteArray::number(100000000000LL + i)
                + ", alterId: 0, cipher: auto, tls: true, servername: node" + QByteArray::number(i)
                + ".example, network: ws, ws-opts: {path: /ws, headers: {Host: node" + QByteArray::number(i)
                + ".example}}}\n";
            break;
        default:
            text += "  - {name: \"" + name + "\", type: trojan, server: 127.0.0.1, port: " + port
                + ", password: node-secret-" + QByteArray::number(i) + ", sni: node" + QByteArray::number(i)
                + ".example, skip-cert-verify: false}\n";
        }
    }
    auto list = [](const QList<QByteArray>& members) {
        QByteArray joined;
        for (const QByteArray& member : members)
            joined += (joined.isEmpty() ? "\"" : ", \"") + member + "\"";
        return joined;
    };
    text += "proxy-groups:\n";
    QList<QByteArray> top { "自动选择" };
    for (int r = 0; r < regionCount; ++r)
        top.append(regions[r]);
    text += "  - {name: \"节点选择\", type: select, proxies: [" + list(top + names) + "]}\n";
    text += "  - {name: \"自动选择\", type: url-test, interval: 300, proxies: [" + list(names) + "]}\n";
    for (int r = 0; r < regionCount; ++r)
        text += "  - {name: \"" + QByteArray(regions[r]) + "\", type: select, proxies: [" + list(byRegion[r]) + "]}\n";
    text += "rules:\n  - DOMAIN-SUFFIX,local,DIRECT\n  - IP-CIDR,127.0.0.0/8,DIRECT,no-resolve\n"
            "  - MATCH,节点选择\n";
    return text;
}

/// HOME, XDG folders, TMPDIR and the runtime folder of one user, under a
/// temporary folder, and the environment that points the program at them.
class PrivateHome {
public:
    PrivateHome()
    {
        for (const char* sub : { "home", "tmp", "run", "bin" })
            QDir(m_root.path()).mkpath(QString::fromLatin1(sub));
        QFile::setPermissions(path("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert("HOME", path("home"));
        m_environment.insert("XDG_CONFIG_HOME", path("home/.config"));
        m_environment.insert("XDG_DATA_HOME", path("home/.local/share"));
        m_environment.insert("XDG_RUNTIME_DIR", path("run"));
        m_environment.insert("TMPDIR", path("tmp"));
        m_environment.insert("GSETTINGS_BACKEND", "keyfile");
        m_environment.insert("QT_QPA_PLATFORM", "offscreen");
        m_environment.remove("DISPLAY");
        m_environment.remove("DBUS_SESSION_BUS_ADDRESS");
    }

    QString path(const QString& relative) const { return m_root.filePath(relative); }
    QString dataPath(const QString& relative) const { return path("home/.local/share/Kestivo/Kestivo/" + relative); }
    QProcessEnvironment& environment() { return m_environment; }

private:
    QTemporaryDir m_root;
    QProcessEnvironment m_environment;
};

/// The stand-in panel on a free port, with the demo's build values written
/// for it and the demo account signed in, its subscription set to `body`.
class StandInPanel {
public:
    ~StandInPanel()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    bool start(PrivateHome& home, const QByteArray& body)
    {
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(QCoreApplication::applicationDirPath() + "/zuvi-sim-panel", { "--port", "0" });
        const QRegularExpression portLine(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
        QByteArray seen;
        waitFor(
            [&] {
                m_process.waitForReadyRead(20);
                seen += m_process.readAllStandardOutput();
                return portLine.match(QString::fromUtf8(seen)).hasMatch();
            },
            m_process, 20000);
        m_port = portLine.match(QString::fromUtf8(seen)).captured(1).toInt();
        if (m_port <= 0)
            return fail("the stand-in panel did not start");

        QProcess values;
        const QString valuesFile = home.path("build-values.json");
        values.start(QStringLiteral(KESTIVO_SOURCE_DIR "/scripts/demo-build-values"),
                     { QStringLiteral(KESTIVO_SOURCE_DIR "/config/build-values.example.json"), valuesFile,
                       QString::number(m_port) });
        if (!values.waitForFinished(30000) || values.exitCode() != 0)
            return fail("the demo build values were not written");
        home.environment().insert("KESTIVO_BUILD_VALUES", valuesFile);

        const Answer login = request(url("/api/v1/passport/auth/login"),
                                     R"({"email": "demo@kestivo.test", "password": "demo-pass-1"})");
        m_token = dataOf(login).value(QStringLiteral("auth_data")).toString();
        const QString address
            = dataOf(request(url("/api/v1/user/getSubscribe"), {}, m_token.toUtf8())).value("subscribe_url").toString();
        const QString feed = QUrlQuery(QUrl(address)).queryItemValue(QStringLiteral("token"));
        if (m_token.isEmpty() || feed.isEmpty())
            return fail("the demo account did not sign in");
        const QJsonObject setting { { "token", feed }, { "body", QString::fromUtf8(body) } };
        if (request(url("/_sim/subscription"), QJsonDocument(setting).toJson()).status != 200)
            return fail("the subscription was not set");
        return true;
    }

    QUrl url(const QString& path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path)); }
    const QString& token() const { return m_token; }

    /// The ids of every notice the panel serves, as the client stores them.
    QJsonArray noticeIds() const
    {
        QJsonArray ids;
        for (int page = 1; page < 100; ++page) {
            const Answer answer
                = request(url(QStringLiteral("/api/v1/user/notice/fetch?current=%1").arg(page)), {}, m_token.toUtf8());
            const QJsonObject reply = QJsonDocument::fromJson(answer.body).object();
            for (const QJsonValue& notice : reply.value(QStringLiteral("data")).toArray())
                ids.append(QString::number(notice.toObject().value(QStringLiteral("id")).toInteger()));
            if (reply.value(QStringLiteral("data")).toArray().isEmpty()
                || ids.size() >= reply.value(QStringLiteral("total")).toInt())
                break;
        }
        return ids;
    }

private:
    static bool fail(const char* what)
    {
        std::fprintf(stderr, "startup_bench: %s\n", what);
        return false;
    }

    QProcess m_process;
    int m_port = 0;
    QString m_token;
};

/// One start of the program; ended with SIGTERM when it goes.
class ProgramRun {
public:
    explicit ProgramRun(PrivateHome& home)
        : m_home(home)
    { }
    ProgramRun(PrivateHome& home, QString program, QStringList arguments)
        : m_home(home)
        , m_program(std::move(program))
        , m_arguments(std::move(arguments))
    { }
    ~ProgramRun() { end(); }

    /// Starts the program and waits for its application view; answers the
    /// milliseconds from spawn to the first drawn frame, none on failure.
    std::optional<qint64> start()
    {
        m_process.setProcessEnvironment(m_home.environment());
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_stderrPath = m_home.path(QStringLiteral("tmp/stderr-%1.txt").arg(++s_runs));
        m_process.setStandardErrorFile(m_stderrPath);
        QElapsedTimer spawn;
        spawn.start();
        m_process.start(QCoreApplication::applicationDirPath() + QLatin1Char('/') + m_program, m_arguments);
        if (!m_process.waitForStarted(10000))
            return std::nullopt;
        if (m_program != QLatin1String("zuvi")) {
            // A floor has no boot log: its first frame is its first line of
            // the render loop's timing.
            if (!waitFor([&] { return framesDrawn() > 0; }, m_process, 30000))
                return std::nullopt;
            return spawn.elapsed();
        }
        const QString log = m_home.path(QStringLiteral("tmp/zuvi-boot-diagnostics-%1.log").arg(m_process.processId()));
        if (!waitFor([&] { return fileContains(log, "main:first-frame-rasterized"); }, m_process, 30000))
            return std::nullopt;
        const qint64 firstFrame = spawn.elapsed();
        if (!waitFor([&] { return fileContains(log, "boot:ready-switch-to-app"); }, m_process, 30000))
            return std::nullopt;
        return firstFrame;
    }

    bool waitUntil(const std::function<bool()>& condition, int limitMs)
    {
        return waitFor(condition, m_process, limitMs, 100);
    }

    qint64 pid() const { return m_process.processId(); }

    /// The last lines the program wrote to stderr, but the render loop's.
    QByteArray stderrTail(int count) const
    {
        QList<QByteArray> lines = readFile(m_stderrPath).value_or(QByteArray()).split('\n');
        lines.removeIf([](const QByteArray& line) { return line.startsWith("qt.scenegraph"); });
        return lines.mid(std::max<qsizetype>(0, lines.size() - count)).join('\n');
    }

    /// Frames the render loop reported so far (its timing lines on stderr).
    long framesDrawn() const
    {
        const QByteArray text = readFile(m_stderrPath).value_or(QByteArray());
        return long(text.count("rendered with") + text.count("frame rendered"));
    }

    /// Frames the software renderer drew with nothing to paint: its region
    /// line is empty. Only the software renderer (offscreen) says so; on X
    /// the count stays 0.
    long emptyFramesDrawn() const
    {
        return long(readFile(m_stderrPath).value_or(QByteArray()).count("render QRegion(null)"));
    }

    void end()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_process.processId()), SIGTERM);
        if (!m_process.waitForFinished(30000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

private:
    PrivateHome& m_home;
    QString m_program = QStringLiteral("zuvi");
    QStringList m_arguments;
    QString m_stderrPath;
    QProcess m_process;
    static inline int s_runs = 0;
};

struct Figures {
    qint64 firstFrameMs = -1;
    long residentKiB = -1;
    long anonymousKiB = -1;
    long peakKiB = -1;
    double idlePercent = -1.0;
    double framesPerSecond = -1.0;
    long emptyFrames = -1;
    QList<std::pair<QByteArray, long>> mappings;
};

void takeMemory(Figures& figures, qint64 pid)
{
    figures.residentKiB = statusKiB(pid, "VmRSS").value_or(-1);
    figures.anonymousKiB = statusKiB(pid, "RssAnon").value_or(-1);
    figures.peakKiB = statusKiB(pid, "VmHWM").value_or(-1);
    figures.mappings = residentByMapping(pid);
}

/// CPU and frames of the runs over the same idle stretch.
void takeIdle(const QList<std::pair<ProgramRun*, Figures*>>& runs, int seconds)
{
    const double ticksPerSecond = double(::sysconf(_SC_CLK_TCK));
    QList<std::optional<long long>> ticks;
    QList<long> frames;
    QList<long> empty;
    for (const auto& [run, figures] : runs) {
        ticks.append(cpuTicks(run->pid()));
        frames.append(run->framesDrawn());
        empty.append(run->emptyFramesDrawn());
    }
    QThread::sleep(static_cast<unsigned long>(seconds));
    for (qsizetype i = 0; i < runs.size(); ++i) {
        const auto& [run, figures] = runs.at(i);
        const auto after = cpuTicks(run->pid());
        if (ticks.at(i) && after)
            figures->idlePercent = 100.0 * double(*after - *ticks.at(i)) / ticksPerSecond / double(seconds);
        figures->framesPerSecond = double(run->framesDrawn() - frames.at(i)) / double(seconds);
        figures->emptyFrames = run->emptyFramesDrawn() - empty.at(i);
    }
}

double ratio(double value, double floor)
{
    return floor > 0 ? value / floor : 0.0;
}

double megabytes(long kib)
{
    return double(kib) / 1024.0;
}

void printMappings(const Figures& figures)
{
    std::printf("  largest resident parts:");
    for (const auto& [name, kib] : figures.mappings.mid(0, 8))
        std::printf(" %s %.1f MB,", name.constData(), megabytes(kib));
    std::printf("\n");
}

/// The state a returning user starts in: signed in, the subscription
/// imported as the current profile, the connection turned on at start, and
/// the core's mixed port on `mixedPort`.
bool prepareReturningUser(PrivateHome& home, const StandInPanel& panel, int mixedPort)
{
    if (!QFile::copy(QCoreApplication::applicationDirPath() + "/ZuviCore", home.path("bin/ZuviCore"))) {
        std::fprintf(stderr, "startup_bench: no stand-in core beside the bench\n");
        return false;
    }
    home.environment().insert("KESTIVO_CORE_PATH", home.path("bin/ZuviCore"));
    const QJsonObject appSetting { { "disclaimerAccepted", true },
                                   { "autoRun", true },
                                   // Delay tests stay on loopback.
                                   { "testUrl", panel.url("/health").toString() } };
    const QJsonObject config { { "patchClashConfig", QJsonObject { { "mixed-port", mixedPort } } },
                               { "appSetting", appSetting } };
    // The sign-in as an earlier run of the client leaves it. That run also
    // showed the panel's notices in their start-up pop-up, which the user
    // closed for good: the idle home is measured as it is used, its banner
    // sliding through the notices with no dialog over it.
    const QJsonObject preferences { { "xboard_token", panel.token() },
                                    { "xboard_popup_dismissed_notice_ids", panel.noticeIds() },
                                    { "config", QString::fromUtf8(QJsonDocument(config).toJson()) } };
    if (!writeFile(home.dataPath("shared_preferences.json"), QJsonDocument(preferences).toJson()))
        return false;

    // The first run downloads and imports the subscription.
    ProgramRun first(home);
    if (!first.start()) {
        std::fprintf(stderr, "startup_bench: the importing run did not start\n");
        return false;
    }
    const QString appLog = home.dataPath("zuvi-logs/zuvi.log");
    if (!first.waitUntil([&] { return fileContains(appLog, "导入完成"); }, 120000)) {
        std::fprintf(stderr, "startup_bench: the subscription was not imported\n");
        return false;
    }
    first.end();
    return true;
}

/// Whether the desktop's proxy points at the core and traffic flows through it.
bool connected(const PrivateHome& home, const StandInPanel& panel, int mixedPort)
{
    const QByteArray keyfile = readFile(home.path("home/.config/glib-2.0/settings/keyfile")).value_or(QByteArray());
    if (!keyfile.contains("mode='manual'") || !keyfile.contains("port=" + QByteArray::number(mixedPort)))
        return false;
    const QNetworkProxy viaCore(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), quint16(mixedPort));
    return request(panel.url("/health"), {}, {}, viaCore).status == 200;
}

/// An X server of its own (Xvfb) on a free display, for the runs on a real
/// windowing system; none when Xvfb is not installed.
class XServer {
public:
    ~XServer()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    std::optional<QString> start()
    {
        for (int display = 90; display < 190; ++display) {
            const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(display);
            if (QFile::exists(socket) || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(display)))
                continue;
            m_process.setStandardOutputFile(QProcess::nullDevice());
            m_process.setStandardErrorFile(QProcess::nullDevice());
            m_process.start(QStringLiteral("Xvfb"),
                            { QStringLiteral(":%1").arg(display), "-screen", "0", "1280x800x24", "-nolisten", "tcp" });
            if (!m_process.waitForStarted(5000))
                return std::nullopt;
            if (waitFor([&] { return QFile::exists(socket); }, m_process, 10000))
                return QStringLiteral(":%1").arg(display);
            m_process.kill();
            m_process.waitForFinished(5000);
        }
        return std::nullopt;
    }

private:
    QProcess m_process;
};

struct PlatformFigures {
    const char* name = "";
    Figures program;
    Figures floor;
    Figures banner;
    std::optional<Figures> sharedGl;
};

/// The floor's memory once its window settled.
std::optional<Figures> floorMemory(PrivateHome& home, const QStringList& arguments)
{
    ProgramRun floor(home, QStringLiteral("startup_floor"), arguments);
    Figures figures;
    const auto firstFrame = floor.start();
    if (!firstFrame)
        return std::nullopt;
    figures.firstFrameMs = *firstFrame;
    QThread::sleep(5);
    takeMemory(figures, floor.pid());
    return figures;
}

/// The program connected and its floors on one platform.
std::optional<PlatformFigures> measure(const char* name, PrivateHome& home, const StandInPanel& panel, int mixedPort,
                                       int idleSeconds, bool withSharedGl)
{
    PlatformFigures figures;
    figures.name = name;
    const auto floor = floorMemory(home, {});
    if (!floor) {
        std::fprintf(stderr, "startup_bench: the floor window did not start (%s)\n", name);
        return std::nullopt;
    }
    figures.floor = *floor;
    if (withSharedGl)
        figures.sharedGl = floorMemory(home, { QStringLiteral("--share-gl") });

    ProgramRun run(home);
    const auto firstFrame = run.start();
    if (!firstFrame) {
        std::fprintf(stderr, "startup_bench: no first frame or no application view (%s)\n", name);
        return std::nullopt;
    }
    figures.program.firstFrameMs = *firstFrame;
    if (!run.waitUntil([&] { return connected(home, panel, mixedPort); }, 60000)) {
        const QByteArray log = readFile(home.dataPath("zuvi-logs/zuvi.log")).value_or(QByteArray()).right(3000);
        std::fprintf(stderr, "startup_bench: the program did not connect (%s)\n%s\n%s\n", name,
                     run.stderrTail(20).constData(), log.constData());
        return std::nullopt;
    }
    // What follows a connect (the exit check, the first traffic ticks)
    // settles before memory is read.
    QThread::sleep(5);
    takeMemory(figures.program, run.pid());
    ProgramRun banner(home, QStringLiteral("startup_floor"), { QStringLiteral("--banner") });
    if (!banner.start()) {
        std::fprintf(stderr, "startup_bench: the banner floor did not start (%s)\n", name);
        return std::nullopt;
    }
    QThread::sleep(2);
    takeIdle({ { &run, &figures.program }, { &banner, &figures.banner } }, idleSeconds);
    return figures;
}

bool report(const PlatformFigures& f, double residentGoal, int idleSeconds, bool strict)
{
    const double resident = ratio(f.program.residentKiB, f.floor.residentKiB);
    const bool residentOk = resident > 0 && resident <= residentGoal;
    const bool anonymousOk = !strict || (f.program.anonymousKiB >= 0 && f.program.anonymousKiB <= 35 * 1024);
    bool idleOk = !strict || (f.program.idlePercent >= 0 && f.program.idlePercent <= f.banner.idlePercent);
    std::printf("%s, %d-node profile applied, connected: first frame %lld ms (floor %lld ms)\n", f.name, kNodes,
                static_cast<long long>(f.program.firstFrameMs), static_cast<long long>(f.floor.firstFrameMs));
    std::printf("  resident %.1f MB = %.2fx the floor's %.1f MB (goal <= %.1fx) %s\n", megabytes(f.program.residentKiB),
                resident, megabytes(f.floor.residentKiB), residentGoal, residentOk ? "ok" : "MISSED");
    std::printf("  anonymous %.1f MB = %.2fx the floor's %.1f MB%s\n", megabytes(f.program.anonymousKiB),
                ratio(f.program.anonymousKiB, f.floor.anonymousKiB), megabytes(f.floor.anonymousKiB),
                strict ? (anonymousOk ? " (goal <= 35 MB) ok" : " (goal <= 35 MB) MISSED") : "");
    std::printf("  peak %.1f MB = %.2fx the floor's %.1f MB\n", megabytes(f.program.peakKiB),
                ratio(f.program.peakKiB, f.floor.peakKiB), megabytes(f.floor.peakKiB));
    printMappings(f.program);
    std::printf("  idle %d s: CPU %.2f %% of one core = %.2fx the banner floor's %.2f %%%s\n", idleSeconds,
                f.program.idlePercent, ratio(f.program.idlePercent, f.banner.idlePercent), f.banner.idlePercent,
                strict ? (idleOk ? " (goal <= 1x) ok" : " (goal <= 1x) MISSED") : "");
    std::printf("  idle %d s: %.2f frames/s = %.2fx the banner floor's %.2f frames/s\n", idleSeconds,
                f.program.framesPerSecond, ratio(f.program.framesPerSecond, f.banner.framesPerSecond),
                f.banner.framesPerSecond);
    if (strict) {
        const bool emptyOk = f.program.emptyFrames == 0;
        std::printf("  idle %d s: %ld frames with an empty dirty region (the banner floor's %ld) (goal 0) %s\n",
                    idleSeconds, f.program.emptyFrames, f.banner.emptyFrames, emptyOk ? "ok" : "MISSED");
        idleOk = idleOk && emptyOk;
    }
    if (f.sharedGl) {
        std::printf("  the bare floor with shared GL contexts: resident %.1f MB = %.2fx the floor, anonymous %.1f MB\n",
                    megabytes(f.sharedGl->residentKiB), ratio(f.sharedGl->residentKiB, f.floor.residentKiB),
                    megabytes(f.sharedGl->anonymousKiB));
    }
    return residentOk && anonymousOk && idleOk;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int idleSeconds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 60;
    // One platform alone, for a quicker look at its figures.
    const QByteArray only = argc > 2 ? QByteArray(argv[2]) : QByteArray();

    // A returning user with a 5,000-node profile, connected.
    PrivateHome home;
    StandInPanel panel;
    const int mixedPort = freePort();
    if (mixedPort <= 0 || !panel.start(home, subscriptionOf(kNodes)) || !prepareReturningUser(home, panel, mixedPort))
        return 1;
    // Each frame the render loop draws is a line of its timing on stderr; the
    // software renderer also writes the region it paints.
    home.environment().insert("QT_LOGGING_RULES",
                              "qt.scenegraph.time.renderloop.debug=true;"
                              "qt.scenegraph.softwarecontext.renderer.debug=true");

    bool ok = true;
    if (only.isEmpty() || only == "offscreen") {
        const auto offscreen = measure("offscreen", home, panel, mixedPort, idleSeconds, false);
        if (!offscreen)
            return 1;
        ok = report(*offscreen, 2.0, idleSeconds, true);
        const bool frameOk = offscreen->program.firstFrameMs < 400;
        std::printf("  cold start to first frame: goal < 400 ms %s\n", frameOk ? "ok" : "MISSED");
        ok = ok && frameOk;
    }
    if (only == "offscreen")
        return ok ? 0 : 1;

    XServer x;
    if (const auto display = x.start()) {
        home.environment().insert("QT_QPA_PLATFORM", "xcb");
        home.environment().insert("DISPLAY", *display);
        // With a display, the D-Bus library would start a session bus of its
        // own, whose keyring never answers: a bus that is not there fails at
        // once, as without a display.
        home.environment().insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.path("run/no-bus"));
        const auto onX = measure("Xvfb", home, panel, mixedPort, idleSeconds, true);
        ok = onX && report(*onX, 2.2, idleSeconds, false) && ok;
        home.environment().insert("QT_QPA_PLATFORM", "offscreen");
        home.environment().remove("DISPLAY");
        home.environment().remove("DBUS_SESSION_BUS_ADDRESS");
    } else {
        std::printf("Xvfb: not installed or no free display, skipped\n");
    }
    if (only == "xvfb")
        return ok ? 0 : 1;

    // A fresh home: no build values, no profile, not connected.
    Figures fresh;
    {
        PrivateHome empty;
        ProgramRun run(empty);
        const auto firstFrame = run.start();
        if (firstFrame) {
            fresh.firstFrameMs = *firstFrame;
            // The controller starts after the application view's first frame;
            // what it frees is given back once that settles.
            QThread::sleep(5);
            takeMemory(fresh, run.pid());
        }
    }
    std::printf("fresh home, no profile, not connected: first frame %lld ms, resident %.1f MB, anonymous %.1f MB, "
                "peak %.1f MB\n",
                static_cast<long long>(fresh.firstFrameMs), megabytes(fresh.residentKiB), megabytes(fresh.anonymousKiB),
                megabytes(fresh.peakKiB));
    printMappings(fresh);
    return ok ? 0 : 1;
}
