#include "core/helper/helper_client.h"

#include "core/helper/loopback_listener.h"

#include "common/app_http_client.h"
#include "common/async/flow_await.h"
#include "common/http_client.h"
#include "common/json.h"
#include "common/log/common_print.h"
#include "common/storage/app_path.h"
#include "core/helper/helper_names.h"

#include "helper_protocol/helper_protocol.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>

namespace kestivo {

using namespace std::chrono_literals;

// Either refused before sending, timed out, or finished. The status stays 0 when no HTTP response
// came, and pingHelper() relies on that.
struct HelperClient::Reply {
    bool timedOut = false;
    bool untrustedListener = false;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorText;
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

HelperClient::HelperClient()
    : m_port(helperPort())
    , m_defaultKey(QString::fromLatin1(helper_protocol::kBuiltDefaultKey))
{ }

QString HelperClient::homeDir() const
{
    return m_homeDir.isEmpty() ? appPath().homeDirPath() : m_homeDir;
}

QString HelperClient::helperAuthPath() const
{
    return homeDir() + u'/' + QLatin1String(helper_protocol::kHomeProofFileName);
}

QString HelperClient::coreSha256() const
{
    static const QString digest = QString::fromLatin1(helper_protocol::kBuiltCoreDigest);
    return digest;
}

// The file is read again for each request, so a key replaced on disk takes effect without a
// restart. A file that cannot be opened or holds only white space falls through to the default
// key.
QString HelperClient::helperAuth() const
{
    if (m_cachedKey)
        return *m_cachedKey;
    QFile file(helperAuthPath());
    if (file.open(QIODevice::ReadOnly)) {
        const QString key = QString::fromUtf8(file.read(64 * 1024)).trimmed();
        if (!key.isEmpty())
            return key;
    }
    return m_defaultKey;
}

bool HelperClient::hasHelperAuthMarker() const
{
    return QFileInfo::exists(helperAuthPath());
}

// The symlink test is separate because exists() follows links and is false for a dangling one. An
// existing entry is never overwritten, and an empty default key is never written.
bool HelperClient::adoptLegacyHelperAuthMarker()
{
    if (QFileInfo::exists(helperAuthPath()) || QFileInfo(helperAuthPath()).isSymLink() || m_defaultKey.isEmpty())
        return false;
    QString error;
    if (QDir().mkpath(homeDir())) {
        QSaveFile file(helperAuthPath());
        if (file.open(QIODevice::WriteOnly)) {
            // Permissions are narrowed before the key's bytes go in, so the key is not readable by
            // others in between.
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            file.write(m_defaultKey.toUtf8());
            // QSaveFile reports an earlier failed write here, and the file gets its final name
            // only if commit() succeeds.
            if (file.commit())
                return true;
        }
        error = file.errorString();
    } else {
        error = QStringLiteral("cannot create ") + homeDir();
    }
    commonPrint().log(QStringLiteral("[helper] 补写 .helper_auth 失败: ") + error);
    return false;
}

// The parameters are taken by value so that the coroutine keeps its own copies across the wait.
QCoro::Task<HelperClient::Reply> HelperClient::call(QByteArray verb, QString path, QByteArray body,
                                                    std::chrono::milliseconds limit)
{
    // Any user can bind a free port: the key goes only to a listener owned by
    // the user the helper runs as, never to whoever took the port first.
    const auto owner = loopbackListenerOwner(m_port);
    // Reported as a refused connection, so pingHelper() gives "no_listener" here just as for a
    // connection the system refuses.
    if (!owner) {
        Reply refused;
        refused.error = QNetworkReply::ConnectionRefusedError;
        refused.errorText = QStringLiteral("nothing listens on port %1").arg(m_port);
        co_return refused;
    }
    if (*owner != m_trustedOwner) {
        Reply refused;
        refused.untrustedListener = true;
        refused.errorText = QStringLiteral("port %1 is held by uid %2, not by the helper").arg(m_port).arg(*owner);
        co_return refused;
    }
    QNetworkRequest message(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path)));
    message.setRawHeader(helper_protocol::kKeyHeader, helperAuth().toUtf8());
    if (!body.isEmpty())
        message.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    auto& client = appHttpClient();
    QNetworkReply* reply = verb == "GET" ? client.get(message) : client.post(message, body);
    // The reply may be destroyed during the wait; the guard then turns null and the raw pointer
    // must not be touched.
    QPointer<QNetworkReply> guard(reply);
    const auto finished = co_await carryFlow(qCoro(reply, &QNetworkReply::finished, limit));
    Reply result;
    if (!finished || !guard) {
        // The request goes on; its late answer is dropped.
        if (guard)
            QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
        result.timedOut = true;
        co_return result;
    }
    result.error = reply->error();
    result.errorText = reply->errorString();
    // Without an HTTP response the attribute is invalid and toInt() gives 0.
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    for (const auto& pair : reply->rawHeaderPairs())
        result.headers.append({ pair.first, pair.second });
    result.body = reply->readAll();
    reply->deleteLater();
    co_return result;
}

QString HelperClient::helperPingReplySummary(int status, const QList<QPair<QByteArray, QByteArray>>& headers,
                                             const QByteArray& body)
{
    auto header = [&](QByteArrayView name) {
        QStringList values;
        for (const auto& [key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                values.append(QString::fromUtf8(value));
        }
        return values.join(u',');
    };
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    QString text = QString::fromUtf8(body).replace(spaces, QStringLiteral(" ")).trimmed();
    if (text.size() > 120)
        text = text.left(120) + QStringLiteral("…");
    // The texts go into one arg() call, so a "%3" inside a header or the body is not taken for a
    // placeholder.
    return QStringLiteral("status=%1 server=\"%2\" via=\"%3\" content-type=\"%4\" content-length=\"%5\" body=\"%6\"")
        .arg(status)
        .arg(header("Server"), header("Via"), header("Content-Type"), header("Content-Length"), text);
}

// The checks run in order and the first failure ends the ping with its reason; only full success
// clears m_lastHelperError.
QCoro::Task<bool> HelperClient::pingHelper()
{
    // The listener flag is tested first because such a reply still carries NoError. A timeout ends
    // up as "error".
    auto failWith = [&](const Reply& reply) {
        m_lastHelperError = reply.untrustedListener                ? QStringLiteral("untrusted_listener")
            : reply.error == QNetworkReply::ConnectionRefusedError ? QStringLiteral("no_listener")
                                                                   : QStringLiteral("error");
        return false;
    };
    // Only a reply with an HTTP status counts as an answer.
    auto answered = [](const Reply& reply) { return !reply.timedOut && reply.status != 0; };

    const Reply ping = co_await call("GET", QStringLiteral("/ping"), {}, 2s);
    if (!answered(ping))
        co_return failWith(ping);
    if (ping.status != 200) {
        m_lastHelperError = QStringLiteral("http_%1").arg(ping.status);
        // A 403 is recorded as "http_403" but not logged.
        if (ping.status != 403) {
            commonPrint().log(QStringLiteral("[helper] ping 得到异常应答 ")
                              + helperPingReplySummary(ping.status, ping.headers, ping.body));
        }
        co_return false;
    }
    // Compared byte for byte: even a trailing newline in the answer counts as a mismatch.
    if (ping.body != coreSha256().toUtf8()) {
        m_lastHelperError = QStringLiteral("token_mismatch");
        co_return false;
    }
    const Reply auth = co_await call("POST", QStringLiteral("/auth"), {}, 2s);
    if (!answered(auth))
        co_return failWith(auth);
    if (auth.status != 200) {
        m_lastHelperError = QStringLiteral("auth_%1").arg(auth.status);
        co_return false;
    }
    const Reply version = co_await call("GET", QStringLiteral("/version"), {}, 2s);
    if (!answered(version))
        co_return failWith(version);
    bool isNumber = false;
    const int number = QString::fromUtf8(version.body).trimmed().toInt(&isNumber);
    // "6\n" passes after trimming; "7", "5.1" or a status other than 200 give "version_mismatch".
    if (version.status == 200 && isNumber && number >= 5 && number <= 6) {
        m_lastHelperError.reset();
        co_return true;
    }
    m_lastHelperError = QStringLiteral("version_mismatch");
    co_return false;
}

QCoro::Task<bool> HelperClient::startCoreByHelper(QStringList args)
{
    m_lastStartError.clear();
    Json body = Json::object();
    body["path"] = m_corePath.isEmpty() ? appPath().helperCorePath() : m_corePath;
    body["arg"] = QString();
    body["args"] = args;
    const QByteArray payload = QByteArray::fromStdString(body.dump());
    const Reply reply = co_await call("POST", QStringLiteral("/start"), payload, 10s);
    // The request is not aborted, so the helper may still start the core after this returns false.
    if (reply.timedOut) {
        m_lastStartError = QStringLiteral("timeout");
        co_return false;
    }
    // Also covers status 0, where errorText tells of a refused connection or a foreign listener.
    if (reply.status < 200 || reply.status > 299) {
        m_lastStartError = reply.errorText;
        co_return false;
    }
    const QString text = QString::fromUtf8(reply.body).left(300);
    // Success is a 200 with an empty body; text in a 200 is the failure reason, cut to 300
    // characters. Another 2xx, such as 204, fails as "HTTP 204: ".
    if (reply.status == 200) {
        if (text.isEmpty())
            co_return true;
        m_lastStartError = text;
        co_return false;
    }
    m_lastStartError = QStringLiteral("HTTP %1: %2").arg(reply.status).arg(text);
    co_return false;
}

QCoro::Task<bool> HelperClient::stopCoreByHelper()
{
    const Reply reply = co_await call("POST", QStringLiteral("/stop"), {}, 2s);
    co_return !reply.timedOut && reply.status == 200 && reply.body.isEmpty();
}

QCoro::Task<QString> HelperClient::helperCoreLogTail()
{
    const Reply reply = co_await call("GET", QStringLiteral("/logs"), {}, 2s);
    if (reply.timedOut || reply.status != 200)
        co_return QString();
    QStringList kept;
    for (const QString& line : QString::fromUtf8(reply.body).split(u'\n')) {
        if (!line.trimmed().isEmpty())
            kept.append(line);
    }
    // Blank lines are already gone, so they do not use up the 30: with 45 kept lines the tail
    // starts at index 15, with 12 at index 0.
    co_return kept.mid(std::max<qsizetype>(0, kept.size() - 30)).join(u'\n');
}

// Built on first use, which is when the port and default key are taken from the build's values.
HelperClient& helperClient()
{
    static HelperClient instance;
    return instance;
}

} // namespace kestivo
