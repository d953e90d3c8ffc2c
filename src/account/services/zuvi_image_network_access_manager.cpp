/*
 * Answers HTTP and HTTPS GETs with a reply object that is filled from the cache manager's thread.
 * createRequest builds the reply and queues answer over there; answer awaits fetch and posts the
 * outcome back, where deliver or fail sets the reply's state and emits its signals. The two sides
 * share a Link, whose mutex guards the pointer to the reply. Other requests go to the base class.
 */
#include "account/services/zuvi_image_network_access_manager.h"

#include "account/services/zuvi_image_cache_manager.h"
#include "common/async/detached_task.h"
#include "common/async/owner_gone.h"

#include <QBuffer>
#include <QMutex>
#include <QTimer>

#include <memory>

namespace kestivo::account {

namespace {

/// A reply whose whole content arrives at once from the cache manager.
class BufferedImageReply : public QNetworkReply {
public:
    /// The reply as seen from the cache manager's thread: a delivery is posted
    /// to it only while it exists.
    struct Link {
        QMutex mutex;
        BufferedImageReply* reply = nullptr;
    };

    BufferedImageReply(const QNetworkRequest& request, QObject* parent)
        : QNetworkReply(parent)
        , m_link(std::make_shared<Link>())
    {
        m_link->reply = this;
        setRequest(request);
        setUrl(request.url());
        setOperation(QNetworkAccessManager::GetOperation);
    }

    ~BufferedImageReply() override
    {
        // Waits for a post that is just being queued; once the pointer is cleared, no further call
        // can be aimed at this reply.
        QMutexLocker lock(&m_link->mutex);
        m_link->reply = nullptr;
    }

    std::shared_ptr<Link> link() const { return m_link; }

    void deliver(const FallbackResponse& response)
    {
        // The delivery is queued, so an abort can come first; whichever ends the reply first wins
        // and the other emits nothing.
        if (isFinished())
            return;
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, response.status);
        for (const auto& [name, value] : response.headers)
            setRawHeader(name, value);
        m_body.setData(response.body);
        m_body.open(QIODevice::ReadOnly);
        // Unbuffered, so reads go straight to m_body without a second copy in the base device.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        // Any status from 400 up gets the same error code, so a 500 differs from a 404 only in the
        // status attribute and the text "HTTP 500".
        if (response.status >= 400)
            setError(QNetworkReply::ContentNotFoundError, QStringLiteral("HTTP %1").arg(response.status));
        // Set before the first signal, so a slot that calls abort finds the reply finished and
        // changes nothing.
        setFinished(true);
        Q_EMIT metaDataChanged();
        Q_EMIT downloadProgress(response.body.size(), response.body.size());
        if (!response.body.isEmpty())
            Q_EMIT readyRead();
        if (response.status >= 400)
            Q_EMIT errorOccurred(error());
        Q_EMIT finished();
    }

    void fail(QNetworkReply::NetworkError code, const QString& message)
    {
        if (isFinished())
            return;
        setError(code, message);
        setFinished(true);
        Q_EMIT errorOccurred(code);
        Q_EMIT finished();
    }

    // Ends this reply alone: the fetch runs on and can still fill the cache.
    void abort() override { fail(QNetworkReply::OperationCanceledError, QStringLiteral("Operation canceled")); }
    qint64 bytesAvailable() const override { return m_body.bytesAvailable() + QNetworkReply::bytesAvailable(); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override { return m_body.read(data, maxSize); }

private:
    std::shared_ptr<Link> m_link;
    QBuffer m_body;
};

template <typename Delivery> void post(const std::shared_ptr<BufferedImageReply::Link>& link, Delivery delivery)
{
    // Holding the lock keeps the reply alive while the call is posted; Qt drops
    // calls posted to an object deleted before they run.
    QMutexLocker lock(&link->mutex);
    if (BufferedImageReply* reply = link->reply)
        QMetaObject::invokeMethod(
            reply, [reply, delivery] { delivery(*reply); }, Qt::QueuedConnection);
}

// The request and the link are taken by value, so that the coroutine owns them across the wait,
// after the lambda that started it has returned.
QCoro::Task<> answer(ZuviImageCacheManager* images, QNetworkRequest request,
                     std::shared_ptr<BufferedImageReply::Link> link)
{
    try {
        const FallbackResponse response = co_await images->fetch(request);
        post(link, [response](BufferedImageReply& reply) { reply.deliver(response); });
    } catch (const FallbackRequestError& error) {
        // Code and text are copied out because the exception is gone by the time the queued call
        // runs. This handler comes before the general one to keep the error's own code.
        const auto code = error.code();
        const QString message = QString::fromStdString(error.what());
        post(link, [code, message](BufferedImageReply& reply) { reply.fail(code, message); });
    } catch (const std::exception& error) {
        const QString message = QString::fromStdString(error.what());
        post(link, [message](BufferedImageReply& reply) { reply.fail(QNetworkReply::UnknownNetworkError, message); });
    } catch (const OwnerGone&) {
        // The cache went meanwhile: the image fails as from a closed client.
        const FallbackRequestError closed(QStringLiteral("image client closed"), false);
        const auto code = closed.code();
        const QString message = QString::fromStdString(closed.what());
        post(link, [code, message](BufferedImageReply& reply) { reply.fail(code, message); });
    }
}

} // namespace

ZuviImageNetworkAccessManager::ZuviImageNetworkAccessManager(ZuviImageCacheManager* images, QObject* parent)
    : QNetworkAccessManager(parent)
    , m_images(images)
{ }

QNetworkReply* ZuviImageNetworkAccessManager::createRequest(Operation op, const QNetworkRequest& request,
                                                            QIODevice* outgoingData)
{
    const QString scheme = request.url().scheme().toLower();
    ZuviImageCacheManager* images = m_images.data();
    // Other operations, other schemes such as file or data, and requests made after the cache
    // manager is gone take the ordinary uncached path.
    if (op != GetOperation || !images || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QNetworkAccessManager::createRequest(op, request, outgoingData);
    auto* reply = new BufferedImageReply(request, this);
    auto link = reply->link();
    // Queued even when both sides share a thread, so the caller has the reply in hand and can
    // connect to its signals before it finishes.
    QMetaObject::invokeMethod(
        images, [images, request, link] { detachTask(answer(images, request, link)); }, Qt::QueuedConnection);
    return reply;
}

} // namespace kestivo::account
