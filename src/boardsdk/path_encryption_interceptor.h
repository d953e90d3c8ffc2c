#pragma once

// Replaces the panel path by its encrypted form when the deployment asks for
// it. Fail-closed: when encryption fails the plain path is never sent.

#include "boardsdk/panel_interceptor.h"

namespace kestivo::boardsdk {

class HttpService;

/// The plain path of a request: prefix taken off, query appended.
QString composeMiddlewarePlain(const QString& path, const QString& apiPrefix,
                               const QList<std::pair<QString, QString>>& query);

class PathEncryptionInterceptor : public PanelInterceptor {
public:
    explicit PathEncryptionInterceptor(HttpService* service)
        : m_service(service)
    { }
    QCoro::Task<StageOutcome> onRequest(PanelRequest& request) override;

private:
    HttpService* m_service;
};

} // namespace kestivo::boardsdk
