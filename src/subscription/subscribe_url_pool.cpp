/*
 * Keeps an ordered list of subscription addresses, the preferred one first, and downloads from it
 * either as a race or one by one. Successes move an address to the front and failures in serial
 * mode move it to the back, and each move is written to the key-value store. Discovery refreshes
 * the list by asking the address source repeatedly. Lists, running operations and the clearing
 * flag live in a shared state object, since coroutines may outlive the pool. Call load() before
 * relying on stored addresses; clearAll() ends a session and shuts out writes of older pools.
 */
#include "subscription/subscribe_url_pool.h"

#include "common/async/detached_task.h"
#include "common/async/flow_await.h"
#include "common/json.h"
#include "common/log/file_logger.h"
#include "common/log/log_sanitizer.h"
#include "common/security/protected_text.h"
#include "common/security/url_obfuscation.h"
#include "common/storage/key_value_store.h"
#include "subscription/download_error.h"
#include "subscription/subscription_url_helper.h"

#include <QTimer>

namespace kestivo::subscription {

namespace {

const FileLogger& logger()
{
    static const FileLogger instance(QStringLiteral("subscribe_url_pool"));
    return instance;
}

// One count for the whole process, raised by clearAll. A pool whose own copy lags behind belongs
// to an ended session and may no longer write.
int& generationCounter()
{
    static int generation = 0;
    return generation;
}

DownloadError poolError(const QString& text)
{
    return DownloadError(DownloadError::Kind::plain, text);
}

// A null completer means that no such write was started, so there is nothing to wait for.
QCoro::Task<> awaitQuietly(std::shared_ptr<Completer<bool>> write)
{
    if (!write)
        co_return;
    try {
        co_await write->future();
    } catch (...) {
        // A failed write is told by its own detached flow; only its end is waited for here.
    }
}

} // namespace

// What the candidates of one race share. The waiting frame and each detached candidate task hold
// it by shared_ptr, so a loser that ends late still finds it alive.
struct SubscribeUrlPool::Race {
    std::shared_ptr<Completer<SubscribeDownloadResult>> done = Completer<SubscribeDownloadResult>::create();
    QStringList candidates;
    // One token for each launched candidate; the winner cancels through them.
    QList<CancelToken> tokens;
    QList<QPair<QString, QString>> errors;
    // Candidates that have not failed yet, including those not launched, so the race cannot be
    // declared lost while some still wait for their start.
    int outstanding = 0;
    bool restLaunched = false;
    std::unique_ptr<QTimer> timer;
    QString socks;
};

SubscribeUrlPool::SubscribeUrlPool(std::shared_ptr<KeyValueStore> prefs, std::function<QStringList()> origins,
                                   std::function<QCoro::Task<QString>()> subscribeUrl)
    : SubscribeUrlPool(std::move(prefs), std::move(origins), std::move(subscribeUrl), Timings())
{ }

SubscribeUrlPool::SubscribeUrlPool(std::shared_ptr<KeyValueStore> prefs, std::function<QStringList()> origins,
                                   std::function<QCoro::Task<QString>()> subscribeUrl, Timings timings)
    : m_prefs(std::move(prefs))
    , m_origins(std::move(origins))
    , m_subscribeUrl(std::move(subscribeUrl))
    , m_timings(timings)
{
    // Taking the present count lets a pool made after a logout write, while pools made before it
    // stay shut out.
    m_state->generation = generationCounter();
}

int SubscribeUrlPool::currentGeneration()
{
    return generationCounter();
}

// Reads the record into locals and takes it over only when all of it is well formed: a single
// entry of the wrong type discards the whole list.
QCoro::Task<> SubscribeUrlPool::load()
{
    const std::optional<QString> stored = m_prefs->getString(QString::fromLatin1(kRecordKey));
    if (!stored)
        co_return;
    // The protected form; a record written before it is the bare JSON text
    // with each address obfuscated, which still reads.
    const std::optional<QString> unprotected = co_await carryFlow(m_owner, unprotectText(*stored));
    // Text that does not unprotect is taken for the older form; if it is not that either, the
    // parse below fails and the record is ignored.
    const bool legacy = !unprotected;
    const QString text = unprotected.value_or(*stored);
    try {
        const Json record = Json::parse(text.toStdString());
        if (!record.is_object())
            throw std::invalid_argument("not an object");
        QStringList urls;
        const auto list = record.find("urls");
        if (list != record.end() && !list->is_null()) {
            if (!list->is_array())
                throw std::invalid_argument("urls is not an array");
            for (const Json& item : *list) {
                if (!item.is_string())
                    throw std::invalid_argument("url is not text");
                const QString value = QString::fromStdString(item.get<std::string>());
                const QString url
                    = SubscriptionUrlHelper::ensureScheme(legacy ? kestivo::deobfuscateUrl(value) : value);
                // Duplicates, including those that only become equal once the scheme is added,
                // keep their first place, as position is preference.
                if (!urls.contains(url))
                    urls.append(url);
            }
        }
        std::optional<DateTime> at;
        const auto time = record.find("lastDiscoverAt");
        if (time != record.end() && !time->is_null()) {
            if (!time->is_number_integer())
                throw std::invalid_argument("lastDiscoverAt is not an integer");
            at = DateTime::fromQDateTime(QDateTime::fromMSecsSinceEpoch(time->get<qint64>()));
        }
        m_state->urls = urls;
        m_state->lastDiscoverAt = at;
        logger().info(QStringLiteral("[Pool] 已载入 %1 个 URL").arg(urls.size()));
    } catch (const std::exception& e) {
        // Without a discovery time the pool counts as stale, so the next download asks for
        // addresses again.
        m_state->urls.clear();
        m_state->lastDiscoverAt.reset();
        logger().warning(QStringLiteral("缓存损坏，已忽略: ") + QString::fromUtf8(e.what()));
    }
}

bool SubscribeUrlPool::isStale() const
{
    if (!m_state->lastDiscoverAt)
        return true;
    const qint64 age = m_state->lastDiscoverAt->toQDateTime().msecsTo(QDateTime::currentDateTime());
    // A pool exactly kFreshFor old is still fresh; one that has never been through a discovery was
    // already reported stale above.
    return age > std::chrono::duration_cast<std::chrono::milliseconds>(kFreshFor).count();
}

QCoro::Task<> SubscribeUrlPool::persist()
{
    // Nothing of this object is touched after the first wait: a write may
    // outlive the pool that started it.
    auto state = m_state;
    auto prefs = m_prefs;
    // After a logout the stored record has to stay gone, so a write requested during or after the
    // clearing is turned away before it starts.
    if (state->clearing || state->generation != generationCounter()) {
        logger().info(QStringLiteral("[Pool] _persist 中止: clearAll 进行中 / 已登出 (logout)"));
        co_return;
    }
    // The list is copied into the record before the first wait, so later changes of order do not
    // mix into this write; they start their own.
    Json urls = Json::array();
    for (const QString& url : state->urls)
        urls.push_back(url.toStdString());
    Json record = Json::object();
    record["urls"] = urls;
    record["lastDiscoverAt"]
        = state->lastDiscoverAt ? Json(state->lastDiscoverAt->toQDateTime().toMSecsSinceEpoch()) : Json(nullptr);
    const int count = int(state->urls.size());
    try {
        const QString sealed = co_await protectText(QString::fromStdString(record.dump()));
        const bool ok = co_await prefs->writeString(QString::fromLatin1(kRecordKey), sealed);
        if (!ok)
            logger().warning(QStringLiteral("[Pool] 写入失败 (%1 个 URL)").arg(count));
    } catch (const std::exception& e) {
        logger().warning(QStringLiteral("[Pool] 写入失败 (%1 个 URL): %2").arg(count).arg(QString::fromUtf8(e.what())));
    }
}

// Runs persist() as a detached flow, so that the write goes on when the caller is dropped. The
// completer tells only that the write has ended: it gets true even if persist() logged a failure.
std::shared_ptr<Completer<bool>> SubscribeUrlPool::persistTracked()
{
    auto done = Completer<bool>::create();
    detachTask([](SubscribeUrlPool* self, std::shared_ptr<Completer<bool>> into) -> QCoro::Task<> {
        co_await self->persist();
        into->complete(true);
    }(this, done));
    return done;
}

// The order changes at once, before any wait, so the next download already sees it. A mirror that
// won is not in the list and changes nothing.
QCoro::Task<> SubscribeUrlPool::promote(QString url)
{
    const qsizetype at = m_state->urls.indexOf(url);
    if (at < 0)
        co_return;
    m_state->urls.move(at, 0);
    auto write = persistTracked();
    // Remembered so that clearAll can wait for this write before it removes the record.
    m_state->lastPromoteWrite = write;
    co_await awaitQuietly(write);
}

// Moves the address to the end: demoting A in A, B, C gives B, C, A. With a single entry there is
// nothing to reorder, so nothing is written.
QCoro::Task<> SubscribeUrlPool::demote(QString url)
{
    const qsizetype at = m_state->urls.indexOf(url);
    if (m_state->urls.size() <= 1 || at < 0)
        co_return;
    m_state->urls.move(at, m_state->urls.size() - 1);
    auto write = persistTracked();
    m_state->lastDemoteWrite = write;
    co_await awaitQuietly(write);
}

// Decides by the token in the address whether it belongs to the subscription already listed. Only
// the state in memory changes; the record follows with the next persist().
void SubscribeUrlPool::adoptSubscription(const QString& url)
{
    if (url.isEmpty())
        return;
    const std::optional<QString> token = SubscriptionUrlHelper::extractTokenFromUrl(url);
    bool changed = false;
    if (token) {
        for (const QString& listed : m_state->urls) {
            const std::optional<QString> other = SubscriptionUrlHelper::extractTokenFromUrl(listed);
            // A listed address without a readable token is no evidence of a change; one differing
            // token is enough.
            if (other && *other != *token)
                changed = true;
        }
    }
    // Same subscription: the address joins at the end, so learned preferences and the discovery
    // time stay.
    if (!m_state->urls.isEmpty() && !changed) {
        if (!m_state->urls.contains(url))
            m_state->urls.append(url);
        return;
    }
    // The old addresses belong to another subscription, or there were none. Dropping the discovery
    // time makes the pool stale, so the next download looks for this subscription's other
    // addresses.
    m_state->urls = QStringList { url };
    m_state->lastDiscoverAt.reset();
}

QStringList SubscribeUrlPool::candidates() const
{
    const QStringList listed = m_state->urls;
    if (listed.isEmpty())
        return {};
    const QStringList origins = m_origins ? m_origins() : QStringList();
    if (origins.isEmpty())
        return listed;
    // Starts with the listed addresses, so a mirror that equals another entry is not tried twice.
    QStringList seen = listed;
    QStringList extras;
    for (const QString& url : listed) {
        for (const QString& mirror : SubscriptionUrlHelper::mirrorOnOrigins(url, origins)) {
            // The limit of four holds for all listed addresses together, so mirrors of the first
            // ones can use it up.
            if (extras.size() >= 4)
                break;
            if (seen.contains(mirror))
                continue;
            seen.append(mirror);
            extras.append(mirror);
        }
    }
    if (!extras.isEmpty())
        logger().info(QStringLiteral("[Pool] 追加 %1 个镜像候选").arg(extras.size()));
    // Mirrors come last, which leaves the known addresses their head start in a race and their
    // turn in a serial download.
    return listed + extras;
}

// Lets one discovery run at a time: a second caller waits for the running one and shares its
// outcome, error included.
QCoro::Task<> SubscribeUrlPool::discover()
{
    if (auto running = m_state->discovery) {
        logger().info(QStringLiteral("[Pool] 等待进行中的 discover"));
        co_await carryFlow(m_owner, running->future());
        co_return;
    }
    auto done = Completer<bool>::create();
    m_state->discovery = done;
    std::exception_ptr failure;
    try {
        co_await doDiscover();
    } catch (...) {
        failure = std::current_exception();
    }
    // The pool is gone, so no member may be touched any more. Only the local completer is used, to
    // release those still waiting.
    if (isOwnerGone(failure)) {
        done->complete(false);
        std::rethrow_exception(failure);
    }
    // clearAll may have dropped this discovery and a newer one may stand in its place, so only our
    // own entry is removed. That happens before completing, so a caller who resumes can start a
    // new one.
    if (m_state->discovery == done)
        m_state->discovery.reset();
    if (failure) {
        done->completeError(failure);
        std::rethrow_exception(failure);
    }
    done->complete(true);
}

// Asks the source up to eight times, since each answer brings one address and later answers may
// differ. It stops early on an empty answer, on enough repeats in a row, or after two failures
// with nothing found.
QCoro::Task<> SubscribeUrlPool::doDiscover()
{
    QStringList found;
    int repeats = 0;
    int failures = 0;
    bool emptyAnswer = false;
    for (int n = 1; n <= 8; ++n) {
        bool stop = false;
        try {
            // The copy keeps the callable alive in this frame while its task runs, even if the
            // pool is destroyed meanwhile.
            const auto ask = m_subscribeUrl;
            QString url = co_await carryFlow(m_owner, ask());
            if (url.isEmpty()) {
                emptyAnswer = true;
                break;
            }
            url = SubscriptionUrlHelper::ensureScheme(url);
            if (!found.contains(url)) {
                found.append(url);
                logger().info(QStringLiteral("  discover #%1 新 URL: %2").arg(n).arg(maskUrl(url)));
                repeats = 0;
            } else {
                ++repeats;
                // The more addresses are known, the more repeats it takes: with one address the
                // limit is 3, so asks 2, 3 and 4 repeating it end the search; with four it is 4.
                const int limit = std::clamp(int(found.size()), 3, 5);
                if (repeats >= limit) {
                    logger().info(QStringLiteral("  discover 连续 %1 次重复，结束").arg(repeats));
                    stop = true;
                }
            }
        } catch (const std::exception& e) {
            logger().warning(QStringLiteral("  discover 单次失败（不致命）: ") + QString::fromUtf8(e.what()));
            ++failures;
            // Once an address is found, failures only use up asks and no longer end the search.
            if (failures >= 2 && found.isEmpty())
                stop = true;
        }
        if (stop)
            break;
        if (n < 8) {
            co_await sleepFor(m_owner.watch(), m_timings.discoveryPause);
        }
    }
    if (found.isEmpty()) {
        // An empty answer counts as proof of no subscription only if no ask failed. Otherwise the
        // old list is kept, as losing it over a network fault would leave nothing to download
        // from.
        if (emptyAnswer && failures == 0) {
            m_state->urls.clear();
            m_state->lastDiscoverAt = DateTime::now();
            co_await persist();
            logger().warning(QStringLiteral("面板确认该账户没有订阅地址，已清空地址池"));
        } else {
            logger().warning(QStringLiteral("discover 未找到任何 URL（疑似网络问题），保留当前池"));
        }
        co_return;
    }
    // Known addresses keep their learned order, vanished ones drop out and new ones follow: a pool
    // of B, A, C and a find of A, B, D give B, A, D.
    QStringList next;
    for (const QString& url : m_state->urls)
        if (found.contains(url))
            next.append(url);
    for (const QString& url : found)
        if (!next.contains(url))
            next.append(url);
    m_state->urls = next;
    m_state->lastDiscoverAt = DateTime::now();
    co_await persist();
    logger().info(QStringLiteral("[Pool] discover 完成，共 %1 个 URL").arg(next.size()));
}

// Meant to be detached: no caller receives its errors, so they end here in the log.
QCoro::Task<> SubscribeUrlPool::discoverInBackground()
{
    try {
        co_await discover();
    } catch (const std::exception& e) {
        logger().error(QStringLiteral("discover 失败: ") + QString::fromUtf8(e.what()));
    } catch (const OwnerGone&) {
        // The pool went meanwhile: there is nothing left to discover for.
    }
}

// Callers that arrive during a race share its result; the SOCKS address they pass is then not
// used, as the running race keeps its own.
QCoro::Task<SubscribeDownloadResult> SubscribeUrlPool::raceDownload(QString socks)
{
    if (auto running = m_state->race) {
        logger().info(QStringLiteral("[Pool] 复用进行中的竞速"));
        SubscribeDownloadResult shared = co_await running->future();
        co_return shared;
    }
    // The race does not wait for the refresh and starts on the present list. If that list is
    // empty, doRace joins this same discovery.
    if (isStale())
        detachTask(discoverInBackground());
    auto done = Completer<SubscribeDownloadResult>::create();
    m_state->race = done;
    // The pool may go (a session ended) while the race runs: its caller
    // still gets the answer, and only the shared state is touched again.
    const std::shared_ptr<State> state = m_state;
    std::exception_ptr failure;
    std::optional<SubscribeDownloadResult> result;
    try {
        result = co_await doRace(socks);
    } catch (...) {
        failure = std::current_exception();
    }
    // The entry may have been cleared or replaced during the race, so it is removed only if it is
    // still ours, and before the waiters resume.
    if (state->race == done)
        state->race.reset();
    if (failure) {
        done->completeError(failure);
        std::rethrow_exception(failure);
    }
    done->complete(*result);
    co_return *result;
}

// Starts the first candidate alone and the rest after the stagger time or as soon as the first
// fails, whichever comes first. The first success decides the race; it fails only when each
// candidate has failed.
QCoro::Task<SubscribeDownloadResult> SubscribeUrlPool::doRace(QString socks)
{
    // Taken while the pool surely exists; the candidate tasks use this copy later to learn whether
    // it still does.
    const OwnerWatch watch = m_owner.watch();
    if (m_state->urls.isEmpty()) {
        try {
            co_await discover();
        } catch (const OwnerGone&) {
            // The race's caller still gets its answer: the pool is closed.
            throw poolError(QStringLiteral("订阅地址池已关闭"));
        }
    }
    if (m_state->urls.isEmpty())
        throw poolError(QStringLiteral("未发现任何订阅 URL"));
    auto race = std::make_shared<Race>();
    race->candidates = candidates();
    race->outstanding = int(race->candidates.size());
    race->socks = socks;
    logger().info(QStringLiteral("[Pool] 开始竞速: %1 个候选").arg(race->candidates.size()));

    // The two launchers call each other, so both are declared first and captured by reference.
    std::function<void(const QString&)> launch;
    std::function<void()> launchRest;
    launch = [this, race, watch, &launchRest](const QString& url) {
        CancelToken token;
        race->tokens.append(token);
        const bool first = url == race->candidates.first();
        // All values go in as parameters, because a coroutine copies those into its own frame,
        // whereas captures would vanish with this temporary lambda.
        detachTask([](SubscribeUrlPool* self, OwnerWatch watch, std::shared_ptr<Race> race, QString url,
                      CancelToken token, bool first, std::function<void()> rest) -> QCoro::Task<> {
            std::exception_ptr failure;
            std::optional<SubscribeDownloadResult> result;
            try {
                result = co_await SubscribeDownloadAttempt::downloadOne(url, token, race->socks);
            } catch (...) {
                failure = std::current_exception();
            }
            // The race is decided: a late success is dropped and the error of a cancelled loser is
            // neither logged nor counted.
            if (race->done->isCompleted())
                co_return;
            if (result) {
                logger().info(QStringLiteral("🥇 竞速胜出: %1 (%2 ms)").arg(maskUrl(url)).arg(result->elapsedMs));
                // Completed before the others are cancelled, so that their cancellation errors
                // find the race decided and are ignored.
                race->done->complete(*result);
                for (CancelToken other : race->tokens)
                    if (!(other.isCancelled()))
                        other.cancel();
                // The download may have outlived the pool, so it is touched only after asking the
                // watch.
                if (!watch.gone())
                    co_await self->promote(url);
                co_return;
            }
            const QString text = DownloadError::textOf(failure);
            race->errors.append({ url, text });
            logger().warning(QStringLiteral("竞速候选失败: %1: %2").arg(maskUrl(url), text));
            // A failed favourite brings the others in at once instead of letting them wait for the
            // timer.
            if (first && rest)
                rest();
            // The last failure ends the race with an error that lists each candidate, its address
            // masked.
            if (--race->outstanding == 0) {
                QStringList lines;
                for (const auto& [failedUrl, error] : race->errors)
                    lines << QStringLiteral("  - %1: %2").arg(maskUrl(failedUrl), error);
                logger().error(QStringLiteral("🚫 所有 URL 竞速失败:\n") + lines.join(u'\n'));
                race->done->completeError(std::make_exception_ptr(poolError(
                    QStringLiteral("所有订阅源均不可达 (尝试 %1 个)\n").arg(race->errors.size()) + lines.join(u'\n'))));
            }
        }(this, watch, race, url, token, first, race->candidates.size() > 1 ? launchRest : std::function<void()>()));
    };
    // Reached from the timer or from the first candidate's failure. The flag makes the second of
    // them do nothing, so no candidate is launched twice.
    launchRest = [race, &launch]() {
        if (race->restLaunched || race->done->isCompleted())
            return;
        race->restLaunched = true;
        if (race->timer)
            race->timer->stop();
        for (qsizetype i = 1; i < race->candidates.size(); ++i)
            launch(race->candidates.at(i));
    };
    // The launchers are only used while this frame waits for the race.
    if (race->candidates.size() > 1) {
        race->timer = std::make_unique<QTimer>();
        race->timer->setSingleShot(true);
        QObject::connect(race->timer.get(), &QTimer::timeout, [&launchRest] { launchRest(); });
        race->timer->start(m_timings.stagger);
    }
    launch(race->candidates.first());
    std::exception_ptr failure;
    std::optional<SubscribeDownloadResult> result;
    try {
        result = co_await race->done->future();
    } catch (...) {
        failure = std::current_exception();
    }
    if (race->timer)
        race->timer->stop();
    // Late candidates must no longer reach the launchers of this frame.
    race->restLaunched = true;
    if (failure)
        std::rethrow_exception(failure);
    co_return *result;
}

// Tries the candidates in order until one delivers, recording each in the caller's list, which has
// to outlive this call. The exclusions are a copy, so the same list can serve as both arguments.
QCoro::Task<SubscribeDownloadResult>
SubscribeUrlPool::trySerialExcluding(QStringList excluded, std::optional<QString> socks, QStringList* tried)
{
    std::optional<QString> lastError;
    // The loop walks a copy of the list, so the demotions below do not disturb it.
    for (const QString& url : candidates()) {
        if (excluded.contains(url))
            continue;
        tried->append(url);
        std::exception_ptr failure;
        try {
            SubscribeDownloadResult result
                = co_await carryFlow(m_owner, SubscribeDownloadAttempt::downloadOne(url, CancelToken(), socks));
            // Detached, so the caller gets the result without waiting for the new order to be
            // stored.
            detachTask(promote(url));
            co_return result;
        } catch (const OwnerGone&) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        lastError = DownloadError::textOf(failure);
        logger().warning(QStringLiteral("逐个下载失败: %1: %2").arg(maskUrl(url), *lastError));
        // Each failure goes to the back, so a full round of failures restores the order: A, B
        // becomes B, A and then A, B again.
        co_await demote(url);
    }
    throw poolError(QStringLiteral("所有订阅源均不可达: ") + lastError.value_or(QStringLiteral("null")));
}

// Allows two rounds with a fresh discovery between them. Unlike the race, it waits for the
// discovery of a stale pool before downloading.
QCoro::Task<SubscribeDownloadResult> SubscribeUrlPool::serialDownload(std::optional<QString> socks)
{
    if (m_state->urls.isEmpty() || isStale())
        co_await discover();
    if (m_state->urls.isEmpty())
        throw poolError(QStringLiteral("未发现任何订阅 URL"));
    QStringList tried;
    std::exception_ptr first;
    try {
        SubscribeDownloadResult result = co_await trySerialExcluding({}, socks, &tried);
        co_return result;
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        first = std::current_exception();
    }
    logger().warning(QStringLiteral("第一轮全部失败，重新 discover"));
    co_await discover();
    int fresh = 0;
    for (const QString& url : m_state->urls)
        if (!tried.contains(url))
            ++fresh;
    // With no new address a second round would only repeat the first, so the caller gets the first
    // round's error.
    if (fresh == 0) {
        logger().warning(QStringLiteral("re-discover 未发现任何新 URL, 不再重试"));
        std::rethrow_exception(first);
    }
    logger().info(QStringLiteral("re-discover 发现 %1 个新 URL").arg(fresh));
    SubscribeDownloadResult result = co_await trySerialExcluding(tried, socks, &tried);
    co_return result;
}

// For bodies that downloaded well but were refused by the caller: the address loses its rank but
// stays in the pool.
QCoro::Task<> SubscribeUrlPool::reportContentInvalid(QString url)
{
    logger().warning(QStringLiteral("URL 报告内容无效 (上层校验失败): ") + maskUrl(url));
    co_await demote(url);
}

QCoro::Task<> SubscribeUrlPool::clearAll()
{
    // Set before the first wait, so that no new write can start while the running ones are waited
    // for.
    m_state->clearing = true;
    // Raising the count shuts out other pools still alive, while this one takes the new number and
    // can write again once the clearing is over.
    m_state->generation = ++generationCounter();
    // These writes passed their check before the flag was set. Removing the record while one is
    // running would let it bring the record back.
    co_await carryFlow(m_owner, awaitQuietly(m_state->lastPromoteWrite));
    co_await carryFlow(m_owner, awaitQuietly(m_state->lastDemoteWrite));
    m_state->urls.clear();
    m_state->lastDiscoverAt.reset();
    // Running operations are forgotten, so that the next caller starts afresh instead of joining
    // one from the old session.
    m_state->discovery.reset();
    m_state->race.reset();
    co_await carryFlow(m_owner, m_prefs->writeRemoval(QString::fromLatin1(kRecordKey)));
    m_state->clearing = false;
    logger().info(QStringLiteral("[Pool] 已清空（logout 触发）"));
}

} // namespace kestivo::subscription
