// Group selections and the GLOBAL group: the user's picks put back on every
// new, relaunched or reloaded core, GLOBAL pointed at something that really
// carries traffic, and the outbound mode sent again.

#include "core/facade/external_core_handler.h"

#include "common/async/detached_task.h"
#include "common/async/flow_await.h"
#include "common/log/common_print.h"
#include "common/log/ignored_failure.h"
#include "core/mihomo/core_error.h"
#include "core/mihomo/core_paths.h"
#include "pipeline/global_seed.h"

namespace kestivo {

namespace {

void log(const QString& line)
{
    commonPrint().log(line);
}

// One try per entry, so the length is also the number of rounds. The waits add up to 8.5 s, which
// the give-up message in retrySelectedLater tells as about 8 s; a change here has to reach that
// text too.
constexpr int kRetryDelaysMs[] = { 600, 900, 1500, 2500, 3000 };

std::optional<QString> textOf(const Json& object, const char* key)
{
    if (!object.is_object() || !object.contains(key) || !object[key].is_string())
        return std::nullopt;
    return QString::fromStdString(object[key].get<std::string>());
}

// Items that are not texts are dropped and the order is kept: the seed's last fallback takes the
// first fitting member.
QStringList textsOf(const Json& object, const char* key)
{
    QStringList texts;
    if (object.is_object() && object.contains(key) && object[key].is_array()) {
        for (const Json& item : object[key]) {
            if (item.is_string())
                texts.append(QString::fromStdString(item.get<std::string>()));
        }
    }
    return texts;
}

} // namespace

bool ExternalCoreHandler::isGlobalMode() const
{
    return m_mode.value_or(QString()).toLower() == QLatin1String("global");
}

QCoro::Task<std::optional<Json>> ExternalCoreHandler::fetchProxies()
{
    auto client = api();
    const HttpResponse response = co_await client->get(QStringLiteral("/proxies"));
    co_return response.json();
}

QCoro::Task<std::optional<CoreError>> ExternalCoreHandler::changeProxy(ChangeProxyParams params)
{
    // A set-up puts its own request's selections on the core it starts; a
    // pick sent before it ends would be overwritten, so it waits its turn.
    co_await setupSettled();
    const QString group = params.groupName;
    const QString node = params.proxyName;
    // Kept so that a refusal can be undone: with A stored and B refused, A returns; with nothing
    // stored, the group leaves the map and later replays skip it.
    const std::optional<QString> replaced
        = m_selectedMap.contains(group) ? std::optional<QString>(m_selectedMap.value(group)) : std::nullopt;
    // From here on the pick is the wish every core gets: a core being
    // relaunched takes it from the replay, and a replay under way sends it.
    m_selectedMap.insert(group, node);
    // With no core running the stored wish is enough, and the pick counts as taken.
    if (!running())
        co_return std::nullopt;
    try {
        auto client = api();
        co_await client->send(QStringLiteral("PUT"), core_paths::proxy(group), keyed("name", node));
        co_return std::nullopt;
    } catch (...) {
        const QString error = coreErrorText(std::current_exception());
        log(QStringLiteral("[changeProxy] PUT /proxies/") + group + QStringLiteral(" → ") + node
            + QStringLiteral(" 失败: ") + error);
        // The refused pick gives way to the wish it replaced, unless a newer
        // pick came meanwhile.
        if (m_selectedMap.value(group) == node) {
            if (replaced)
                m_selectedMap.insert(group, *replaced);
            else
                m_selectedMap.remove(group);
        }
        CoreError refused { error, std::nullopt };
        co_return refused;
    }
}

QCoro::Task<> ExternalCoreHandler::replaySelected()
{
    // The local copy keeps the service alive over the awaits and shows, compared with
    // m_coreService, whether another core has taken its place.
    auto service = m_coreService;
    if (!service || !service->controller() || m_selectedMap.isEmpty())
        co_return;
    auto controller = service->controller();
    QStringList failures;
    // A copy of the keys, since picks made during the awaits can insert into the map or remove
    // from it.
    const QList<QString> groups = m_selectedMap.keys();
    for (const QString& group : groups) {
        // Each group ends on the latest wish: a pick made while its replay
        // was on the way is sent once more after it.
        std::optional<QString> sent;
        bool ok = true;
        // sent starts empty, so the first pass sends. If B is picked while A is on its way, the
        // map holds B, which differs from A, and the loop goes round again. A replaced service or
        // a withdrawn group ends it with ok still true, so nothing is queued for retry.
        while (ok && m_coreService == service && m_selectedMap.contains(group) && m_selectedMap.value(group) != sent) {
            sent = m_selectedMap.value(group);
            try {
                ok = co_await controller->changeProxy(group, *sent);
            } catch (...) {
                // A refused replay is tried again below, and told once per group when given up.
                ok = false;
            }
        }
        if (!ok)
            failures.append(group);
    }
    if (!failures.isEmpty())
        detach(retrySelectedLater(service, failures));
}

// Holds the service weakly, so the sleeps do not keep a replaced core's service alive. Each round
// sends only the groups that failed in the one before, with the wish as it stands by then.
QCoro::Task<> ExternalCoreHandler::retrySelectedLater(std::weak_ptr<CoreService> weakService, QStringList pending)
{
    for (const int delay : kRetryDelaysMs) {
        co_await sleepFor(std::chrono::milliseconds(delay));
        const auto service = weakService.lock();
        if (!service || m_coreService != service || !running())
            co_return;
        auto controller = service->controller();
        QStringList failed;
        for (const QString& group : std::as_const(pending)) {
            if (!m_selectedMap.contains(group))
                continue;
            bool ok = false;
            try {
                ok = co_await controller->changeProxy(group, m_selectedMap.value(group));
            } catch (...) {
                // Tried again at the next delay, and told once per group when given up.
            }
            if (!ok)
                failed.append(group);
        }
        pending = failed;
        if (pending.isEmpty())
            co_return;
    }
    for (const QString& group : std::as_const(pending)) {
        log(QStringLiteral("[selected] 组 \"") + group
            + QStringLiteral("\" 选择重放失败(等了约 8s,节点可能真的已不存在): ") + m_selectedMap.value(group));
    }
}

// Makes the next ensureGlobalSeeded start afresh. Clearing the flag alone would not do, as a run
// still in flight would be joined or would set the flag again. The new generation stops that run
// at its next check, and dropping m_seeding keeps later callers from waiting for it.
void ExternalCoreHandler::resetGlobalSeed()
{
    m_globalSeeded = false;
    ++m_seedGeneration;
    m_seeding.reset();
}

// Swallows what the hook throws: the seed calls this after GLOBAL has been changed, and an
// exception would be logged there as a failed seed.
void ExternalCoreHandler::refreshGroupsUi()
{
    try {
        if (m_hooks)
            m_hooks->refreshGroups();
    } catch (...) {
        logIgnoredFailure(u"refreshGroups");
    }
}

// One seeding at a time: the first caller runs it and the others wait for its end. They learn that
// it ended, not that it succeeded; while m_globalSeeded stays false, the next call runs it again.
QCoro::Task<> ExternalCoreHandler::ensureGlobalSeeded()
{
    if (m_globalSeeded)
        co_return;
    if (auto inFlight = m_seeding) {
        co_await inFlight->future();
        co_return;
    }
    auto run = Completer<bool>::create();
    m_seeding = run;
    co_await seedGlobalIfNeeded();
    // Reached after a failed seed as well, since seedGlobalIfNeeded catches the errors of its
    // requests; without it the waiters would hang.
    run->complete(true);
    // After a resetGlobalSeed during the run, m_seeding may already belong to a newer run and must
    // stay.
    if (m_seeding == run)
        m_seeding.reset();
}

// In global mode with the listener on, traffic depends on GLOBAL at once, so the flow waits until
// the seeding ends; otherwise the seeding runs beside it.
QCoro::Task<> ExternalCoreHandler::seedGlobalForFlow()
{
    if (m_listening && isGlobalMode())
        co_await ensureGlobalSeeded();
    else
        detach(ensureGlobalSeeded());
}

// Settles where GLOBAL points, in this order: the user's pick if usable, an automatic group, a
// member confirmed alive while the health checks run, and after them a real outbound. Exits that
// do not call done() leave the seed open for a later call.
QCoro::Task<> ExternalCoreHandler::seedGlobalIfNeeded()
{
    const int generation = m_seedGeneration;
    // A run begun before a resetGlobalSeed must not mark the seed done for the state after it.
    const auto done = [this, generation] {
        if (m_seedGeneration == generation)
            m_globalSeeded = true;
    };
    const auto service = m_coreService;
    if (!service)
        co_return;
    const std::optional<QString> pick = m_selectedMap.contains(QStringLiteral("GLOBAL"))
        ? std::optional<QString>(m_selectedMap.value(QStringLiteral("GLOBAL")))
        : std::nullopt;
    try {
        const auto reply = co_await fetchProxies();
        if (pick) {
            const bool hasMap = reply && reply->contains("proxies") && (*reply)["proxies"].is_object();
            // The pick is passed as the current choice as well, so none means that the pick itself
            // needs no fix. A reply without a map proves nothing against the pick, which then
            // stands.
            if (!hasMap || decideGlobalFix(pick, (*reply)["proxies"], pick) == GlobalFix::none) {
                done();
                co_return;
            }
        }
    } catch (...) {
        if (pick) {
            done();
            co_return;
        }
    }

    try {
        const QDateTime since = QDateTime::currentDateTime().addSecs(-2);
        // Shared, because the detached checks can outlast this run with its many early exits.
        auto healthDone = std::make_shared<bool>(false);
        detach(healthChecksThenMark(healthDone));
        std::optional<QString> target;
        bool healthWasDone = false;
        while (true) {
            // Each await leaves time for the core to stop or be replaced, or for the seed to be
            // reset.
            if (m_coreService != service || !running() || m_seedGeneration != generation)
                co_return;
            // Read before the fetch, so that a true flag means the reply was asked for after the
            // checks ended. Read afterwards, a flag set during the fetch would go with older
            // results, and the fallback could pass over nodes just found alive.
            healthWasDone = *healthDone;
            const auto reply = co_await fetchProxies();
            if (!reply || !reply->contains("proxies") || !(*reply)["proxies"].is_object())
                co_return;
            const Json proxies = (*reply)["proxies"];
            if (!proxies.contains("GLOBAL") || !proxies["GLOBAL"].is_object())
                co_return;
            const Json& global = proxies["GLOBAL"];
            if (pick && decideGlobalFix(pick, proxies, pick) == GlobalFix::none) {
                done();
                co_return;
            }
            const std::optional<QString> now = textOf(global, "now");
            const QStringList members = textsOf(global, "all");
            if (const auto autoGroup = pickAutoGroupForGlobal(members, proxies)) {
                if (now == autoGroup) {
                    done();
                    co_return;
                }
                if (m_seedGeneration != generation)
                    co_return;
                co_await service->changeProxy(QStringLiteral("GLOBAL"), *autoGroup);
                done();
                log(QStringLiteral("[global-seed] GLOBAL 指到自动选择组: ") + *autoGroup
                    + QStringLiteral("(它会定期重测、自己换活节点)"));
                refreshGroupsUi();
                co_return;
            }
            // With the checks over, liveness is no longer asked for. Every path in this branch
            // leaves the loop, which bounds the polling.
            if (healthWasDone) {
                if (now && isRealOutboundIn(*now, proxies)) {
                    done();
                    co_return;
                }
                for (const QString& member : members) {
                    if (isRealOutboundIn(member, proxies)) {
                        target = member;
                        break;
                    }
                }
                // Left unmarked, so a later call can try again with other members.
                if (!target)
                    co_return;
                break;
            }
            if (now && pickConfirmedAlive({ *now }, proxies, since)) {
                done();
                co_return;
            }
            target = pickConfirmedAlive(members, proxies, since);
            if (target)
                break;
            co_await sleepFor(std::chrono::milliseconds(300));
        }
        if (m_seedGeneration != generation)
            co_return;
        co_await service->changeProxy(QStringLiteral("GLOBAL"), *target);
        done();
        log(QStringLiteral("[global-seed] GLOBAL 首启兜底选到: ") + *target
            + (healthWasDone ? QString() : QStringLiteral("(测速中首个确认存活)")));
        refreshGroupsUi();
    } catch (...) {
        log(QStringLiteral("[global-seed] 兜底失败: ") + coreErrorText(std::current_exception()));
    }
}

// Sets the flag on failure too; otherwise the seed loop would not reach its fallback and could
// poll on while no member is confirmed alive.
QCoro::Task<> ExternalCoreHandler::healthChecksThenMark(std::shared_ptr<bool> done)
{
    try {
        co_await refreshProviderHealthChecks();
    } catch (...) {
        logIgnoredFailure(u"health-check");
    }
    *done = true;
}

QCoro::Task<> ExternalCoreHandler::verifyGlobalOrReseed()
{
    if (!running() || !isGlobalMode())
        co_return;
    try {
        const auto reply = co_await fetchProxies();
        if (!reply || !reply->contains("proxies") || !(*reply)["proxies"].is_object())
            co_return;
        const Json proxies = (*reply)["proxies"];
        if (!proxies.contains("GLOBAL"))
            co_return;
        const std::optional<QString> pick = m_selectedMap.contains(QStringLiteral("GLOBAL"))
            ? std::optional<QString>(m_selectedMap.value(QStringLiteral("GLOBAL")))
            : std::nullopt;
        switch (decideGlobalFix(textOf(proxies["GLOBAL"], "now"), proxies, pick)) {
        case GlobalFix::reseed:
            if (pick) {
                // Removed first, or replaySelected would send the unusable pick to the next core.
                m_selectedMap.remove(QStringLiteral("GLOBAL"));
                log(QStringLiteral("[global-seed] GLOBAL 的旧选择 \"") + *pick
                    + QStringLiteral("\" 已不可用,重新分配"));
            }
            // Without the reset, ensureGlobalSeeded would return at once on the flag of the
            // earlier seed.
            resetGlobalSeed();
            co_await ensureGlobalSeeded();
            break;
        case GlobalFix::replayUserPick:
            // pick is read unchecked here: decideGlobalFix must answer replayUserPick only when it
            // was given a pick.
            if (auto service = m_coreService)
                co_await service->changeProxy(QStringLiteral("GLOBAL"), *pick);
            log(QStringLiteral("[global-seed] GLOBAL 停在伪出口,重放用户选择: ") + *pick);
            break;
        case GlobalFix::none:
            break;
        }
    } catch (...) {
        log(QStringLiteral("[global-seed] 复核失败(忽略): ") + coreErrorText(std::current_exception()));
    }
}

QCoro::Task<> ExternalCoreHandler::reapplyMode()
{
    if (!m_mode || m_mode->isEmpty() || !running())
        co_return;
    const QString mode = *m_mode;
    try {
        co_await patchConfigs(keyed("mode", mode));
    } catch (const HttpClientError& e) {
        // Only an answered request has a status to log. The Allow header lists the methods the
        // path accepts, which helps to explain a 405.
        if (e.kind() == HttpErrorKind::badResponse && e.statusCode() > 0) {
            const QStringList allow = e.details().responseHeaders.value(QStringLiteral("allow"));
            log(QStringLiteral("[reapplyMode] 重放模式(") + mode + QStringLiteral(")失败(忽略,下轮再试): HTTP ")
                + QString::number(e.statusCode())
                + (allow.isEmpty() ? QString() : QStringLiteral(" Allow=") + allow.join(QStringLiteral(", ")))
                + QStringLiteral(" ")
                + (e.statusCode() == 405 ? QStringLiteral("← 405=内核可能以 embedMode 启动,PATCH /configs 未注册")
                                         : QString())
                + QStringLiteral(" ") + e.message());
        } else {
            log(QStringLiteral("[reapplyMode] 重放模式(") + mode + QStringLiteral(")失败(忽略,下轮再试): ")
                + e.message());
        }
    } catch (...) {
        log(QStringLiteral("[reapplyMode] 重放模式(") + mode + QStringLiteral(")失败(忽略,下轮再试): ")
            + coreErrorText(std::current_exception()));
    }
}

} // namespace kestivo
