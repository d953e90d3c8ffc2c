/*
 * Uploads one picture to the image host and returns its web address. uploadImage reads the file on
 * another thread into a ready form body, posts it with a limit on time and on reply size, and then
 * judges the answer step by step. Failures leave as exceptions of two kinds: ImageUploadError
 * carries a text meant for the user, a plain runtime_error the underlying cause. The request's
 * address is built from the API base and key given at construction.
 */
#include "usercentre/imgbb_service.h"

#include "common/app_http_client.h"
#include "common/async/completer.h"
#include "common/async/off_thread.h"
#include "common/async/time_box.h"
#include "common/build_values.h"
#include "common/http_client.h"
#include "common/json.h"
#include "l10n/app_localizations.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace kestivo::usercentre {

namespace {

/// The address goes into the message as "![image](address)": only a web
/// address with nothing that could end that line or open another.
bool plainWebAddress(const QString& address)
{
    for (const QChar c : address) {
        if (c.isSpace() || c == u'(' || c == u')' || c == u'<' || c == u'>' || c == u'[' || c == u']')
            return false;
    }
    // Strict parsing, because the tolerant mode would repair a malformed address while the caller
    // hands on the text as it was received.
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() && (url.scheme() == u"https" || url.scheme() == u"http") && !url.host().isEmpty();
}

const QString kPublicHost = QStringLiteral("https://api.imgbb.com");

QString text(const char* key)
{
    return appLocalizations().text(QString::fromLatin1(key));
}

// The outcome of reading the file: a form body, too large, or a failure text. On success base64
// holds the whole body with its "image=" prefix, not the bare encoding.
struct Picked {
    QByteArray base64;
    bool tooLarge = false;
    QString failure;
};

/// Reads at most one byte past the limit, so a huge file costs nothing: its
/// size is looked at first and the read stops there in any case (a file
/// that grows meanwhile is still cut off).
Picked readBounded(const QString& path)
{
    Picked picked;
    QFile file(path);
    // A missing file has size 0 here and so passes on to open(), which supplies the error text.
    if (QFileInfo(path).size() > ImgBBService::kMaxImageBytes) {
        picked.tooLarge = true;
        return picked;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        picked.failure = file.errorString();
        return picked;
    }
    // The extra byte tells a file exactly at the limit from a larger one: 5,242,880 bytes are
    // accepted, while 5,242,881 bytes read mean too large.
    const QByteArray bytes = file.read(ImgBBService::kMaxImageBytes + 1);
    if (bytes.size() > ImgBBService::kMaxImageBytes) {
        picked.tooLarge = true;
        return picked;
    }
    // read() returns what it got even when it failed, so a short result counts only after the
    // file's error state has been looked at.
    if (file.error() != QFileDevice::NoError) {
        picked.failure = file.errorString();
        return picked;
    }
    // The form body: the base64 text escaped as a form value.
    picked.base64 = QByteArrayLiteral("image=") + QUrl::toPercentEncoding(QString::fromLatin1(bytes.toBase64()));
    return picked;
}

// What came back from the host. status stays 0 when no HTTP response arrived, and uploadImage
// tells a network failure by that.
struct Answer {
    int status = 0;
    QByteArray body;
    bool tooLong = false;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorText;
};

QCoro::Task<Answer> post(QNetworkAccessManager* client, QUrl url, QByteArray body, std::chrono::milliseconds box)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    auto done = Completer<Answer>::create();
    // Shared with the handlers, which can still run after the wait below has timed out and this
    // coroutine has ended.
    auto answer = std::make_shared<Answer>();
    QNetworkReply* reply = client->post(request, body);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, answer] {
        // Room for one byte past the bound is kept: with 65,000 bytes held, at most 537 more are
        // read, so the body never grows beyond 65,537.
        const QByteArray chunk = reply->read(ImgBBService::kMaxReplyBytes + 1 - answer->body.size());
        answer->body += chunk;
        if (answer->body.size() > ImgBBService::kMaxReplyBytes) {
            // Set before abort(), because abort() emits finished and that handler must already see
            // the flag to leave the rest unread.
            answer->tooLong = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, answer, done] {
        answer->status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (!answer->tooLong)
            answer->body += reply->readAll().left(ImgBBService::kMaxReplyBytes + 1 - answer->body.size());
        answer->error = reply->error();
        answer->errorText = reply->errorString();
        // Deferred deletion, since the reply is still emitting the signal that runs this handler.
        reply->deleteLater();
        done->complete(*answer);
    });
    // A reply deleted before it finished (its client went) still ends the
    // wait, so that nothing waits on it for ever.
    QObject::connect(reply, &QObject::destroyed, [done] {
        // The status is left at 0, so uploadImage reports this text as a network failure.
        Answer gone;
        gone.error = QNetworkReply::OperationCanceledError;
        gone.errorText = QStringLiteral("Operation canceled");
        done->complete(std::move(gone));
    });
    // The request ends just after the box: nothing is left running past it.
    QTimer::singleShot(box + std::chrono::seconds(1), reply, [reply] { reply->abort(); });
    co_return co_await withTimeout(done->future(), box);
}

} // namespace

ImgBBService::ImgBBService(QString apiKey, QNetworkAccessManager* client, QUrl apiBase)
    : m_apiKey(std::move(apiKey))
    , m_client(client)
    , m_apiBase(apiBase.isEmpty() ? defaultApiBase() : std::move(apiBase))
{ }

// The configured value counts only with an http or https scheme and a host. One such as "host/api"
// parses as a bare path and gives way to the public host.
QUrl ImgBBService::defaultApiBase()
{
    const QString configured = BuildValues::instance().value(QString::fromLatin1(kApiUrlKey)).trimmed();
    const QUrl url(configured);
    if (!configured.isEmpty() && url.isValid() && !url.host().isEmpty()
        && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")))
        return url;
    return QUrl(kPublicHost);
}

QUrl ImgBBService::uploadUrl(const QUrl& apiBase, const QString& apiKey)
{
    QUrl url = apiBase;
    QString path = url.path();
    // Trailing slashes are dropped so that the join has exactly one: "/v/" becomes "/v/1/upload",
    // and an empty path "/1/upload".
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path + QStringLiteral("/1/upload"));
    // Escaped in full: a key holding "&", "+" or "#" must reach the host as
    // it is, not split the query.
    url.setQuery(QStringLiteral("key=") + QString::fromLatin1(QUrl::toPercentEncoding(apiKey)), QUrl::StrictMode);
    return url;
}

QCoro::Task<QString> ImgBBService::uploadImage(QString filePath)
{
    // Checked before the file is touched: without a key no upload can be made.
    if (m_apiKey.isEmpty())
        throw ImageUploadError(text("imgUploadNotConfigured"));
    // The worker's function holds a share of the result, so the memory it writes to does not
    // depend on this coroutine's frame.
    auto picked = std::make_shared<Picked>();
    auto read = [picked, filePath] { *picked = readBounded(filePath); };
    co_await runOffThread(read);
    if (picked->tooLarge)
        throw ImageUploadError(text("imgUploadTooLarge"));
    if (!picked->failure.isEmpty())
        throw std::runtime_error(picked->failure.toStdString());

    QNetworkAccessManager* client = m_client ? m_client : &appHttpClient();
    const QUrl url = uploadUrl(m_apiBase, m_apiKey);
    const Answer answer = co_await post(client, url, picked->base64, m_timeBox);
    // Tested before the status, because an answer cut off at the bound can still carry status 200
    // and would otherwise fail later as broken JSON.
    if (answer.tooLong)
        throw std::runtime_error("FormatException: the image host's answer is too long");
    if (answer.status == 0)
        throw std::runtime_error(answer.errorText.toStdString());
    // Any status but 200 is reported by its number alone; the body is not searched for a message.
    if (answer.status != 200)
        throw ImageUploadError(
            appLocalizations().text(QStringLiteral("imgUploadFailedHttp"), { MessageArg(answer.status) }));
    // The final false makes a syntax error come back as a discarded value instead of an exception.
    const Json json
        = Json::parse(answer.body.constData(), answer.body.constData() + answer.body.size(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        throw std::runtime_error("FormatException: the image host's answer is no JSON object");
    const auto success = json.find("success");
    // Only the boolean true counts. Once the host has claimed success, a missing or unusable
    // address is a malformed answer, so it does not fall through to the error message below.
    if (success != json.end() && success->is_boolean() && success->get<bool>()) {
        const auto data = json.find("data");
        if (data != json.end() && data->is_object()) {
            const auto address = data->find("url");
            if (address != data->end() && address->is_string()) {
                const QString shown = QString::fromStdString(address->get<std::string>());
                if (plainWebAddress(shown))
                    co_return shown;
            }
        }
        throw std::runtime_error("FormatException: the image host's answer holds no address");
    }
    // Reached when "success" is absent, false or another type, such as the number 1. The host's
    // own message is preferred, and the general text covers an answer without one.
    const auto error = json.find("error");
    if (error != json.end() && error->is_object()) {
        const auto message = error->find("message");
        if (message != error->end() && message->is_string())
            throw ImageUploadError(QString::fromStdString(message->get<std::string>()));
    }
    throw ImageUploadError(text("imageUploadFailed"));
}

} // namespace kestivo::usercentre
