/*
 * Decides whether the loaded configuration offers a newer version than the running one, and
 * whether that update is forced. checkForUpdatesWithFallback waits a bounded time for the
 * configuration, checks that it has an entry that applies, and compares versions through Semver, a
 * tolerant parser private to this code. Each value comes from a function in Sources when one is
 * set, otherwise from the application's global state. autoCheckSignature and shouldSkipAutoCheck
 * let a caller avoid repeating an automatic check while the offer is unchanged.
 */
#include "updates/update_service.h"

#include "account/config/board_config.h"
#include "account/services/oss_mode_manager.h"
#include "common/async/completer.h"
#include "common/async/time_box.h"
#include "common/log/common_print.h"
#include "common/log/file_logger.h"
#include "state/global_state.h"
#include "updates/update_check_port.h"
#include "updates/update_check_state.h"

#include <QTimer>

#include <limits>

namespace kestivo {

// Skips only while the offer is the same and the last check is recent: with now 1000 and a window
// of 100, a check at 901 is skipped and one at 900 is not. An empty signature, meaning no usable
// offer, never skips.
bool shouldSkipAutoCheck(const QString& signature, qint64 lastMs, qint64 nowMs, const QString& storedSignature,
                         qint64 windowMs)
{
    // Compared as "last > now - window": a stored time at the bottom of the
    // range would overflow the difference.
    return lastMs > nowMs - windowMs && !signature.isEmpty() && signature == storedSignature;
}

namespace {

const FileLogger& logger()
{
    static const FileLogger log(QStringLiteral("update_service"));
    return log;
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

/// A version as the update section writes it: numeric components and an
/// optional pre-release tag; build metadata is ignored.
struct Semver {
    QList<qint64> components { 0 };
    QString preRelease;
    // Set when non-empty text held no number; the components are then a lone 0, so comparisons
    // still work.
    bool unparsable = false;

    // Makes hand-typed versions readable: full-width digits and dots become ASCII (U+FF11 minus
    // 0xFEE0 is 0x31, "1"), while zero-width and control characters are dropped. Going by code
    // point keeps characters outside the basic plane whole.
    static QString sanitize(const QString& text)
    {
        QString out;
        out.reserve(text.size());
        for (const char32_t c : text.toUcs4()) {
            if (c >= 0xFF10 && c <= 0xFF19)
                out.append(QChar(char16_t(c - 0xFEE0)));
            else if (c == 0xFF0E)
                out.append(u'.');
            else if (c == 0x200B || c == 0x200C || c == 0x200D || c == 0xFEFF || c < 0x20)
                continue;
            else
                out.append(QString::fromUcs4(&c, 1));
        }
        return out.trimmed();
    }

    // Looks only at the leading ASCII letters, so "rc1" and "beta.2" count by "rc" and "beta",
    // while "linux" does not.
    static bool isPreReleaseWord(const QString& tag)
    {
        qsizetype end = 0;
        while (end < tag.size() && tag.at(end).unicode() < 0x80 && tag.at(end).isLetter())
            ++end;
        static const QStringList words { "rc", "alpha", "beta", "preview", "pre", "dev", "snapshot", "a", "b" };
        return words.contains(tag.left(end).toLower());
    }

    // The order of the steps matters. "v1.2.0-3+45" loses its "v", then "+45", then "-3" turns
    // into ".3", giving 1, 2, 0, 3; only a hyphen left after that can start a pre-release tag.
    static Semver parse(const QString& raw)
    {
        const QString cleaned = sanitize(raw);
        QString text = cleaned;
        qsizetype digit = 0;
        while (digit < text.size() && !(text.at(digit) >= u'0' && text.at(digit) <= u'9'))
            ++digit;
        if (digit < text.size())
            text = text.mid(digit);
        // Cut before hyphens are examined, so one inside the build metadata cannot be taken for a
        // pre-release tag.
        if (const qsizetype plus = text.indexOf(u'+'); plus >= 0)
            text = text.left(plus);
        // A hyphen before a digit is a further component, not a tag: "1.2-3" reads as "1.2.3".
        for (qsizetype i = 0; i + 1 < text.size(); ++i) {
            if (text.at(i) == u'-' && text.at(i + 1) >= u'0' && text.at(i + 1) <= u'9')
                text[i] = u'.';
        }
        Semver version;
        // Text after the hyphen is cut off either way, but remembered only for a known word:
        // "1.2-rc1" ranks below "1.2", while "1.2-linux" equals it.
        if (const qsizetype hyphen = text.indexOf(u'-'); hyphen >= 0) {
            const QString tag = text.mid(hyphen + 1);
            if (isPreReleaseWord(tag))
                version.preRelease = tag;
            text = text.left(hyphen);
        }
        qsizetype run = 0;
        while (run < text.size() && ((text.at(run) >= u'0' && text.at(run) <= u'9') || text.at(run) == u'.'))
            ++run;
        QList<qint64> components;
        // Empty pieces are skipped, so "1..2" gives 1 and 2; a piece too large for 64 bits counts
        // as 0.
        for (const QString& piece : text.left(run).split(u'.', Qt::SkipEmptyParts)) {
            bool ok = false;
            const qint64 value = piece.toLongLong(&ok);
            components.append(ok ? value : 0);
        }
        // Empty input is not flagged: it reads as version 0 without a warning.
        if (components.isEmpty()) {
            version.unparsable = !cleaned.isEmpty();
            components = { 0 };
        }
        version.components = components;
        return version;
    }

    // Missing components count as 0, so "1.2" equals "1.2.0". With equal numbers a release ranks
    // above its pre-release, and two tags compare as case-sensitive text, "beta" before "rc".
    int compareTo(const Semver& other) const
    {
        const qsizetype length = std::max(components.size(), other.components.size());
        for (qsizetype i = 0; i < length; ++i) {
            const qint64 a = components.value(i, 0);
            const qint64 b = other.components.value(i, 0);
            if (a != b)
                return a < b ? -1 : 1;
        }
        if (preRelease.isEmpty() || other.preRelease.isEmpty())
            return preRelease.isEmpty() == other.preRelease.isEmpty() ? 0 : (preRelease.isEmpty() ? 1 : -1);
        return QString::compare(preRelease, other.preRelease, Qt::CaseSensitive) < 0
            ? -1
            : (preRelease == other.preRelease ? 0 : 1);
    }
};

} // namespace

UpdateService::UpdateService()
    : UpdateService(Sources {})
{ }

UpdateService::UpdateService(Sources sources)
    : m_sources(std::move(sources))
{ }

// Strictly newer: equal versions give false. Unreadable text is only logged and still compared as
// 0, so an unreadable latest version is never newer than the running one.
bool UpdateService::isNewerVersion(const QString& current, const QString& latest)
{
    const Semver next = Semver::parse(latest);
    const Semver running = Semver::parse(current);
    if (next.unparsable || running.unparsable) {
        auto word = [](bool bad) { return bad ? QStringLiteral("不可解析") : QStringLiteral("ok"); };
        commonPrint().log(
            QStringLiteral("[update] 版本号无法解析,本次比较可能失真: latest=\"%1\"(%2) current=\"%3\"(%4)")
                .arg(latest, word(next.unparsable), current, word(running.unparsable)));
    }
    return next.compareTo(running) > 0;
}

std::optional<account::UpdateRichConfig> UpdateService::updateConfig() const
{
    return m_sources.updateConfig ? m_sources.updateConfig() : account::BoardConfig::updateConfig();
}

int UpdateService::ossMode() const
{
    return m_sources.ossMode ? m_sources.ossMode() : account::OssModeManager::currentMode;
}

QString UpdateService::getCurrentVersion() const
{
    return m_sources.currentVersion ? m_sources.currentVersion() : globalState().packageInfo().version;
}

// Joins everything whose change should bring a new check, for example "2|1.4.0|false|1.2.0".
// Without a minimum version the last part is empty but its separator stays. An empty result means
// there is nothing to offer.
QString UpdateService::autoCheckSignature() const
{
    const auto config = updateConfig();
    if (!config || config->isEmpty())
        return {};
    const auto entry = config->platformInfo();
    if (!entry || entry->version.isEmpty())
        return {};
    return QStringList { QString::number(ossMode()), entry->version, boolText(entry->force),
                         config->minVersion.value_or(QString()) }
        .join(u'|');
}

QCoro::Task<bool> UpdateService::awaitConfigReady() const
{
    using account::ConfigAccessorState;
    // The current state is asked first because the listener hears only later changes. Nothing
    // suspends between this test and the subscription.
    const ConfigAccessorState now = m_sources.state ? m_sources.state() : account::BoardConfig::state();
    if (now == ConfigAccessorState::ready)
        co_return true;
    auto ready = Completer<bool>::create();
    // The wait may end inside the timer's or the facade's signal: what
    // emitted it goes later, never under its own emission.
    struct Listening {
        // Owns the timer and scopes the subscription, so releasing this one object ends both.
        QObject* context = new QObject;
        ~Listening() { context->deleteLater(); }
    } listening;
    auto listen = m_sources.onStateChange ? m_sources.onStateChange
                                          : [](QObject* c, std::function<void(ConfigAccessorState)> l) {
                                                return account::BoardConfig::onStateChange(c, l);
                                            };
    // States other than ready do not end the wait, since a later change may still bring it. The
    // completer is captured by value because the context is deleted later than this frame ends.
    listen(listening.context, [ready](ConfigAccessorState state) {
        if (state == ConfigAccessorState::ready)
            ready->complete(true);
    });
    auto* timer = new QTimer(listening.context);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, listening.context, [ready] { ready->complete(false); });
    timer->start(m_sources.readyWait);
    // Awaited here rather than handing the future on, so the listening context lives until the
    // wait is over.
    co_return co_await ready->future();
}

namespace {

UpdateCheckOutcome failedWith(UpdateCheckFailure failure, const QString& message)
{
    return UpdateCheckOutcome { std::nullopt, UpdateCheckProblem { failure, message } };
}

} // namespace

// Reports the first obstacle as a problem value, from configuration not loaded to no version for
// this platform. An outcome holds either a result or a problem, and being up to date is a result.
QCoro::Task<UpdateCheckOutcome> UpdateService::checkForUpdatesWithFallback() const
{
    if (!co_await awaitConfigReady())
        co_return failedWith(UpdateCheckFailure::configNotReady,
                             QStringLiteral("OSS 配置在 30 秒内未加载完成（网络不通？）"));
    const auto config = updateConfig();
    if (!config || config->isEmpty())
        co_return failedWith(UpdateCheckFailure::noUpdateConfig, QStringLiteral("OSS 配置已加载但不包含 update 字段"));
    if (!config->appliesTo())
        co_return failedWith(UpdateCheckFailure::noUpdateConfig,
                             QStringLiteral("OSS update 段写了 only_for,不包含本品牌"));
    const QString current = getCurrentVersion();
    const auto entry = config->platformInfo();
    if (!entry || entry->version.isEmpty())
        co_return failedWith(UpdateCheckFailure::noPlatformInfo, QStringLiteral("OSS update 字段里没有 linux 的版本"));
    const bool hasUpdate = isNewerVersion(current, entry->version);
    const QString min = config->minVersion.value_or(QString());
    const bool belowMin = !min.isEmpty() && isNewerVersion(current, min);
    // A minimum version can force an update only when there is one. Running 1.0.0 with minimum
    // 1.1.0 and latest 1.2.0 is forced; with latest 1.0.0 it is not. In mode 1 forcing also
    // requires a non-empty onlyFor.
    const bool forceUpdate = hasUpdate && (entry->force || belowMin) && (ossMode() != 1 || !config->onlyFor.isEmpty());
    // Only warns: the result below is built all the same.
    if (!min.isEmpty() && isNewerVersion(entry->version, min))
        logger().warning(QStringLiteral("\u26A0\uFE0F OSS update 配置矛盾: min_version(%1) > latest.version(%2)。"
                                        "强制更新升不到 min_version,低于 min 的用户不会弹更新。"
                                        "请把 latest.version 设成 ≥ min_version 的实际发布版本(并同步 url)。")
                             .arg(min, entry->version));
    logger().info(QStringLiteral("更新检查: 当前=%1, 最新=%2, hasUpdate=%3, force=%4")
                      .arg(current, entry->version, boolText(hasUpdate), boolText(forceUpdate)));
    UpdateCheckResult result;
    result.currentVersion = current;
    result.latestVersion = entry->version;
    result.hasUpdate = hasUpdate;
    result.updateUrl = entry->url;
    // Passed on unexamined, like the address; UpdateInstaller::downloadAndInstall refuses a digest
    // that is not SHA-256 hex.
    result.sha256 = entry->sha256;
    result.releaseNotes = config->changelog.value_or(QString());
    result.forceUpdate = forceUpdate;
    co_return UpdateCheckOutcome { std::move(result), std::nullopt };
}

} // namespace kestivo
