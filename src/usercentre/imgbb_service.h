#pragma once

// Screenshots of a support ticket go to a public image host, not to the
// panel: one file is uploaded as base64 and the host answers with the
// picture's address. The host's address is a build value; its key comes
// from the remote configuration and travels only in the request's query,
// escaped, never in a log line.

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <stdexcept>

class QNetworkAccessManager;

namespace kestivo::usercentre {

/// A failure whose message is a text for the user, shown as it is.
class ImageUploadError : public std::runtime_error {
public:
    explicit ImageUploadError(const QString& message)
        : std::runtime_error(message.toStdString())
    { }
};

class ImgBBService {
public:
    /// The largest file sent; one byte more is refused before any request.
    static constexpr qint64 kMaxImageBytes = 5'242'880;
    /// The whole exchange, connecting to the last byte of the answer.
    static constexpr std::chrono::seconds kTimeBox { 30 };
    /// The host answers with a small JSON object; more is no answer of it.
    static constexpr qint64 kMaxReplyBytes = 64 * 1024;
    /// The build value naming the host's API address.
    static constexpr const char* kApiUrlKey = "IMGBB_API_URL";

    /// Over the application's HTTP client (its proxy rule) unless given one,
    /// at the host named by the build values unless given an address.
    explicit ImgBBService(QString apiKey, QNetworkAccessManager* client = nullptr, QUrl apiBase = {});

    const QString& apiKey() const { return m_apiKey; }
    /// For tests: a shorter box than kTimeBox.
    void setTimeBox(std::chrono::milliseconds box) { m_timeBox = box; }

    /// The picture's address. Throws ImageUploadError with a text for the
    /// user, or the underlying failure (file, network, time-out, reply).
    QCoro::Task<QString> uploadImage(QString filePath);

    /// The build value's address, else the public host's.
    static QUrl defaultApiBase();
    /// The API address with "/1/upload" and the key percent-encoded in the
    /// query.
    static QUrl uploadUrl(const QUrl& apiBase, const QString& apiKey);

private:
    QString m_apiKey;
    QNetworkAccessManager* m_client;
    QUrl m_apiBase;
    std::chrono::milliseconds m_timeBox { kTimeBox };
};

} // namespace kestivo::usercentre
