/*
 * Imports a subscription as the current profile: download, check, apply, then remove the older
 * subscription profiles. importSubscription lets one import per URL through, and runAttempt drives
 * the steps and may run them all a second time. downloadAndValidate picks the source: the
 * encrypted service, or else the address pool, then the address itself and its mirrors. Errors
 * travel upwards as exceptions whose texts gain prefixes on the way and are matched again by
 * classifyError and importFailureReason, so their wording is part of the logic. Errors that say
 * the owner is gone pass through unchanged.
 */
#include "app/import/board_profile_import_service.h"

#include "common/async/completer.h"
#include "common/async/detached_task.h"
#include "common/async/flow_await.h"
#include "common/async/network_transition_gate.h"
#include "common/localized_text_source.h"
#include "common/log/file_logger.h"
#include "common/log/ignored_failure.h"
#include "common/log/log_sanitizer.h"
#include "common/security/encrypted_profile_io.h"
#include "common/text_keys.h"
#include "core/mihomo/core_error.h"
#include "pipeline/config_sanity.h"
#include "subscription/download_error.h"
#include "subscription/encrypted_subscription_service.h"
#include "subscription/subscription_downloader.h"
#include "subscription/subscription_url_helper.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <stdexcept>

namespace kestivo {

using subscription::DownloadError;
using subscription::SubscriptionUrlHelper;
using Kind = subscription::DownloadError::Kind;

namespace {

const FileLogger& logger()
{
    static const FileLogger instance(QStringLiteral("profile_import_service"));
    return instance;
}

QString textOf(const std::exception_ptr& error)
{
    return DownloadError::textOf(error);
}

DownloadError plainError(const QString& message)
{
    return DownloadError(Kind::plain, message);
}

// The other half of withDeadline. It runs detached and owns the task, so the work can go on after
// the waiter has given up. Whether done is already completed tells if the deadline came first.
template <typename T>
QCoro::Task<> settleInto(QCoro::Task<T> task, std::shared_ptr<Completer<T>> done, std::function<void(T)> onLate)
{
    try {
        T value = co_await std::move(task);
        if (done->isCompleted()) {
            if (onLate)
                onLate(std::move(value));
        } else {
            done->complete(std::move(value));
        }
    } catch (...) {
        done->completeError(std::current_exception());
    }
}

/// Waits at most `limit` for the task. When the time runs out, onTimeout
/// gives the error to fail with (and stops the work); a result that still
/// arrives goes to onLate.
template <typename T>
QCoro::Task<T> withDeadline(QCoro::Task<T> task, std::chrono::milliseconds limit,
                            std::function<std::exception_ptr()> onTimeout, std::function<void(T)> onLate)
{
    auto done = Completer<T>::create();
    // The timer is not stopped when the task is in time: it fires later, finds done completed and
    // does nothing. The timer and settleInto each hold done, so it outlives the waiting coroutine.
    QTimer::singleShot(limit, Qt::PreciseTimer, [done, onTimeout] {
        if (!done->isCompleted())
            done->completeError(onTimeout());
    });
    detachTask(settleInto<T>(std::move(task), done, std::move(onLate)));
    T value = co_await done->future();
    co_return value;
}

/// The error as the import step raises it.
DownloadError wrapDownloadFailure(const std::exception_ptr& failure)
{
    const QString text = textOf(failure);
    try {
        // Thrown again so that the kind can be read from the exception's type. The prefix added
        // here steers classifyError later: 网络连接失败 contains 连接失败 and gives networkError, while
        // HTTP请求失败 gives downloadError unless the message also holds one of the network words.
        std::rethrow_exception(failure);
    } catch (const DownloadError& e) {
        if (e.kind() == Kind::timeout)
            return plainError(QStringLiteral("下载超时: ") + e.message());
        if (e.kind() == Kind::socket)
            return plainError(QStringLiteral("网络连接失败: ") + text);
        if (e.kind() == Kind::http)
            return plainError(QStringLiteral("HTTP请求失败: ") + e.message());
    } catch (...) {
        // Not a download error by type: the text below decides.
    }
    // Errors of other types and DownloadErrors of the remaining kinds both arrive here.
    if (text.contains(QLatin1String("validateConfig")))
        return plainError(QStringLiteral("配置文件格式错误: ") + text);
    return plainError(QStringLiteral("下载配置失败: ") + text);
}

// There is one line more than there are line breaks: "a\n\nb\n" counts as 4, or as 2 with
// nonBlank.
int countLines(const QString& text, bool nonBlank)
{
    int n = 0;
    for (const auto line : QStringView(text).split(u'\n'))
        if (!nonBlank || !line.trimmed().isEmpty())
            ++n;
    return n;
}

} // namespace

BoardProfileImportService::BoardProfileImportService(Services services)
    : BoardProfileImportService(std::move(services), Timings())
{ }

BoardProfileImportService::BoardProfileImportService(Services services, Timings timings)
    : m_services(std::move(services))
    , m_timings(timings)
{ }

std::optional<Profile> BoardProfileImportService::currentProfile() const
{
    return getProfile(m_services.app.profiles(), m_services.app.currentProfileId());
}

// Removes the stored body of a profile that will not be used. The result of QFile::remove is not
// looked at, so a file that is already missing is no error, and callers can await or detach this
// during their own error handling.
QCoro::Task<> BoardProfileImportService::deleteBody(QString id)
{
    try {
        QFile::remove(m_services.app.profilePath(id));
    } catch (...) {
        logIgnoredFailure(u"profile_import_service");
    }
    co_return;
}

QCoro::Task<ImportResult>
BoardProfileImportService::importSubscription(QString url, std::function<bool()> isCancelled,
                                              std::function<void(ImportStatus, QString)> onProgress)
{
    // The URL is compared as an exact string, so a different one can be imported meanwhile. No
    // co_await stands between this test and the insert, so a second call on the same thread cannot
    // slip in.
    if (m_inFlight.contains(url))
        co_return ImportResult::failure(localizedText(msg::impInProgressWait));
    m_inFlight.insert(url);
    ImportResult result;
    try {
        result = co_await runAttempt(url, isCancelled, onProgress);
    } catch (...) {
        // Once the owner is gone the members must not be touched, so the error leaves before
        // m_inFlight is used again.
        if (isOwnerGone(std::current_exception()))
            throw;
        result = ImportResult::failure(localizedText(msg::impErrUnknown));
    }
    m_inFlight.remove(url);
    co_return result;
}

// Each pass of the loop ends in an outcome, in a stored failure or with the owner's end. The
// failure is handled below the try block, because waiting for the gate needs co_await, which a
// catch handler does not allow.
QCoro::Task<ImportResult> BoardProfileImportService::runAttempt(QString url, std::function<bool()> isCancelled,
                                                                std::function<void(ImportStatus, QString)> onProgress)
{
    auto& gate = NetworkTransitionGate::instance();
    // Compared with the gate's epoch when a pass fails; a difference means that the network
    // changed during that pass.
    qint64 startEpoch = gate.epoch();
    bool retried = false;
    auto cancelled = [&] { return isCancelled && isCancelled(); };
    auto report = [&](ImportStatus status, const QString& message) {
        if (onProgress)
            onProgress(status, message);
    };

    for (;;) {
        QElapsedTimer stopwatch;
        stopwatch.start();
        std::exception_ptr failure;
        std::optional<ImportResult> outcome;
        try {
            logger().info(QStringLiteral("开始导入订阅: ") + maskUrl(url));
            const bool waited = co_await carryFlow(m_owner, gate.waitUntilSettled());
            if (waited)
                logger().info(QStringLiteral("数据通路正在重建，已等待其稳定后再下载"));
            report(ImportStatus::downloading, localizedText(msg::impStepDownloading));
            // Remembered for two uses after the download: it stands in when no profile is current
            // any more, and the favorites are taken over from it.
            const std::optional<Profile> before = currentProfile();

            // The deadline stops the download, not only the wait: an
            // abandoned download writes nothing and commits nothing.
            CancelToken downloadCancel;
            // Shared with downloadAndValidate, which reads it after the direct download to tell a
            // late finish from one in time.
            auto abandoned = std::make_shared<bool>(false);
            auto onTimeout = [downloadCancel, abandoned]() mutable {
                *abandoned = true;
                downloadCancel.cancel();
                return std::make_exception_ptr(plainError(QString::fromUtf8(kDeadlineText)));
            };
            // The late result can arrive after the service has ended, so the watch is captured
            // beside this and asked before deleteBody is started.
            auto onLate = [this, watch = m_owner.watch()](Profile late) {
                logger().warning(QStringLiteral("超时后才完成的下载已丢弃: ") + late.id);
                if (!watch.gone())
                    detachTask(deleteBody(late.id));
            };
            const Profile fresh
                = co_await carryFlow(m_owner,
                                     withDeadline<Profile>(downloadAndValidate(url, abandoned, downloadCancel),
                                                           m_timings.download, onTimeout, onLate));

            std::optional<QString> body;
            try {
                body = co_await carryFlow(m_owner,
                                          EncryptedProfileIo::readAsString(m_services.app.profilePath(fresh.id)));
            } catch (...) {
                // Unread, the body goes on without the check for real nodes.
                logIgnoredFailure(u"profile_import_service");
            }
            // An unread or blank body passes; only a text without real nodes is refused. The file
            // goes first, because no profile will refer to it after the throw.
            if (body && !body->trimmed().isEmpty() && !configHasRealNodes(*body)) {
                co_await deleteBody(fresh.id);
                throw plainError(QString::fromUtf8(kNoRealNodesText));
            }
            report(ImportStatus::validating, localizedText(msg::impStepValidating));

            // Cancelling is asked about three times on the way to success, and the later it is
            // seen, the more has to be taken back: here and after the favorites it is the body
            // file, after addProfile the listed profile and what was applied.
            if (cancelled()) {
                logger().info(QStringLiteral("导入已在退出登录时取消，跳过写入"));
                co_await deleteBody(fresh.id);
                outcome = ImportResult::failure(localizedText(msg::impCanceled));
            } else {
                // Read again, because the user may have switched profiles or changed settings
                // during the download.
                std::optional<Profile> previous = currentProfile();
                if (!previous)
                    previous = before;
                // merged starts as a copy of fresh and keeps its id, so the body already stored
                // under that id belongs to it.
                const Profile merged = inheritUserState(fresh, previous);
                if (before) {
                    co_await carryFlow(m_owner, m_services.app.inheritFavorites(before->id, fresh.id));
                }
                if (cancelled()) {
                    logger().info(QStringLiteral("导入已取消，新配置不加入列表"));
                    co_await deleteBody(fresh.id);
                    outcome = ImportResult::failure(localizedText(msg::impCanceled));
                } else {
                    report(ImportStatus::adding, localizedText(msg::impStepApplying));
                    co_await addProfile(merged);
                    if (cancelled()) {
                        logger().info(QStringLiteral("导入已取消，撤回刚加入的配置"));
                        try {
                            co_await carryFlow(m_owner, m_services.app.deleteProfile(merged.id));
                            co_await carryFlow(m_owner, m_services.undoAppliedAfterLogout());
                        } catch (...) {
                            // The import ends as cancelled all the same; the service's own end
                            // passes on.
                            logIgnoredFailure(u"profile_import_service");
                        }
                        outcome = ImportResult::failure(localizedText(msg::impCanceled));
                    } else {
                        report(ImportStatus::cleaning, localizedText(msg::impStepCleaning));
                        // Comes after addProfile on purpose: when applying fails, its exception
                        // skips this line and the old subscription profiles stay.
                        cleanOldUrlProfilesExcept(merged.id);
                        report(ImportStatus::success, localizedText(msg::impSuccess));
                        logger().info(QStringLiteral("导入完成: %1 ms").arg(stopwatch.elapsed()));
                        outcome = ImportResult::succeeded();
                    }
                }
            }
        } catch (...) {
            if (isOwnerGone(std::current_exception()))
                throw;
            failure = std::current_exception();
        }
        if (outcome)
            co_return *outcome;

        const QString text = textOf(failure);
        logger().error(QStringLiteral("导入失败: ") + text);
        // A cancelled import (the user signed out, which itself rebuilds the
        // data path) ends as cancelled: it is neither run again nor reported.
        if (cancelled()) {
            logger().info(QStringLiteral("导入已取消，失败不再重试也不上报"));
            co_return ImportResult::failure(localizedText(msg::impCanceled));
        }
        // From here on only the error's text counts; its type is not asked again.
        const ImportErrorType type = classifyError(text);
        const QString message = userFriendlyMessage(text, type);
        report(ImportStatus::failed, message);
        const bool transitioned = gate.epoch() != startEpoch;
        const bool networkish = type == ImportErrorType::networkError || type == ImportErrorType::downloadError;
        // Say the epoch was 3 at the start and is 4 at a networkError: the gate is awaited,
        // startEpoch takes the settled value and the whole attempt runs once more. A second
        // failure is final even if the epoch moved again, because retried is set. Validation,
        // storage and unknown errors are not repeated, as a network change does not explain them.
        if (!retried && transitioned && networkish) {
            logger().warning(QStringLiteral("失败发生在网络切换期间，等待稳定后整体重试一次"));
            co_await carryFlow(m_owner, gate.waitUntilSettled());
            startEpoch = gate.epoch();
            retried = true;
            continue;
        }
        const std::optional<QString> reason = importFailureReason(text);
        const bool blocked
            = type == ImportErrorType::downloadError && m_services.subscription.subscriptionBlockedLocally();
        // A local block excuses download errors only. Storage and unknown errors without a known
        // reason are not reported either. Whatever the branch, the caller gets the same failure
        // result.
        if (blocked) {
            logger().info(QStringLiteral("订阅在本地已判定不可用，下载失败属预期，不上报"));
        } else if ((type == ImportErrorType::storageError || type == ImportErrorType::unknownError) && !reason) {
        } else {
            QStringList detail { enumName(type) };
            if (reason)
                detail << *reason;
            // startEpoch was renewed for the retry, so after a retry this needs another network
            // change during the second pass. The finished detail reads type, reason,
            // core_transition, retried, joined by | and without the parts that do not apply.
            if (transitioned)
                detail << QStringLiteral("core_transition");
            if (transitioned && retried)
                detail << QStringLiteral("retried");
            m_services.app.reportIssue(QStringLiteral("subscription_import_failed"), detail.join(u'|'));
        }
        co_return ImportResult::failure(message);
    }
}

// Tries the sources in turn until one gives a profile. A failing pool is only logged and the
// direct download follows, but a failure of the encrypted way ends the call without a plain
// download. Except for the owner's end, errors leave through wrapDownloadFailure.
QCoro::Task<Profile> BoardProfileImportService::downloadAndValidate(QString url, std::shared_ptr<bool> abandoned,
                                                                    CancelToken cancel)
{
    // A successful direct download confirms this with commitRebase; a failure takes it back with
    // discardRebase.
    m_services.subscription.rebase();
    std::exception_ptr failure;
    try {
        const bool prefer = co_await carryFlow(m_owner, m_services.app.preferEncrypt());
        if (prefer && SubscriptionUrlHelper::isEncryptedSubscriptionUrl(url)) {
            Profile profile = co_await downloadEncrypted(url);
            co_return profile;
        }
        std::optional<QString> proxy = co_await carryFlow(m_owner, m_services.app.fallbackProxyUrl());
        // An empty text means the same as no fallback proxy, so the code below has only one case
        // to test.
        if (proxy && proxy->isEmpty())
            proxy.reset();
        if (proxy)
            logger().info(QStringLiteral("先直连，失败再走兜底线路"));

        std::optional<subscription::SubscribeDownloadResult> winner;
        try {
            winner = co_await carryFlow(m_owner, m_services.subscription.poolRace(url, proxy.value_or(QString())));
        } catch (...) {
            if (isOwnerGone(std::current_exception()))
                throw;
            logger().warning(QStringLiteral("地址池竞速失败: ") + textOf(std::current_exception()));
        }
        if (winner) {
            std::optional<Profile> made;
            try {
                made = co_await materialize(*winner);
            } catch (...) {
                if (isOwnerGone(std::current_exception()))
                    throw;
                logger().warning(QStringLiteral("地址池结果无法保存: ") + textOf(std::current_exception()));
                // The pool learns that this address gave nothing usable. made stays empty, so
                // control falls through to the direct download below.
                m_services.subscription.poolReportContentInvalid(winner->url);
            }
            if (made) {
                logger().info(QStringLiteral("地址池下载成功: %1 (%2)")
                                  .arg(made->label.value_or(made->id), maskUrl(winner->url)));
                co_return *made;
            }
        } else {
            logger().info(QStringLiteral("地址池无可用地址，直接下载订阅地址"));
        }

        Profile profile = co_await downloadWithMirrors(url, proxy, cancel);
        // Throwing instead of returning skips commitRebase and leads to discardRebase. The
        // importing side has already been given the deadline's error by then.
        if (*abandoned) {
            // Finished after the deadline: nothing of it stays.
            co_await deleteBody(profile.id);
            throw DownloadError::cancelledError();
        }
        logger().info(QStringLiteral("订阅下载完成: ") + profile.label.value_or(profile.id));
        m_services.subscription.commitRebase();
        co_return profile;
    } catch (...) {
        if (isOwnerGone(std::current_exception()))
            throw;
        failure = std::current_exception();
    }
    m_services.subscription.discardRebase();
    throw wrapDownloadFailure(failure);
}

// Tries the address itself, then the same subscription on other reachable origins. The error of
// the first try is kept and thrown when the mirrors fail too, since it belongs to the address that
// was asked for; the mirrors' errors are only logged.
QCoro::Task<Profile> BoardProfileImportService::downloadWithMirrors(QString url, std::optional<QString> proxy,
                                                                    CancelToken cancel)
{
    std::exception_ptr first;
    try {
        Profile profile = co_await downloadOnce(url, proxy, cancel);
        co_return profile;
    } catch (...) {
        if (isOwnerGone(std::current_exception()))
            throw;
        first = std::current_exception();
    }
    // Mirrors are tried for transport errors alone. Any other failure, or a cancelled import, ends
    // at once with the first error.
    if (cancel.isCancelled() || !isTransportError(textOf(first)))
        std::rethrow_exception(first);
    const QStringList mirrors = SubscriptionUrlHelper::mirrorOnOrigins(url, m_services.subscription.reachableOrigins());
    if (mirrors.isEmpty())
        std::rethrow_exception(first);
    logger().warning(QStringLiteral("订阅地址下载失败，尝试 %1 个镜像: %2").arg(mirrors.size()).arg(textOf(first)));
    for (const QString& mirror : mirrors) {
        try {
            Profile profile = co_await downloadOnce(mirror, proxy, cancel);
            logger().info(QStringLiteral("镜像下载成功: ") + maskUrl(mirror));
            co_return profile;
        } catch (...) {
            if (isOwnerGone(std::current_exception()))
                throw;
            logger().warning(
                QStringLiteral("镜像下载失败: %1 %2").arg(maskUrl(mirror), textOf(std::current_exception())));
        }
        // Without this check the remaining mirrors would still be started after the import's
        // deadline has passed.
        if (cancel.isCancelled())
            break;
    }
    std::rethrow_exception(first);
}

// Downloads one address within m_timings.oneDownload. That limit starts anew for each mirror,
// while m_timings.download in runAttempt bounds all of them together. The account's expiry and ban
// state are read afresh for each address.
QCoro::Task<Profile> BoardProfileImportService::downloadOnce(QString address, std::optional<QString> proxy,
                                                             CancelToken cancel)
{
    const std::optional<qint64> expiry = m_services.app.accountExpiry();
    const bool banned = m_services.app.accountBanned();
    // This download's own token, cancelled by its deadline or with the import's.
    CancelToken own;
    auto link = std::make_shared<QObject>();
    cancel.whenCancelled(link.get(), [own]() mutable { own.cancel(); });
    const auto limit = m_timings.oneDownload;
    // Cancels own and leaves the import's token alone, so the next mirror can still run. The
    // message is one of the marks isTransportError looks for, which lets a slow address move on to
    // the mirrors.
    auto onTimeout = [own, limit]() mutable {
        own.cancel();
        return std::make_exception_ptr(DownloadError(Kind::timeout, QStringLiteral("下载超时"), limit));
    };
    auto onLate = [this, watch = m_owner.watch()](Profile late) {
        if (!watch.gone())
            detachTask(deleteBody(late.id));
    };
    Profile profile = co_await carryFlow(
        m_owner,
        withDeadline<Profile>(subscription::SubscriptionDownloader::downloadSubscription(
                                  address, banned, expiry, proxy, own, m_services.app.profilePath.function()),
                              limit, onTimeout, onLate));
    co_return profile;
}

// Asks with the login data first and with the token taken from the URL second. A first answer
// without success is treated like an exception: it is logged and result stays empty. The second
// answer is final, and a URL without a token fails before it is asked for.
QCoro::Task<Profile> BoardProfileImportService::downloadEncrypted(QString url)
{
    using subscription::EncryptedSubscriptionService;
    std::exception_ptr failure;
    try {
        const bool prefer = co_await carryFlow(m_owner, m_services.app.preferEncrypt());
        logger().info(QStringLiteral("加密订阅: prefer=%1, race=%1")
                          .arg(prefer ? QStringLiteral("true") : QStringLiteral("false")));
        std::optional<subscription::SubscriptionResult> result;
        try {
            subscription::SubscriptionResult fromLogin = co_await carryFlow(
                m_owner, EncryptedSubscriptionService::getSubscriptionSmart(std::nullopt, prefer, prefer));
            if (fromLogin.success)
                result = fromLogin;
            else
                logger().warning(QStringLiteral("从登录数据获取加密订阅失败: ") + fromLogin.error.value_or(QString()));
        } catch (...) {
            if (isOwnerGone(std::current_exception()))
                throw;
            logger().warning(QStringLiteral("从登录数据获取加密订阅失败: ") + textOf(std::current_exception()));
        }
        if (!result) {
            const std::optional<QString> token = SubscriptionUrlHelper::extractTokenFromUrl(url);
            if (!token)
                throw plainError(QStringLiteral("所有token获取方式都失败: ") + maskUrl(url));
            logger().info(QStringLiteral("从地址提取 token，长度 %1").arg(token->size()));
            result = co_await carryFlow(m_owner,
                                        EncryptedSubscriptionService::getSubscriptionSmart(*token, prefer, prefer));
        }
        if (!result->success)
            throw plainError(QStringLiteral("加密订阅获取失败: ") + result->error.value_or(QString()));
        logger().info(QStringLiteral("加密模式: %1%2")
                          .arg(result->encryption ? QStringLiteral("加密") : QStringLiteral("明文"),
                               result->keyUsed ? QStringLiteral(" (使用了注入的密钥)") : QString()));
        const QString data = result->data.value_or(QString());
        // Blank content is refused before a profile is created, so there is no file to remove.
        if (data.trimmed().isEmpty())
            throw plainError(QStringLiteral("解密后的配置内容为空"));
        logger().debug(
            QStringLiteral("配置 %1 行, %2 非空行").arg(countLines(data, false)).arg(countLines(data, true)));
        Profile profile = Profile::normal(url);
        const QString path = m_services.app.profilePath(profile.id);
        // Makes sure the directory is there before the body is written into it.
        QDir().mkpath(QFileInfo(path).absolutePath());
        co_await carryFlow(m_owner, EncryptedProfileIo::writeAsString(path, data));
        profile.lastUpdateDate = DateTime::now();
        const QString header = result->subscriptionUserinfo.value_or(QString());
        // Set in both cases, to a default SubscriptionInfo when there is no header, because the
        // log call below dereferences it.
        profile.subscriptionInfo = header.isEmpty() ? SubscriptionInfo {} : SubscriptionInfo::formHString(header);
        logger().info(QStringLiteral("流量: 上传 %1, 下载 %2, 总计 %3")
                          .arg(profile.subscriptionInfo->upload)
                          .arg(profile.subscriptionInfo->download)
                          .arg(profile.subscriptionInfo->total));
        co_return profile;
    } catch (...) {
        if (isOwnerGone(std::current_exception()))
            throw;
        failure = std::current_exception();
    }
    logger().error(QStringLiteral("加密订阅处理失败: ") + textOf(failure));
    // The inner text is kept whole, so importFailureReason can still find a key or format message
    // behind the added prefixes.
    throw plainError(QStringLiteral("加密订阅处理失败: ") + textOf(failure));
}

// Stores a pool result as a new profile. Its URL is result.url, the address the pool result came
// from, which can differ from the URL the import was started with. Without a file name in the
// result, the profile's id serves as the label.
QCoro::Task<Profile> BoardProfileImportService::materialize(subscription::SubscribeDownloadResult result)
{
    Profile profile = Profile::normal(result.url);
    const QString path = m_services.app.profilePath(profile.id);
    QDir().mkpath(QFileInfo(path).absolutePath());
    co_await carryFlow(m_owner, EncryptedProfileIo::writeAsString(path, result.text));
    profile.label = result.fileName ? *result.fileName : profile.id;
    profile.subscriptionInfo = result.info;
    profile.lastUpdateDate = DateTime::now();
    co_return profile;
}

// Bounds only the wait: an apply that takes longer is not cancelled, and since onLate is empty its
// late result is dropped. The inner lambda gives withDeadline a bool to carry, as applyProfile has
// no value. It takes the service as a parameter instead of capturing it, because a coroutine's
// parameters live in its frame, while captures would end with the temporary lambda.
QCoro::Task<> BoardProfileImportService::applyWithinDeadline()
{
    auto onTimeout
        = [] { return std::make_exception_ptr(DownloadError(Kind::timeout, QStringLiteral("applyProfile"))); };
    co_await carryFlow(m_owner,
                       withDeadline<bool>(
                           [](BoardProfileImportService* self) -> QCoro::Task<bool> {
                               co_await self->m_services.app.applyProfile();
                               co_return true;
                           }(this),
                           m_timings.apply, onTimeout, {}));
}

// Lists the profile, makes it current and has the core apply it, with the import-in-progress flag
// set meanwhile. It returns normally only when the core has node groups. Otherwise it throws,
// after a rollback if the core refused the profile.
QCoro::Task<> BoardProfileImportService::addProfile(Profile profile)
{
    std::exception_ptr failure;
    m_services.app.setImportInProgress(true);
    try {
        m_services.app.setProfile(profile);
        logger().info(QStringLiteral("已加入配置: ") + profile.id);
        // Read before the switch, as this is where a rollback returns to; it can be none.
        const std::optional<QString> previousId = m_services.app.currentProfileId();
        m_services.app.setCurrentProfileId(profile.id);
        logger().info(QStringLiteral("当前配置切换为: ") + profile.id);
        std::exception_ptr applyFailure;
        try {
            co_await applyWithinDeadline();
            // An apply can end before the core shows any node groups. It is then repeated once
            // after reapplyWait, and if there are still none, that counts as a failed apply.
            bool groups = m_services.app.coreHasGroups();
            if (!groups) {
                logger().warning(QStringLiteral("内核尚未给出节点组，稍后重新应用一次"));
                co_await sleepFor(m_owner.watch(), m_timings.reapplyWait);
                co_await applyWithinDeadline();
                groups = m_services.app.coreHasGroups();
            }
            if (!groups)
                throw std::logic_error("Bad state: 配置已应用但内核没有给出任何节点组(内核未就绪)");
        } catch (...) {
            if (isOwnerGone(std::current_exception()))
                throw;
            applyFailure = std::current_exception();
        }
        if (applyFailure) {
            logger().error(QStringLiteral("应用配置失败: ") + textOf(applyFailure));
            // Only a refusal by the core speaks against the profile itself. In the other cases it
            // stays listed and current, although the call still ends with an error.
            if (isProfileRejectedByCore(applyFailure)) {
                try {
                    // The current id goes back before the profile is deleted, so that it does not
                    // name a profile that is no longer listed.
                    m_services.app.setCurrentProfileId(previousId);
                    m_services.app.deleteProfileById(profile.id);
                    detachTask(m_services.app.clearEffect(profile.id));
                    logger().warning(QStringLiteral("内核拒绝新配置，已回滚: %1 -> %2")
                                         .arg(profile.id, previousId.value_or(QStringLiteral("(无)"))));
                } catch (...) {
                    logger().warning(QStringLiteral("回滚失败: ") + textOf(std::current_exception()));
                }
            } else {
                logger().warning(QStringLiteral("失败并非来自订阅内容(内核或环境)，保留新配置，不回滚"));
            }
            throw plainError(QStringLiteral("applyProfile 失败: ") + textOf(applyFailure));
        }
    } catch (...) {
        if (isOwnerGone(std::current_exception()))
            throw;
        failure = std::current_exception();
    }
    // Reached after success and failure alike, which is why the error was stored first and is
    // thrown only after the flag is cleared.
    m_services.app.setImportInProgress(false);
    if (failure)
        throw plainError(QStringLiteral("添加配置失败: ") + textOf(failure));
}

// Removes the profiles that have a URL, whatever that URL is, except keep. Profiles without one
// did not come from a subscription address and are left alone.
void BoardProfileImportService::cleanOldUrlProfilesExcept(const QString& keep)
{
    try {
        // Collected first, because deleting inside the loop over profiles() could change the list
        // being walked.
        QList<Profile> stale;
        for (const Profile& p : m_services.app.profiles())
            if (!p.url.isEmpty() && p.id != keep)
                stale.append(p);
        for (const Profile& p : stale) {
            logger().info(QStringLiteral("移除旧订阅配置: ") + p.label.value_or(p.id));
            m_services.app.deleteProfileById(p.id);
            detachTask(m_services.app.clearEffect(p.id));
        }
        logger().info(QStringLiteral("已移除 %1 个旧订阅配置，保留 %2").arg(stale.size()).arg(keep));
    } catch (...) {
        logger().warning(QStringLiteral("清理旧配置失败: ") + textOf(std::current_exception()));
        throw plainError(QStringLiteral("清理旧配置失败: ") + textOf(std::current_exception()));
    }
}

// Carries the user's choices over to the new download. The selections, unfolded groups, override
// data and current group are taken from previous only where fresh has none; the two auto-update
// settings are taken from it in any case. Id, URL, label and traffic data stay those of fresh.
Profile BoardProfileImportService::inheritUserState(const Profile& fresh, const std::optional<Profile>& previous)
{
    if (!previous)
        return fresh;
    Profile merged = fresh;
    if (merged.selectedMap.isEmpty())
        merged.selectedMap = previous->selectedMap;
    if (merged.unfoldSet.isEmpty())
        merged.unfoldSet = previous->unfoldSet;
    if (merged.overrideData == OverrideData {})
        merged.overrideData = previous->overrideData;
    if (!merged.currentGroupName)
        merged.currentGroupName = previous->currentGroupName;
    merged.autoUpdate = previous->autoUpdate;
    merged.autoUpdateDuration = previous->autoUpdateDuration;
    return merged;
}

// Finds a known cause anywhere in the text, since the prefixes added on the way up stand before
// it. The first match wins. 下载配置超时 is the deadline of the whole download; the 下载超时 of a single
// address does not contain it and gives no reason here.
std::optional<QString> BoardProfileImportService::importFailureReason(const QString& text)
{
    if (text.contains(localizedText(msg::subDecryptKeyMismatch)))
        return QStringLiteral("key_mismatch");
    if (text.contains(localizedText(msg::subFormatErrorGuide)))
        return QStringLiteral("format_guide");
    if (text.contains(localizedText(msg::subRespBase64Generic)))
        return QStringLiteral("generic_base64");
    if (text.contains(QStringLiteral("订阅返回的配置无有效节点")))
        return QStringLiteral("no_real_nodes");
    if (text.contains(QStringLiteral("下载配置超时")))
        return QStringLiteral("download_deadline");
    return std::nullopt;
}

// The needles are tried against the lower-cased text, so they must be in lower case themselves.
// The order decides where several fit: "配置文件格式错误: validateConfig" also contains 文件, a storage
// needle, but the validation group is tested first. Likewise "HTTP请求失败: timeout" is a
// networkError, not a downloadError.
ImportErrorType BoardProfileImportService::classifyError(const QString& text)
{
    const QString lower = text.toLower();
    auto any = [&](std::initializer_list<const char*> needles) {
        for (const char* needle : needles)
            if (lower.contains(QString::fromUtf8(needle)))
                return true;
        return false;
    };
    if (any({ "timeout", "连接失败", "network" }))
        return ImportErrorType::networkError;
    if (any({ "下载", "http", "响应" }))
        return ImportErrorType::downloadError;
    if (any({ "validateconfig", "格式错误", "解析", "配置文件格式错误", "clash配置", "invalid config" }))
        return ImportErrorType::validationError;
    if (any({ "存储", "文件", "保存" }))
        return ImportErrorType::storageError;
    return ImportErrorType::unknownError;
}

// A known reason goes before the type. A text with 下载配置超时 is classed as downloadError because of
// 下载, yet its reason download_deadline selects the network message.
QString BoardProfileImportService::userFriendlyMessage(const QString& text, ImportErrorType type)
{
    const std::optional<QString> reason = importFailureReason(text);
    if (reason == QLatin1String("key_mismatch") || reason == QLatin1String("format_guide")
        || reason == QLatin1String("generic_base64"))
        return localizedText(msg::subMismatchUser);
    if (reason == QLatin1String("no_real_nodes"))
        return localizedText(msg::impErrNoNodes);
    if (reason == QLatin1String("download_deadline"))
        return localizedText(msg::impErrNetwork);
    // Makes a difference only for download and unknown errors, where a malformed request gets a
    // message of its own.
    const bool badRequest = text.contains(QLatin1String("Invalid HTTP header field value"))
        || text.contains(QLatin1String("FormatException"));
    switch (type) {
    case ImportErrorType::networkError:
        return localizedText(msg::impErrNetwork);
    case ImportErrorType::downloadError:
        return localizedText(badRequest ? msg::impErrDownloadRequest : msg::impErrDownload);
    case ImportErrorType::validationError:
        return localizedText(msg::impErrValidation);
    case ImportErrorType::storageError:
        return localizedText(msg::impErrStorage);
    case ImportErrorType::unknownError:
        break;
    }
    return localizedText(badRequest ? msg::impErrAppConfig : msg::impErrUnknown);
}

// Decides whether mirrors are worth trying. Unlike classifyError it compares case-sensitively, so
// the exception names must appear exactly as written here.
bool BoardProfileImportService::isTransportError(const QString& text)
{
    for (const char* marker :
         { "SocketException", "TimeoutException", "HandshakeException", "网络连接失败", "下载超时" })
        if (text.contains(QString::fromUtf8(marker)))
            return true;
    return false;
}

} // namespace kestivo
