// Reading a profile's body into the plain configuration document.

#include "common/async/flow_await.h"
#include "common/async/off_thread.h"
#include "common/storage/profile_paths.h"
#include "pipeline/clash_setup_pipeline.h"
#include "pipeline/yaml_document.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <chrono>

namespace kestivo {

QString ClashSetupPipeline::profilePath(const QString& profileId) const
{
    return ProfilePaths(m_services.homeDir).profilePath(profileId);
}

QString ClashSetupPipeline::profilesDir() const
{
    return ProfilePaths(m_services.homeDir).profilesDir();
}

QString ClashSetupPipeline::sharedProxyProviderPath(const QString& url) const
{
    return ProfilePaths(m_services.homeDir).sharedProxyProviderPath(url);
}

QString ClashSetupPipeline::sharedRuleProviderPath(const QString& url) const
{
    return ProfilePaths(m_services.homeDir).sharedRuleProviderPath(url);
}

QString classifyNonMapProfileText(const QString& text)
{
    const auto t = text.trimmed();
    if (t.isEmpty())
        return QStringLiteral("empty");
    const auto head = t.left(512).toLower();
    if (head.startsWith(QLatin1String("<!doctype")) || head.startsWith(QLatin1String("<html"))
        || head.contains(QLatin1String("<body")))
        return QStringLiteral("html");
    if (t.startsWith(QLatin1Char('{')) || t.startsWith(QLatin1Char('[')))
        return QStringLiteral("json");
    static const QRegularExpression base64(QStringLiteral(R"(^[A-Za-z0-9+/=\s]+$)"));
    if (t.size() > 15 && base64.match(t).hasMatch())
        return QStringLiteral("base64");
    return QStringLiteral("text");
}

namespace {

/// A profile body as read: its document, or its text to be read whole.
struct ProfileBody {
    std::optional<Json> document;
    QByteArray text;
};

/// Reads a body as a stream where its reader can, so its text never exists
/// at once; its text otherwise, and for a root that is no map (what the log
/// tells of such a body needs the text).
QCoro::Task<ProfileBody> readBody(std::shared_ptr<ProfileBodyReader> reader, QString path)
{
    ProfileBody body;
    if (auto source = co_await reader->openStream(path)) {
        // Reading a large profile takes long: it must not hold up the UI thread.
        co_await runOffThread([&] { body.document = yamlToPlainStreamed(*source); });
        if (body.document && body.document->is_object())
            co_return body;
        body.document.reset();
    }
    body.text = co_await reader->readAsString(path);
    co_return body;
}

} // namespace

QCoro::Task<Json> ClashSetupPipeline::getProfileConfig(QString profileId)
{
    const LogFn log = [logTo = m_services.log, watch = m_owner.watch()](const QString& line) {
        if (!watch.gone() && logTo)
            logTo(line);
    };
    const auto path = profilePath(profileId);
    if (!QFileInfo::exists(path)) {
        log(QStringLiteral("[getProfileConfig] profile file missing: %1").arg(path));
        co_return Json::object();
    }
    ProfileBody body;
    bool retry = false;
    try {
        body = co_await carryFlow(m_owner, readBody(m_services.profileReader, path));
    } catch (const ProfileFileSystemError& e) {
        log(QStringLiteral("[getProfileConfig] read failed once (%1), retrying")
                .arg(e.osErrorCode ? QString::number(*e.osErrorCode) : QStringLiteral("null")));
        retry = true;
    }
    if (retry) {
        co_await sleepFor(m_owner.watch(), std::chrono::milliseconds(150));
        if (!QFileInfo::exists(path)) {
            log(QStringLiteral("[getProfileConfig] profile file vanished: %1").arg(path));
            co_return Json::object();
        }
        body = co_await carryFlow(m_owner, readBody(m_services.profileReader, path));
    }
    if (body.document)
        co_return std::move(*body.document);
    const QByteArray& bytes = body.text;
    if (doc::isBlank(std::string_view(bytes.constData(), size_t(bytes.size())))) {
        log(QStringLiteral("[getProfileConfig] profile yaml is empty: %1").arg(path));
        co_return Json::object();
    }
    // Reading a large profile takes long: it must not hold up the UI thread.
    Json root;
    auto read = [&] { root = yamlToPlain(std::string_view(bytes.constData(), size_t(bytes.size()))); };
    co_await carryFlow(m_owner, runOffThread(read));
    if (root.is_object())
        co_return std::move(root);
    const auto kind = classifyNonMapProfileText(QString::fromUtf8(bytes));
    log(QStringLiteral("[getProfileConfig] YAML root is not a mapping (root=%1, content=%2): %3")
            .arg(QString::fromLatin1(plainKind(root)), kind, path));
    m_services.reportIssue(QStringLiteral("profile_invalid_content"), kind);
    co_return Json::object();
}

} // namespace kestivo
