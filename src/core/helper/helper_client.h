#pragma once

// The application's side of the helper service: where the key comes from,
// whether the helper that answers is ours, and the requests that start and
// stop the core and read the helper's log. Nothing here throws: failures
// become false, an empty text or a reason in lastHelperError/lastStartError.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <sys/types.h>

namespace kestivo {

class HttpClient;

class HelperClient {
public:
    HelperClient();

    /// GET /ping (the expected core digest), POST /auth, GET /version (5 or
    /// 6), 2 s each; sets lastHelperError.
    QCoro::Task<bool> pingHelper();
    /// POST /start with the core path and args (10 s); sets lastStartError.
    QCoro::Task<bool> startCoreByHelper(QStringList args);
    /// POST /stop (2 s): true on 200 with an empty body.
    QCoro::Task<bool> stopCoreByHelper();
    /// The last 30 non-blank lines of GET /logs (2 s); "" on any failure.
    QCoro::Task<QString> helperCoreLogTail();

    std::optional<QString> lastHelperError() const { return m_lastHelperError; }
    QString lastStartError() const { return m_lastStartError; }

    /// The key for the next request: the installation's key while one runs,
    /// else the home key file, else the default (legacy) key.
    QString helperAuth() const;
    /// The digest /ping must answer (a build-time value).
    QString coreSha256() const;
    QString helperAuthPath() const;
    bool hasHelperAuthMarker() const;
    /// Writes the default key into a missing home key file; true when it did.
    bool adoptLegacyHelperAuthMarker();

    /// While an installation runs, every request carries its new key.
    void setCachedHelperAuth(std::optional<QString> key) { m_cachedKey = std::move(key); }

    // Where the helper and the application's files are; tests point them
    // elsewhere.
    void setPort(quint16 port) { m_port = port; }
    /// The user that must own the helper's listening socket before the key
    /// is sent to it: root, as the helper service runs.
    void setTrustedListenerOwner(uid_t uid) { m_trustedOwner = uid; }
    uid_t trustedListenerOwner() const { return m_trustedOwner; }
    quint16 port() const { return m_port; }
    void setHomeDir(const QString& dir) { m_homeDir = dir; }
    QString homeDir() const;
    void setCorePath(const QString& path) { m_corePath = path; }
    void setDefaultKey(const QString& key) { m_defaultKey = key; }

    /// The reply summary of an unexpected /ping answer, for the log.
    static QString helperPingReplySummary(int status, const QList<QPair<QByteArray, QByteArray>>& headers,
                                          const QByteArray& body);

private:
    struct Reply;
    QCoro::Task<Reply> call(QByteArray verb, QString path, QByteArray body, std::chrono::milliseconds limit);

    quint16 m_port;
    uid_t m_trustedOwner = 0;
    QString m_homeDir;
    QString m_corePath;
    QString m_defaultKey;
    std::optional<QString> m_cachedKey;
    std::optional<QString> m_lastHelperError;
    QString m_lastStartError;
};

/// The process-wide client.
HelperClient& helperClient();

} // namespace kestivo
