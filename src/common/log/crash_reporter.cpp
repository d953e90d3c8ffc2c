/*
 * Turns failures and named issues into events for the crash-reporting service and posts them.
 * init() must run first: it reads the DSN and fills the scope; errors reported earlier wait in a
 * bounded queue, while issues are dropped. An error goes through report() and reportWithLog(), an
 * issue through the sampling and repeat checks of reportIssue() and then reportIssueWithLog().
 * Both attach the scrubbed tail of the log and end in capture(), where beforeSend() drops noise,
 * applies the daily budget and scrubs the remaining text. Failures inside the reporter are
 * swallowed, so reporting does not add an error to the one being reported.
 */
#include "common/log/crash_reporter.h"

#include "common/build_values.h"
#include "common/log/common_print.h"
#include "common/log/file_log_sink.h"
#include "common/log/log_sanitizer.h"
#include "common/package_info.h"
#include "common/reply_limit.h"
#include "common/utils.h"

#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

namespace kestivo {

namespace {

constexpr qint64 kMaxAnswerBytes = 64 * 1024;

const QString kIdKey = QStringLiteral("crash_reporter_installation_id");

// The share of calls with this issue type that go on to be reported; a type not named here is
// reported without sampling.
double samplingRate(const QString& type)
{
    if (type == QLatin1StringView("core_dial_failures"))
        return 0.1;
    if (type == QLatin1StringView("android_connected_no_internet"))
        return 0.2;
    if (type == QLatin1StringView("subscription_import_failed"))
        return 0.3;
    return 1.0;
}

/// The type name by which an exception is a failure of the HTTP client.
const QString kHttpClientErrorName = QStringLiteral("NetworkReplyError");

} // namespace

// Keeps the installation id in an INI file in the application's configuration folder. The path is
// worked out once and copied into both functions, which therefore stay valid on their own.
InstallationIdStore InstallationIdStore::settingsFile()
{
    const QString path = QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
                             .filePath(QStringLiteral("crash-reporter.ini"));
    return {
        [path]() -> std::optional<QString> {
            QSettings settings(path, QSettings::IniFormat);
            // An unreadable file gives no value, while a file without the key gives an empty
            // string. installationId() depends on the difference: only the empty string makes it
            // create an id.
            if (settings.status() != QSettings::NoError)
                return std::nullopt;
            return settings.value(kIdKey).toString();
        },
        [path](const QString& id) {
            QSettings settings(path, QSettings::IniFormat);
            settings.setValue(kIdKey, id);
            // The sync writes the file out before its permissions are narrowed to the owner and
            // before the status tells whether the write worked.
            settings.sync();
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            return settings.status() == QSettings::NoError;
        },
    };
}

CrashReporter& CrashReporter::instance()
{
    static CrashReporter* reporter = new CrashReporter(); // lives to the end of the process
    return *reporter;
}

CrashReporter::CrashReporter(CrashReporterOptions options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    // After the constructor these three functions can be called and installationIds holds a store,
    // so the other methods use them without checking.
    if (!m_options.now)
        m_options.now = [] { return QDateTime::currentDateTime(); };
    if (!m_options.random)
        m_options.random = [] { return QRandomGenerator::global()->generateDouble(); };
    if (!m_options.recentlyTransitioned)
        m_options.recentlyTransitioned = [] { return false; };
    if (!m_options.installationIds)
        m_options.installationIds = InstallationIdStore::settingsFile();
}

FileLogSink& CrashReporter::sink()
{
    return m_options.sink ? *m_options.sink : FileLogSink::instance();
}

std::optional<QString> CrashReporter::installationId()
{
    try {
        const auto& store = *m_options.installationIds;
        const auto stored = store.read ? store.read() : std::nullopt;
        // A failed read must not lead to a new id, which would overwrite one that may still be in
        // the file.
        if (!stored)
            return std::nullopt;
        if (!stored->isEmpty())
            return stored;
        const QString created = utils().uuidV4();
        // An id that could not be stored is not used, since the next start would create a
        // different one and the same installation would count twice.
        if (!store.write || !store.write(created))
            return std::nullopt;
        return created;
    } catch (...) {
        return std::nullopt;
    }
}

QCoro::Task<> CrashReporter::init()
{
    // The flag is set before any work, so a second call returns at once and neither replays the
    // queue nor creates another network manager.
    if (m_initStarted)
        co_return;
    m_initStarted = true;

    if (const auto package = packageInfo()) {
        m_scope.release = package->packageName + u'@' + package->version + u'+' + package->buildNumber;
        m_scope.distribution = package->buildNumber;
    }
    try {
        const QString dsnText = m_options.dsn ? *m_options.dsn : BuildValues::instance().value("CRASH_REPORT_DSN");
        QString reason;
        if (dsnText.trimmed().isEmpty()) {
            commonPrint().log(QStringLiteral("[crash] reporting is off: no CRASH_REPORT_DSN"));
        } else if (auto dsn = CrashDsn::parse(dsnText, &reason)) {
            m_dsn = std::move(dsn);
            m_scope.userId = installationId();
            m_network = new QNetworkAccessManager(this);
            setCrashTag(m_scope.tags, QStringLiteral("brand"), QStringLiteral("Zuvi"));
            const QString core = BuildValues::instance().value("CORE_VARIANT");
            // An empty or unknown CORE_VARIANT is reported as "official", so the tag takes one of
            // three values.
            setCrashTag(m_scope.tags, QStringLiteral("core"),
                        core == QLatin1StringView("smart") || core == QLatin1StringView("zuvi")
                            ? core
                            : QStringLiteral("official"));
            const QString codeRef = BuildValues::instance().value("CODE_REF");
            if (!codeRef.isEmpty())
                setCrashTag(m_scope.tags, QStringLiteral("code_ref"), codeRef);
            // Set last: an exception in any step above leaves the reporter off instead of half set
            // up.
            m_ready = true;
        } else {
            commonPrint().log(QStringLiteral("[crash] reporting is off: ") + reason);
        }
    } catch (...) {
        m_ready = false;
    }
    // Must come before the replay. With reporting off, report() then drops the queued errors; if
    // the flag were still false, it would put them back into the queue, where nothing would take
    // them out again.
    m_initFinished = true;
    const auto pending = std::exchange(m_pending, {});
    for (const auto& [error, stackTrace] : pending)
        report(error, stackTrace);
    co_return;
}

void CrashReporter::report(std::exception_ptr error, const std::optional<QString>& stackTrace) noexcept
{
    try {
        // The conversion from the exception pointer can itself throw, so it stands inside the try
        // as well.
        report(ReportedError::from(std::move(error)), stackTrace);
    } catch (...) {
        // Never thrown back at the failure being reported; the reporter has nowhere to tell of its own.
    }
}

void CrashReporter::report(const ReportedError& error, const std::optional<QString>& stackTrace) noexcept
{
    try {
        // Sent as a sampled-by-type, repeat-limited issue instead of an error, with a detail that
        // tells whether it came right after a transition. Since reportIssue() drops what arrives
        // before init() is done, these are not queued.
        if (isConnectionTeardownArtifact(error)) {
            reportIssue(QStringLiteral("http_unsolicited_response"),
                        m_options.recentlyTransitioned() ? QStringLiteral("after_transition") : QStringLiteral("idle"));
            return;
        }
        if (m_ready)
            reportWithLog(error, stackTrace);
        else if (!m_initFinished && m_pending.size() < kMaxPending)
            m_pending.append({ error, stackTrace });
    } catch (...) {
        // Never thrown back at the failure being reported; the reporter has nowhere to tell of its own.
    }
}

void CrashReporter::reportFrameworkError(const FrameworkErrorDetails& details) noexcept
{
    if (!details.silent)
        report(details.exception, details.stackTrace);
}

void CrashReporter::reportIssue(const QString& type, const std::optional<QString>& detail,
                                const std::optional<QString>& groupBy, const CrashTags& tags) noexcept
{
    try {
        if (!m_ready)
            return;
        const double rate = samplingRate(type);
        // A rate of 0.1 lets a draw of 0.05 through and drops 0.1 or more. Sampling comes before
        // the repeat check, so a call dropped here does not start a blocking period for the next
        // one.
        if (rate < 1.0 && m_options.random() >= rate)
            return;
        // Type and detail together identify a repeat, so "http_unsolicited_response|idle" does not
        // block "http_unsolicited_response|after_transition". The grouping text and tags play no
        // part in it.
        const QString key = type + u'|' + detail.value_or(QString());
        const QDateTime now = m_options.now();
        const auto last = m_lastIssueAt.constFind(key);
        if (last != m_lastIssueAt.constEnd() && last->secsTo(now) < kRepeatBlockSeconds)
            return;
        // Stored before the event is built: a later failure or budget drop
        // still counts as the one report of these 5 minutes.
        m_lastIssueAt.insert(key, now);
        reportIssueWithLog(type, detail, tags, groupBy);
    } catch (...) {
        // Never thrown back at the reporting caller; the reporter, part of the logging, has nowhere to tell of it.
    }
}

// The parameters are taken by value because the coroutine goes on after report() has returned,
// when references to the caller's objects could dangle. For the same reason it catches its own
// exceptions: the try in report() no longer covers it after the first suspension.
QCoro::Task<> CrashReporter::reportWithLog(ReportedError error, std::optional<QString> stackTrace)
{
    try {
        auto log = co_await recentLogBytes();
        CrashEvent event;
        event.exceptions.append({ error.typeName, error.value, stackTrace.value_or(QString()) });
        event.logAttachment = std::move(log);
        capture(std::move(event));
    } catch (...) {
        // A report that cannot be sent is dropped: the reporter, part of the logging, has nowhere to tell of it.
    }
}

QCoro::Task<> CrashReporter::reportIssueWithLog(QString type, std::optional<QString> detail, CrashTags tags,
                                                std::optional<QString> groupBy)
{
    try {
        auto log = co_await recentLogBytes();
        CrashEvent event;
        event.level = QStringLiteral("warning");
        event.messageLabel = type;
        event.message = detail;
        // groupBy, when given, replaces the detail for grouping. It is scrubbed here, as are the
        // tags below, because beforeSend() treats the message and exceptions but neither the
        // fingerprint nor the tags.
        const std::optional<QString> grouping = groupBy ? std::optional(scrub(groupBy))
            : detail                                    ? std::optional(scrub(detail))
                                                        : std::nullopt;
        event.fingerprint = { type, issueFingerprintDetail(grouping) };
        setCrashTag(event.tags, QStringLiteral("issue_type"), type);
        setCrashTag(event.tags, QStringLiteral("kind"), QStringLiteral("functional"));
        // These come after the two fixed tags, so a caller's tag with the same scrubbed name
        // replaces them. The length is checked on the raw value; one over the limit is sent as the
        // word "oversized", not cut short.
        for (const auto& [key, value] : tags)
            setCrashTag(event.tags, scrub(key),
                        value.size() <= kMaxTagLength ? scrub(value) : QStringLiteral("oversized"));
        event.logAttachment = std::move(log);
        capture(std::move(event));
    } catch (...) {
        // An issue that cannot be sent is dropped: the reporter, part of the logging, has nowhere to tell of it.
    }
}

// Gives the log's tail as UTF-8, already scrubbed by the function passed to readTail. No text and
// a thrown error both end as an empty optional, and the report then goes out without an
// attachment.
QCoro::Task<std::optional<QByteArray>> CrashReporter::recentLogBytes()
{
    try {
        co_await sink().drainNow();
        std::function<QString(const QString&)> scrubTail = [](const QString& tail) { return scrubForTelemetry(tail); };
        const auto text = co_await sink().readTail(kLogTailChars, std::move(scrubTail));
        if (!text)
            co_return std::nullopt;
        co_return text->toUtf8();
    } catch (...) {
        // The report goes without the log's tail; the reporter, part of the logging, tells no one of it.
    }
    co_return std::nullopt;
}

// Cancelled requests are no failures worth an event. Both the type and the text must match, so
// another exception that merely mentions a cancellation is still sent.
bool CrashReporter::isNoiseEvent(const CrashEvent& event)
{
    for (const auto& e : event.exceptions) {
        if (!e.type.contains(kHttpClientErrorName))
            continue;
        if (e.value.contains(QLatin1StringView("[request cancelled]"))
            || e.value.contains(QLatin1StringView("manually cancelled"))
            || e.value.contains(QLatin1StringView("Operation canceled")))
            return true;
    }
    return false;
}

bool CrashReporter::isConnectionTeardownArtifact(const ReportedError& error)
{
    return error.networkError.has_value()
        && error.value.contains(QLatin1StringView("unsolicited response without request"));
}

// Makes texts that differ in their numbers fall into one group: "attempt 12 of 300" and "attempt 3
// of 40" both become "attempt # of #". The cut to 80 characters comes last and so counts the
// replaced text. No text gives an empty string, which keeps the fingerprint at two parts.
QString CrashReporter::issueFingerprintDetail(const std::optional<QString>& text)
{
    if (!text)
        return QString();
    static const QRegularExpression digits(QStringLiteral(R"(\d+)"));
    QString out = QString(*text).replace(digits, QStringLiteral("#")).trimmed();
    if (out.size() > 80)
        out.truncate(80);
    return out;
}

QString CrashReporter::scrub(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return QString();
    // Three passes run in order before scrubForTelemetry: addresses become "[ip]", then values of
    // named query parameters go, so "?token=abc&x=1" becomes "?token=[redacted]&x=1", then runs of
    // 24 or more token characters.
    static const QRegularExpression ipv4(QStringLiteral(R"(\b\d{1,3}(?:\.\d{1,3}){3}\b)"));
    static const QRegularExpression urlSecret(
        QStringLiteral(R"(([?&](?:token|key|flag|sub|password|secret)=)[^&\s"]+)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression longToken(QStringLiteral(R"(\b[A-Za-z0-9_\-]{24,}\b)"));
    // Spares the program's own long names: "subscription_import_failed" has 26 characters but
    // consists of lowercase words joined by underscores, so it stays readable. A digit, capital or
    // hyphen in the run makes it "[redacted]".
    static const QRegularExpression plainIdentifier(QStringLiteral(R"(^[a-z]+(?:_[a-z]+)+$)"));

    QString out = QString(*text).replace(ipv4, QStringLiteral("[ip]"));
    out.replace(urlSecret, QStringLiteral("\\1[redacted]"));
    // The result is assembled in a second string, because the match positions refer to the
    // unchanged text in out; pos marks the end of what has been copied.
    QString masked;
    qsizetype pos = 0;
    auto it = longToken.globalMatch(out);
    while (it.hasNext()) {
        const auto m = it.next();
        masked += QStringView(out).mid(pos, m.capturedStart() - pos);
        const QString token = m.captured(0);
        masked
            += token.contains(u'_') && plainIdentifier.match(token).hasMatch() ? token : QStringLiteral("[redacted]");
        pos = m.capturedEnd();
    }
    masked += QStringView(out).mid(pos);
    return scrubForTelemetry(masked);
}

// Counts events per calendar day of the given time and refuses those beyond kDailyBudget. The
// first call on another date starts again from zero.
bool CrashReporter::takeDailyBudget(const QDateTime& now)
{
    const QDate day = now.date();
    if (m_budgetDay != day) {
        m_budgetDay = day;
        m_budgetCount = 0;
    }
    if (m_budgetCount >= kDailyBudget)
        return false;
    ++m_budgetCount;
    return true;
}

bool CrashReporter::beforeSend(CrashEvent& event)
{
    // Noise is dropped before the budget is touched, so cancelled requests do not use up the day's
    // events.
    if (isNoiseEvent(event))
        return false;
    if (!takeDailyBudget(m_options.now()))
        return false;
    // The label is left as it is, and the attachment was scrubbed when it was read. If scrubbing
    // fails the event is dropped rather than sent with raw text, though its place in the budget is
    // spent.
    try {
        if (event.message)
            event.message = scrub(event.message);
        for (auto& e : event.exceptions) {
            e.value = scrub(e.value);
            e.stackTrace = scrub(e.stackTrace);
        }
        return true;
    } catch (...) {
        return false;
    }
}

void CrashReporter::capture(CrashEvent event)
{
    // beforeSend() stands last because it counts against the daily budget and changes the event;
    // without a DSN or network manager it does not run.
    if (!m_dsn || !m_network || !beforeSend(event))
        return;
    QNetworkRequest request(m_dsn->envelopeUrl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-sentry-envelope"));
    const auto package = packageInfo();
    request.setRawHeader("X-Sentry-Auth",
                         "Sentry sentry_version=7, sentry_client=kestivo/"
                             + (package ? package->version : QStringLiteral("unknown")).toUtf8()
                             + ", sentry_key=" + m_dsn->publicKey.toUtf8());
    QNetworkReply* reply = m_network->post(request, crashEnvelope(*m_dsn, m_scope, event, m_options.now()));
    // The answer (an event id) is not read; a peer that sends more is cut off.
    limitReplySize(reply, kMaxAnswerBytes);
    // Nothing waits for the upload or looks at its result, so a failed one is not retried; the
    // reply deletes itself once finished.
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

} // namespace kestivo
