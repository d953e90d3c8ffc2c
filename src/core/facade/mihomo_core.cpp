/*
 * Passes the client's commands on to one ExternalCoreHandler and turns its JSON answers into
 * records. A query awaits the handler's text, parses it under size limits and builds its records
 * from what has the expected shape. What an unreadable reply becomes depends on the call: an empty
 * list for rules, none for tryGetConnections, -1 for a delay, a message for a DNS query. Large
 * replies take their own ways: the groups go to readProxiesReply and the provider list is decoded
 * off the calling thread.
 */
#include "core/facade/mihomo_core.h"

#include "common/async/detached_task.h"
#include "common/async/off_thread.h"
#include "common/json_reader.h"
#include "common/log/ignored_failure.h"
#include "core/facade/proxies_reply_reader.h"
#include "pipeline/pipeline_services.h"

#include <string_view>

namespace kestivo {

namespace {

/// The core's lists grow with the profile, and so do their bounds.
std::optional<Json> decode(const QString& text)
{
    // The view below points into utf8, so the bytes need a name that outlives the parse.
    const QByteArray utf8 = text.toUtf8();
    return readJsonOrNothing(std::string_view(utf8.constData(), size_t(utf8.size())),
                             JsonLimits::scaledTo(size_t(utf8.size())));
}

/// A whole number at key from 0 to max; 0 when absent, not a number or out
/// of range (converting an out-of-range double is undefined).
qint64 boundedNumber(const Json& object, const char* key, double max)
{
    if (!object.contains(key) || !object[key].is_number())
        return 0;
    const double value = object[key].get<double>();
    // Fractions are cut off: 300.7 gives 300. With a max of 65535, both -1 and 70000 give 0.
    return value >= 0 && value <= max ? qint64(value) : 0;
}

QString textOf(const Json& object, const char* key)
{
    return object.is_object() && object.contains(key) && object[key].is_string()
        ? QString::fromStdString(object[key].get<std::string>())
        : QString();
}

} // namespace

ClashRule ClashRule::fromMap(const Json& map)
{
    return ClashRule { textOf(map, "type"), textOf(map, "proxy") };
}

MihomoCore& MihomoCore::instance()
{
    // Built with default options on the first call; the language makes that first construction
    // happen once even when threads race for it.
    static MihomoCore core;
    return core;
}

MihomoCore& mihomoCore()
{
    return MihomoCore::instance();
}

MihomoCore::MihomoCore(CoreHandlerOptions options)
    : m_handler(makeSharedQObject<ExternalCoreHandler>(std::move(options)))
{ }

QCoro::Task<bool> MihomoCore::preload()
{
    co_return true;
}

QCoro::Task<bool> MihomoCore::init()
{
    co_return co_await m_handler->init();
}

QCoro::Task<bool> MihomoCore::setState(CoreState)
{
    co_return true;
}

QCoro::Task<std::optional<CoreError>> MihomoCore::setupConfig(SetupParams params)
{
    co_return co_await m_handler->setupConfig(std::move(params));
}

QCoro::Task<bool> MihomoCore::startListener()
{
    co_return co_await m_handler->startListener();
}

QCoro::Task<bool> MihomoCore::stopListener()
{
    co_return co_await m_handler->stopListener();
}

QCoro::Task<> MihomoCore::shutdown()
{
    co_await m_handler->shutdown();
}

// Does the same as shutdown(); the facade keeps its handler object.
QCoro::Task<> MihomoCore::destroy()
{
    co_await m_handler->shutdown();
}

QString MihomoCore::validateConfig(const QString&) const
{
    return QString();
}

QCoro::Task<std::optional<CoreError>> MihomoCore::updateConfig(UpdateParams params)
{
    co_return co_await m_handler->updateConfig(std::move(params));
}

QCoro::Task<> MihomoCore::reapplyIpv6()
{
    co_await m_handler->reapplyIpv6();
}

QCoro::Task<std::optional<CoreError>> MihomoCore::changeProxy(ChangeProxyParams params)
{
    co_return co_await m_handler->changeProxy(std::move(params));
}

QCoro::Task<bool> MihomoCore::coreAlive()
{
    co_return co_await m_handler->coreAlive();
}

QCoro::Task<std::optional<bool>> MihomoCore::mixedPortBound()
{
    co_return co_await m_handler->mixedPortBound();
}

QCoro::Task<QList<Group>> MihomoCore::getProxiesGroups()
{
    // Read as it comes, not as a whole document: the reply is megabytes.
    const QByteArray reply = co_await m_handler->getProxiesReply();
    // The view reads from reply, which stays in this coroutine's frame until the groups are built.
    // Text that is not JSON or exceeds the limits gives an empty list, but a listed member its
    // record refuses throws through to the caller.
    co_return readProxiesReply(std::string_view(reply.constData(), size_t(reply.size())));
}

QCoro::Task<QList<ExternalProvider>> MihomoCore::getExternalProviders()
{
    const QString text = co_await m_handler->getExternalProviders();
    QList<ExternalProvider> providers;
    if (text.isEmpty())
        co_return providers;
    // A provider list can be large; it is decoded away from the UI thread.
    auto decodeAll = [&text, &providers] {
        const auto list = decode(text);
        if (list && list->is_array()) {
            for (const Json& item : *list)
                providers.append(ExternalProvider::fromJson(item));
        }
    };
    // decodeAll refers to text and providers in this frame, so the frame must stay suspended here
    // until the work has ended; neither is touched meanwhile.
    co_await runOffThread(decodeAll);
    co_return providers;
}

// None stands both for an empty reply and for one that cannot be decoded.
QCoro::Task<std::optional<ExternalProvider>> MihomoCore::getExternalProvider(QString name)
{
    const QString text = co_await m_handler->getExternalProvider(std::move(name));
    if (text.isEmpty())
        co_return std::nullopt;
    const auto value = decode(text);
    if (!value)
        co_return std::nullopt;
    co_return ExternalProvider::fromJson(*value);
}

QCoro::Task<int> MihomoCore::refreshProviderHealthChecks()
{
    co_return co_await m_handler->refreshProviderHealthChecks();
}

Traffic MihomoCore::getTraffic() const
{
    const auto value = decode(m_handler->getTraffic());
    return value ? Traffic::fromMap(*value) : Traffic();
}

QCoro::Task<Traffic> MihomoCore::getTotalTraffic()
{
    const QString text = co_await m_handler->getTotalTraffic();
    const auto value = decode(text);
    co_return value ? Traffic::fromMap(*value) : Traffic();
}

qint64 MihomoCore::getMemory() const
{
    return memoryOf(m_handler->getMemory());
}

qint64 MihomoCore::memoryOf(const QString& text)
{
    auto value = decode(text);
    // Both {"inuse": 1048576} and a bare 1048576 give 1048576, while {"total": 5} becomes none and
    // ends as 0. The right side copies the number out before the assignment destroys the object it
    // came from.
    if (value && value->is_object())
        value = value->contains("inuse") ? std::optional<Json>((*value)["inuse"]) : std::nullopt;
    if (!value || !value->is_number())
        return 0;
    // A core past 2 GiB is real; a count beyond 2^53 bytes is not (and
    // would not convert exactly).
    const double bytes = value->get<double>();
    return bytes >= 0 && bytes <= 9007199254740992.0 ? qint64(bytes) : 0;
}

QCoro::Task<std::optional<QList<Connection>>> MihomoCore::tryGetConnections()
{
    const QString text = co_await m_handler->getConnections();
    try {
        const auto value = decode(text);
        // None means the reply could not be read. An object whose connections are missing or null
        // is a readable reply and gives an empty list. One entry that throws costs the whole list,
        // so a partial one is not taken for complete.
        if (!value || !value->is_object())
            co_return std::nullopt;
        QList<Connection> connections;
        if (value->contains("connections") && (*value)["connections"].is_array()) {
            for (const Json& item : (*value)["connections"])
                connections.append(Connection::fromJson(item));
        }
        co_return connections;
    } catch (...) {
        logIgnoredFailure(u"connections");
    }
    co_return std::nullopt;
}

// Failure and no connections look alike here; tryGetConnections tells them apart.
QCoro::Task<QList<Connection>> MihomoCore::getConnections()
{
    std::optional<QList<Connection>> connections = co_await tryGetConnections();
    co_return connections.value_or(QList<Connection> {});
}

void MihomoCore::closeConnection(const QString& id)
{
    // The caller neither waits nor learns the result. The shared handler is handed over with the
    // detached request, which may still run after this call returns.
    detachTask(heldBy<bool>(m_handler, m_handler->closeConnection(id)));
}

QCoro::Task<bool> MihomoCore::closeConnections()
{
    co_return co_await m_handler->closeConnections();
}

QCoro::Task<QList<ClashRule>> MihomoCore::getRules()
{
    const QString text = co_await m_handler->getRules();
    const auto value = decode(text);
    QList<ClashRule> rules;
    if (value && value->is_object() && value->contains("rules") && (*value)["rules"].is_array()) {
        for (const Json& item : (*value)["rules"]) {
            // Skipped entries close up the list, so a position in it can differ from the core's
            // own.
            if (item.is_object())
                rules.append(ClashRule::fromMap(item));
        }
    }
    co_return rules;
}

QCoro::Task<Delay> MihomoCore::getDelay(QString url, QString proxyName, int timeoutMs)
{
    // url and proxyName are passed without a move because the fallback record names them again.
    // This call stands outside the try, so what the handler throws reaches the caller; only an
    // unreadable reply ends as -1.
    const QString text = co_await m_handler->getDelay(url, proxyName, timeoutMs);
    try {
        if (const auto value = decode(text))
            co_return Delay::fromJson(*value);
    } catch (...) {
        logIgnoredFailure(u"delay");
    }
    co_return Delay { proxyName, url, -1 };
}

DnsQueryResult MihomoCore::dnsResultOf(const QString& text)
{
    if (text.isEmpty())
        return { {}, QStringLiteral("内核未就绪或请求失败") };
    try {
        const QByteArray utf8 = text.toUtf8();
        // Unlike decode, readJson throws on bad text, and the catch below turns the reason into
        // the result's message.
        const Json value = readJson(std::string_view(utf8.constData(), size_t(utf8.size())));
        // A message outranks any answers beside it. One that is not text is shown as JSON:
        // {"message": {"code": 5}} gives {"code":5}.
        if (value.contains("message"))
            return { {},
                     value["message"].is_string() ? QString::fromStdString(value["message"].get<std::string>())
                                                  : QString::fromStdString(value["message"].dump()) };
        DnsQueryResult result;
        // A reply without answers gives an empty result with no message, which is not a failure.
        if (value.contains("Answer") && value["Answer"].is_array()) {
            for (const Json& item : value["Answer"]) {
                if (!item.is_object())
                    continue;
                DnsAnswer answer;
                // An unusable type or TTL becomes 0 and the answer is still kept.
                answer.type = int(boundedNumber(item, "type", 65535));
                answer.data = textOf(item, "data");
                answer.ttl = boundedNumber(item, "TTL", 4294967295.0);
                result.answers.append(answer);
            }
        }
        return result;
    } catch (const std::exception& e) {
        return { {}, QString::fromUtf8(e.what()) };
    }
}

QCoro::Task<DnsQueryResult> MihomoCore::dnsQuery(QString name, QString type)
{
    const QString text = co_await m_handler->dnsQuery(std::move(name), std::move(type));
    co_return dnsResultOf(text);
}

QCoro::Task<bool> MihomoCore::flushDnsCache()
{
    co_return co_await m_handler->flushDnsCache();
}

QCoro::Task<bool> MihomoCore::flushFakeIp()
{
    co_return co_await m_handler->flushFakeIp();
}

QCoro::Task<std::optional<Json>> MihomoCore::smartWeightsRaw(QString group)
{
    co_return co_await m_handler->smartWeightsRaw(std::move(group));
}

QCoro::Task<std::optional<QString>> MihomoCore::coreDiagRaw()
{
    co_return co_await m_handler->coreDiagRaw();
}

QCoro::Task<std::optional<QString>> MihomoCore::updateGeoDatabases()
{
    co_return co_await m_handler->updateGeoDatabases();
}

} // namespace kestivo
