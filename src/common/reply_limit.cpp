#include "common/reply_limit.h"

#include <QNetworkReply>

namespace kestivo {

namespace {
const char* const kOverLimit = "kestivoReplyOverLimit";

void abortOverLimit(QNetworkReply* reply)
{
    if (reply->property(kOverLimit).toBool())
        return;
    reply->setProperty(kOverLimit, true);
    reply->abort();
}
} // namespace

void limitReplySize(QNetworkReply* reply, qint64 maxBytes)
{
    // Qt stops reading from the socket once this much waits unread, so the
    // overflow is seen before more is taken in. (downloadProgress is not
    // used: Qt holds it back for a while after the request starts.)
    reply->setReadBufferSize(maxBytes + 1);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, maxBytes] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maxBytes)
            abortOverLimit(reply);
    });
    // Qt hands the size to its network thread only while that thread's side of
    // the request exists; for a request whose start was queued (an upload) it
    // may not have existed yet above. Say it again once the request is on its
    // way, long before an answer can come.
    const auto announce = [reply, maxBytes] { reply->setReadBufferSize(maxBytes + 1); };
    QObject::connect(reply, &QNetworkReply::socketStartedConnecting, reply, announce);
    QObject::connect(reply, &QNetworkReply::requestSent, reply, announce);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, maxBytes] {
        if (reply->bytesAvailable() > maxBytes)
            abortOverLimit(reply);
    });
}

bool replyOverLimit(const QNetworkReply* reply)
{
    return reply->property(kOverLimit).toBool();
}

} // namespace kestivo
