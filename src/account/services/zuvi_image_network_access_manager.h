#pragma once

// A network manager whose GETs are answered by the image cache manager on the
// application's thread; it may itself live on a QML loader thread.

#include <QNetworkAccessManager>
#include <QPointer>

namespace kestivo::account {

class ZuviImageCacheManager;

class ZuviImageNetworkAccessManager : public QNetworkAccessManager {
    Q_OBJECT
public:
    ZuviImageNetworkAccessManager(ZuviImageCacheManager* images, QObject* parent = nullptr);

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* outgoingData) override;

private:
    QPointer<ZuviImageCacheManager> m_images;
};

} // namespace kestivo::account
