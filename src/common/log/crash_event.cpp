/*
 * Builds what is sent to the crash-reporting service: the address it goes to and the bytes of its
 * body. CrashDsn::parse checks the configured text and derives the upload address from it;
 * crashEnvelope then merges the process-wide scope with one event into JSON and frames it, with
 * the optional log, as line-separated parts. Nothing here scrubs text, so private data must be out
 * of the event before crashEnvelope is called.
 */
#include "common/log/crash_event.h"

#include "common/json.h"

#include <QHostAddress>
#include <QUuid>

namespace kestivo {

namespace {

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1StringView("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// dump() without an indent gives a single line and escapes line breaks inside strings, so the
// break added here is the only one and ends the line.
QByteArray jsonLine(const Json& value)
{
    return QByteArray::fromStdString(value.dump()) + '\n';
}

} // namespace

void setCrashTag(CrashTags& tags, const QString& key, const QString& value)
{
    for (auto& tag : tags) {
        if (tag.first == key) {
            tag.second = value;
            return;
        }
    }
    tags.append({ key, value });
}

std::optional<CrashDsn> CrashDsn::parse(const QString& text, QString* error)
{
    auto fail = [&](const QString& reason) -> std::optional<CrashDsn> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return fail(QStringLiteral("the crash-report DSN is not a URL"));
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1StringView("https") && !(scheme == QLatin1StringView("http") && isLoopbackHost(url.host())))
        return fail(QStringLiteral("the crash-report DSN must use https"));
    if (url.userName().isEmpty())
        return fail(QStringLiteral("the crash-report DSN names no public key"));
    QString path = url.path();
    // For the path "/42" the slash is at 0, the project is "42" and the endpoint path becomes
    // "/api/42/envelope/"; "/base/42" gives "/base/api/42/envelope/". An empty path, or one ending
    // in a slash, leaves no project and fails.
    const auto slash = path.lastIndexOf(u'/');
    const QString project = path.mid(slash + 1);
    if (project.isEmpty())
        return fail(QStringLiteral("the crash-report DSN names no project"));
    // Built afresh rather than edited, so the user part of the DSN stays out of the request
    // address. A DSN without a port gives -1, which leaves the port unset here too.
    QUrl endpoint;
    endpoint.setScheme(scheme);
    endpoint.setHost(url.host());
    endpoint.setPort(url.port());
    endpoint.setPath(path.left(slash) + QStringLiteral("/api/") + project + QStringLiteral("/envelope/"));
    return CrashDsn { text.trimmed(), url.userName(), endpoint };
}

QByteArray crashEnvelope(const CrashDsn& dsn, const CrashScope& scope, const CrashEvent& event, const QDateTime& now)
{
    const QString eventId = QUuid::createUuid().toString(QUuid::Id128);
    const QString timestamp = now.toUTC().toString(Qt::ISODateWithMs);

    Json body = Json::object();
    body["event_id"] = eventId;
    body["timestamp"] = timestamp;
    body["platform"] = "native";
    body["level"] = event.level;
    body["environment"] = "production";
    if (scope.release)
        body["release"] = *scope.release;
    if (scope.distribution)
        body["dist"] = *scope.distribution;
    if (event.messageLabel || event.message) {
        const QString formatted = event.messageLabel && event.message
            ? *event.messageLabel + QStringLiteral(": ") + *event.message
            : event.messageLabel ? *event.messageLabel
                                 : *event.message;
        body["message"] = Json { { "formatted", formatted } };
    }
    if (!event.exceptions.isEmpty()) {
        Json values = Json::array();
        for (const auto& e : event.exceptions) {
            Json value = { { "type", e.type }, { "value", e.value } };
            if (!e.stackTrace.isEmpty())
                value["mechanism"] = Json { { "type", "generic" }, { "data", { { "stack_trace", e.stackTrace } } } };
            values.push_back(std::move(value));
        }
        body["exception"] = Json { { "values", std::move(values) } };
    }
    if (!event.fingerprint.isEmpty()) {
        Json fingerprint = Json::array();
        for (const auto& part : event.fingerprint)
            fingerprint.push_back(part);
        body["fingerprint"] = std::move(fingerprint);
    }
    CrashTags tags = scope.tags;
    // Event tags go in after the scope's, so the event's value wins for a key both have; the merge
    // works on a copy and leaves the scope as it was.
    for (const auto& [key, value] : event.tags)
        setCrashTag(tags, key, value);
    Json tagObject = Json::object();
    for (const auto& [key, value] : tags)
        tagObject[key.toStdString()] = value;
    body["tags"] = std::move(tagObject);
    if (scope.userId)
        body["user"] = Json { { "id", *scope.userId } };

    // Serialised before its header is written, because the header states the size in bytes,
    // without the closing line break.
    const QByteArray eventBytes = QByteArray::fromStdString(body.dump());
    QByteArray out = jsonLine({ { "event_id", eventId }, { "dsn", dsn.text }, { "sent_at", timestamp } });
    out += jsonLine({ { "type", "event" }, { "length", eventBytes.size() } });
    out += eventBytes + '\n';
    if (event.logAttachment) {
        out += jsonLine({ { "type", "attachment" },
                          { "length", event.logAttachment->size() },
                          { "filename", "zuvi.log" },
                          { "content_type", "text/plain" },
                          { "attachment_type", "event.attachment" } });
        out += *event.logAttachment + '\n';
    }
    return out;
}

} // namespace kestivo
