#include "controller_fixture.h"

#include "account/config/remote_board_config.h"
#include "common/build_values.h"
#include "common/security/data_protection.h"
#include "common/security/encrypted_profile_io.h"
#include "common/security/profile_key.h"
#include "common/storage/app_home.h"
#include "common/storage/key_value_store.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/app_state_notifier.h"
#include "support/async_test.h"
#include "support/loopback_port.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpServerResponse>

namespace kestivo::test {

QList<pid_t> processesOf(const QString& executable)
{
    QList<pid_t> out;
    // The kernel's exe link holds the resolved path, so the executable is resolved too; a path
    // through a symlink would otherwise never match. The file must exist, as the canonical path of
    // a missing file is empty.
    const QString target = QFileInfo(executable).canonicalFilePath();
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const int pid = entry.toInt(&number);
        // `/proc` also has directories such as `sys` and `net`; only names that parse as a number
        // are processes.
        if (number && QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() == target)
            out.append(pid_t(pid));
    }
    return out;
}

QCoro::Task<SecureStoreRead> MemorySecrets::read(QString key)
{
    // An absent key answers with an empty optional, which keeps it apart from a stored empty
    // string; `values.value(key)` alone would give an empty string for both.
    if (!values.contains(key))
        co_return std::optional<QString>();
    co_return std::optional<QString>(values.value(key));
}

QCoro::Task<SecureStoreAnswer> MemorySecrets::write(QString key, QString value)
{
    values.insert(key, value);
    co_return SecureStoreAnswer {};
}

QCoro::Task<SecureStoreAnswer> MemorySecrets::remove(QString key)
{
    values.remove(key);
    co_return SecureStoreAnswer {};
}

// Splits each posted envelope into its items and keeps those of type `event`. The first line is
// the envelope's own header and is skipped; after it, each item is a JSON header line followed by
// a payload of the `length` it declares.
ReportIngest::ReportIngest()
{
    m_server.route("/api/<arg>/envelope/", QHttpServerRequest::Method::Post,
                   [this](const QString&, const QHttpServerRequest& request) {
                       const QByteArray body = request.body();
                       // A body without a newline gives -1 + 1 = 0, and the loop's `pos > 0` then
                       // ends it before any item is read.
                       qsizetype pos = body.indexOf('\n') + 1;
                       while (pos > 0 && pos < body.size()) {
                           const auto headerEnd = body.indexOf('\n', pos);
                           const Json header
                               = Json::parse(body.mid(pos, headerEnd - pos).toStdString(), nullptr, false);
                           const auto length = header.value("length", qsizetype(0));
                           // Cut by the declared length, not at the next newline, so a payload may
                           // contain newlines itself.
                           const QByteArray payload = body.mid(headerEnd + 1, length);
                           if (header.value("type", std::string()) == "event") {
                               Json event = Json::parse(payload.toStdString(), nullptr, false);
                               QString message;
                               if (event.contains("message"))
                                   message = QString::fromStdString(event["message"].value("formatted", std::string()));
                               // An event without a `message` is kept with an empty text, so its
                               // raw JSON remains available to tests.
                               events.push_back({ message, event });
                           }
                           // Steps over the header's newline, the payload and the newline behind
                           // it. With a header line at 3 to 29, `headerEnd` is 30; a payload of
                           // length 2 fills 31 and 32, and the next item starts at 30 + 1 + 2 + 1
                           // = 34.
                           pos = headerEnd + 1 + length + 1;
                       }
                       return QHttpServerResponse(QHttpServerResponder::StatusCode::Ok);
                   });
    m_port = m_server.listen(QHostAddress::LocalHost);
}

QString ReportIngest::dsn() const
{
    return QStringLiteral("http://0123456789abcdef0123456789abcdef@127.0.0.1:%1/42").arg(m_port);
}

// Matches by prefix, so `core_not_ready` also counts messages that carry further text after it.
qsizetype ReportIngest::count(const QString& type) const
{
    return std::count_if(events.begin(), events.end(), [&](const Event& e) { return e.message.startsWith(type); });
}

// Gives the first match in order of arrival, or null when there is none. The pointer refers to an
// element of `events`, so don't hold it while more reports can arrive.
const ReportIngest::Event* ReportIngest::find(const QString& type) const
{
    for (const Event& e : events) {
        if (e.message.startsWith(type))
            return &e;
    }
    return nullptr;
}

ControllerFixture::ControllerFixture()
{
    home = env.path(QStringLiteral("home"));
    QDir().mkpath(home + QStringLiteral("/bin"));
    // The core runs from a copy at this fixture's own path, which lets `processesOf(corePath())`
    // tell its processes from those of other copies.
    QFile::copy(QStringLiteral(KESTIVO_BIN_DIR "/ZuviCore"), corePath());
    setAppHomeDir(home);
    SecureStorage::setInstance(secrets);
    // Both resets clear process-wide state, which would otherwise carry over from an earlier test
    // whose secrets are gone.
    DataProtection::instance().resetForTests();
    ProfileKey::resetForTests();
    BuildValues::instance().set(QStringLiteral("LEGACY_OBF_MASK_HEX"),
                                QStringLiteral("0f1e2d3c4b5a69788796a5b4c3d2e1f0"));
    BuildValues::instance().set(QStringLiteral("LEGACY_PROFILE_KEY_MASK_HEX"),
                                QStringLiteral("a1b2c3d4e5f60718293a4b5c6d7e8f90"));

    // Each object is handed to the next: store, preferences, bootstrap, global state, holders.
    // Config, app state and package info are set before the holders are built on the global state.
    store = KeyValueStore::open(home + QStringLiteral("/shared_preferences.json"));
    prefs = std::make_unique<Preferences>(store);
    prefs->setPlatformIsDark([] { return false; });
    bootstrap = std::make_unique<AppBootstrap>(*prefs);
    global = std::make_unique<GlobalState>(*bootstrap);
    global->setConfig(AppBootstrap::fallbackConfig());
    global->setAppState(AppBootstrap::createInitialAppState(10));
    global->setPackageInfo(PackageInfo { {}, QStringLiteral("1.3.0"), QStringLiteral("8") });
    holders = std::make_unique<HolderContainer>(*global);

    // No helper service answers here: every core runs as the user's child.
    helper.setPort(unusedPort());
    helper.setHomeDir(home);
    CoreHandlerOptions coreOptions;
    coreOptions.corePath = corePath();
    coreOptions.homeDir = home;
    // Passed by address, so `helper` has to outlive the core.
    coreOptions.helper = &helper;
    coreOptions.hasUsableIpv6 = []() -> QCoro::Task<bool> { co_return false; };
    coreOptions.orphanGrace = std::chrono::milliseconds(500);
    core = std::make_unique<MihomoCore>(coreOptions);

    pipelineServices.homeDir = home;
    pipelineServices.boardConfig = std::make_shared<account::RemoteBoardConfig>();
    pipelineServices.reportIssue = [](const QString&, const QString&) {};
    remakePipeline();

    stats = std::make_unique<TrafficStats>(TrafficStats::Options { [this] { return store; }, {} });

    FileLogSinkOptions sinkOptions;
    sinkOptions.logsDir = env.path(QStringLiteral("logs"));
    sink = std::make_unique<FileLogSink>(sinkOptions);
    // The sink is initialised first because the reporter receives a bare pointer to it.
    await(sink->init());
    CrashReporterOptions reporterOptions;
    reporterOptions.dsn = ingest.dsn();
    reporterOptions.now = [] { return QDateTime::currentDateTime(); };
    reporterOptions.random = [] { return 0.0; };
    reporterOptions.sink = sink.get();
    reporterOptions.installationIds
        = InstallationIdStore { [] { return std::optional<QString>(QString()); }, [](const QString&) { return true; } };
    reporterOptions.recentlyTransitioned = [] { return false; };
    reporter = std::make_unique<CrashReporter>(reporterOptions);
    await(reporter->init());
}

ControllerServices ControllerFixture::shellStandIns()
{
    // Designated initialisers must follow the order in which the struct declares its members. A
    // port-change offer is recorded as an error toast, so tests that expect no toasts notice it as
    // well.
    return ControllerServices {
        .showNotifier = [this](const QString& text, ToastKind kind, bool) { toasts.push_back({ text, kind }); },
        .showMessage = [](QString, QString, std::optional<QString>, bool) -> QCoro::Task<std::optional<bool>> {
            co_return std::nullopt;
        },
        .showDisclaimer = []() -> QCoro::Task<bool> { co_return true; },
        .offerMixedPortChange = [this](const QString& message) { toasts.push_back({ message, ToastKind::error }); },
        .gate = {
            .enforceBeforeConnect = [](bool) -> QCoro::Task<bool> { co_return true; },
            .startGuard = [] {},
            .stopGuard = [] {},
        },
        .subscribeUrl = [] { return std::optional<QString>(); },
        .importSubscription = [](QString, bool) -> QCoro::Task<bool> { co_return false; },
        .showWindow = []() -> QCoro::Task<> { co_return; },
        .hideWindow = []() -> QCoro::Task<> { co_return; },
        .updateAutoLaunch = [](bool) -> QCoro::Task<> { co_return; },
        .registerIpv6AutoEnable = [](std::function<QCoro::Task<>()>) {},
        .bootDiagnosticsError = [](const QString&, const QString&, const QString&) {},
    };
}

ControllerFixture::~ControllerFixture()
{
    // `lifecycle` is created together with the controller, so without one there is only the core
    // to shut down.
    if (controller) {
        // Work started before (a hung set-up, a late start) finishes first.
        waitUntil([&] { return core->clashInterface().detachedInFlight() == 0; }, std::chrono::seconds(30));
        await(core->shutdown());
        lifecycle->stopUpdateTasks();
        spin(std::chrono::milliseconds(50));
        // The global state holds a plain pointer to the controller, so it is cleared before the
        // controller is destroyed.
        global->setAppController(nullptr);
        controller.reset();
    } else {
        await(core->shutdown());
    }
    waitUntil([&] { return core->clashInterface().detachedInFlight() == 0; }, std::chrono::seconds(15));
    ProfileKey::resetForTests();
    DataProtection::instance().resetForTests();
    setAppHomeDir(QString());
}

// Builds from the current `pipelineServices`. Call it again after changing them, but before
// `makeController()`, since this destroys the pipeline that the controller's dependencies refer
// to.
void ControllerFixture::remakePipeline()
{
    pipeline = std::make_unique<ClashSetupPipeline>(pipelineServices);
}

// Reads `lifecycleServices`, `services`, `watchdog` and the other settings at this moment, so
// tests set them first; the watchdog test, for example, assigns 400 ms before calling this.
void ControllerFixture::makeController()
{
    lifecycle = std::make_unique<VpnLifecycleService>(lifecycleServices);
    AppControllerDeps deps(*holders, *global, *core, *pipeline, *lifecycle, *stats, *prefs, services);
    deps.desktop = desktop;
    deps.reporter = reporter.get();
    deps.connectWatchdog = watchdog;
    deps.profileUpdate = profileUpdate;
    deps.now = now;
    deps.reimportFirstWait = std::chrono::milliseconds(50);
    deps.reimportSecondWait = std::chrono::milliseconds(50);
    controller = std::make_unique<AppController>(std::move(deps));
    global->setAppController(controller.get());
}

// Writes the encrypted file before the config selects it, so the current profile has its content
// by then. The profile list is replaced, not extended: after a second call only the later profile
// is listed.
void ControllerFixture::storeProfile(const QString& id, const QByteArray& yaml)
{
    const QString path = pipeline->profilePath(id);
    QDir().mkpath(QFileInfo(path).path());
    await(EncryptedProfileIo::writeAsBytes(path, yaml));
    Profile profile;
    profile.id = id;
    profile.label = QStringLiteral("fixture");
    holders->get(appConfigProvider).updateConfig([&](const Config& config) {
        return config.copyWith([&](Config& c) {
            c.profiles = { profile };
            c.currentProfileId = id;
        });
    });
}

QByteArray ControllerFixture::profileYaml(bool realNodes)
{
    if (!realNodes)
        return QByteArrayLiteral("proxies: []\nproxy-groups: []\nrules:\n  - MATCH,DIRECT\n");
    // The final rule sends all traffic to `DIRECT`, so requests reach loopback servers although
    // nothing needs to serve nodes A and B. A failure test replaces the text `{name: Proxy, type:
    // select`, so a change to that line's wording would leave its profile valid.
    return QByteArrayLiteral("mode: rule\n"
                             "proxies:\n"
                             "  - {name: A, type: ss, server: 127.0.0.1, port: 1, cipher: aes-128-gcm, password: p}\n"
                             "  - {name: B, type: ss, server: 127.0.0.1, port: 2, cipher: aes-128-gcm, password: p}\n"
                             "proxy-groups:\n"
                             "  - {name: Proxy, type: select, proxies: [DIRECT, A, B]}\n"
                             "rules:\n"
                             "  - MATCH,DIRECT\n");
}

void ControllerFixture::useFreeMixedPort()
{
    const int port = unusedPort();
    holders->get(appConfigProvider).updateConfig([port](const Config& config) {
        return config.copyWith([port](Config& c) { c.patchClashConfig.mixedPort = port; });
    });
}

// Reads the global config, while `useFreeMixedPort()` writes through the holder.
int ControllerFixture::mixedPort() const
{
    return global->config().patchClashConfig.mixedPort;
}

std::optional<qint64> ControllerFixture::runTime() const
{
    return holders->get(runTimeProvider).state();
}

QStringList ControllerFixture::toastTexts() const
{
    QStringList out;
    for (const Toast& t : toasts)
        out.append(t.text);
    return out;
}

// Opening for writing truncates the file, so each call replaces the earlier behaviours; pass all
// those wanted in one object. `QFile` flushes and closes when it goes out of scope.
void ControllerFixture::setBehaviours(const Json& behaviours) const
{
    QFile file(home + QStringLiteral("/zuvicore-behaviours.json"));
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray::fromStdString(behaviours.dump()));
}

} // namespace kestivo::test
