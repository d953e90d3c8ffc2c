/*
 * Holds the current panel address as an observable state and starts the configuration module
 * behind it. Constructing the notifier launches start() detached, which awaits the service's
 * initialize(); a failure there is published as a failed state. Success publishes nothing, because
 * the state becomes ready only through setDomain(). A completer shared between the notifier and
 * the detached task marks the end of start-up for initialized().
 */
#include "account/panel/domain_status.h"

#include "account/config/board_config.h"
#include "common/async/completer.h"
#include "common/async/detached_task.h"
#include "common/humanize_error.h"
#include "common/log/file_logger.h"
#include "common/log/log_sanitizer.h"

namespace kestivo::account {

namespace {

const FileLogger& notifierLog()
{
    static const FileLogger instance(QStringLiteral("domain_status_provider"));
    return instance;
}

const FileLogger& serviceLog()
{
    static const FileLogger instance(QStringLiteral("domain_status_service"));
    return instance;
}

} // namespace

// The status value serves as an index into the enum's names. The error shows only as a flag, so
// its text has to be logged separately.
QString DomainStatusState::toString() const
{
    return QStringLiteral("DomainStatusState(status: %1, currentDomain: %2, isReady: %3, availableDomains: %4, "
                          "hasError: %5)")
        .arg(enumNames<DomainStatus>().at(int(status)), currentDomain.value_or(QStringLiteral("null")),
             isReady() ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(availableDomains.size())
        .arg(hasError() ? QStringLiteral("true") : QStringLiteral("false"));
}

QCoro::Task<> DomainStatusService::initialize()
{
    if (m_initialized)
        co_return;
    serviceLog().info(QStringLiteral("开始初始化"));
    try {
        if (!BoardConfig::isInitialized())
            co_await BoardConfig::initialize();
        serviceLog().info(QStringLiteral("V2配置模块初始化成功"));
        // Set only after BoardConfig is ready, so a failed attempt leaves the flag clear and a
        // later call tries again.
        m_initialized = true;
        serviceLog().info(QStringLiteral("初始化完成"));
    } catch (const std::exception& e) {
        serviceLog().error(QStringLiteral("初始化失败"), LogError::fromException(e));
        // Passed on so that DomainStatusNotifier::start() can publish the failure.
        throw;
    }
}

// Clears only this object's flag. BoardConfig is left as it is, so a later initialize() skips its
// set-up if it still reports itself initialised.
void DomainStatusService::dispose()
{
    serviceLog().info(QStringLiteral("释放资源"));
    m_initialized = false;
}

DomainStatusNotifier::DomainStatusNotifier(std::shared_ptr<DomainStatusService> service)
    : m_service(std::move(service))
    , m_state(reactive::Source<DomainStatusState>::make())
{
    m_currentDomain = reactive::select(m_state, [](const DomainStatusState& s) { return s.currentDomain; });
    auto done = Completer<bool>::create();
    m_started = done;
    // The lambda has parameters instead of captures because the lambda object is gone once this
    // statement ends, while its coroutine may still be suspended; captures would then dangle. The
    // completer is passed separately so that completing it does not touch the notifier, which may
    // no longer exist.
    detachTask([](DomainStatusNotifier* self, std::shared_ptr<Completer<bool>> ended) -> QCoro::Task<> {
        try {
            co_await self->start();
        } catch (...) {
            // Ended either way, also when the notifier went meanwhile.
            ended->complete(true);
            throw;
        }
        ended->complete(true);
    }(this, done));
}

// The service is shared, so its other holders also see it as uninitialised afterwards.
DomainStatusNotifier::~DomainStatusNotifier()
{
    m_service->dispose();
}

QCoro::Task<> DomainStatusNotifier::start()
{
    // A local copy keeps the service alive during the await even if the notifier is destroyed.
    auto service = m_service;
    std::optional<QString> failure;
    try {
        co_await carryFlow(m_owner, service->initialize());
    } catch (const std::exception& e) {
        failure = humanizeError(e);
    }
    if (!failure) {
        notifierLog().info(QStringLiteral("初始化完成"));
        co_return;
    }
    notifierLog().error(QStringLiteral("初始化失败"), LogError::fromText(*failure));
    // Starts from the state as it is now, so an address set during the await is kept, although
    // isReady() turns false with the failed status.
    DomainStatusState next = m_state->get();
    next.status = DomainStatus::failed;
    next.errorMessage = QStringLiteral("域名服务初始化失败: ") + *failure;
    m_state->set(std::move(next));
}

// The cast must name the same type the constructor stored, since m_started is held as a void
// pointer.
QCoro::Task<> DomainStatusNotifier::initialized()
{
    co_await std::static_pointer_cast<Completer<bool>>(m_started)->future();
}

// Builds a fresh state instead of editing the old one, which also drops an earlier error message.
void DomainStatusNotifier::setDomain(const QString& domain)
{
    notifierLog().info(QStringLiteral("直接设置域名: ") + maskDomain(domain));
    DomainStatusState next;
    next.status = DomainStatus::success;
    next.currentDomain = domain;
    next.availableDomains = QStringList { domain };
    next.lastChecked = QDateTime::currentDateTime();
    m_state->set(std::move(next));
}

} // namespace kestivo::account
