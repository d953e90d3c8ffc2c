/*
 * Swaps a request's path for what the configured encryptor returns. The text encrypted is the path
 * below the API prefix together with its query. It is kept in a flag, so a resend encrypts that
 * text again and not an already encrypted path.
 */
#include "boardsdk/path_encryption_interceptor.h"

#include "boardsdk/http_service.h"

namespace kestivo::boardsdk {

QString composeMiddlewarePlain(const QString& path, const QString& apiPrefix,
                               const QList<std::pair<QString, QString>>& query)
{
    QString rest = path;
    // With prefix "/api/v1", "/api/v1/user/info" and a=1 give "/user/info?a=1"; the bare prefix
    // without a query gives "/".
    if (!apiPrefix.isEmpty() && rest.startsWith(apiPrefix))
        rest = rest.mid(apiPrefix.size());
    if (rest.isEmpty())
        rest = QStringLiteral("/");
    else if (!rest.startsWith(u'/'))
        rest.prepend(u'/');
    PanelRequest probe;
    probe.path = rest;
    probe.query = query;
    return probe.pathWithQuery();
}

QCoro::Task<StageOutcome> PathEncryptionInterceptor::onRequest(PanelRequest& request)
{
    const QString plain
        = request.flagText(flag::mwPlain)
              .value_or(composeMiddlewarePlain(request.path, m_service->options().apiPrefix, request.query));
    QString failure;
    try {
        request.path = co_await m_service->options().pathEncryptor(plain);
        request.flags[flag::mwPlain] = plain;
        // The query now travels inside the encrypted path; left here, it would also be appended in
        // plain text.
        request.query.clear();
        co_return StageOutcome::next();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    TransportError error(TransportErrorKind::other, request,
                         QStringLiteral("路径加密失败,已按 fail-closed 阻断(避免泄露明文面板路径)"));
    error.errorText = QStringLiteral("middleware_path_encrypt_failed: ") + failure;
    co_return StageOutcome::reject(std::move(error));
}

} // namespace kestivo::boardsdk
