#pragma once

// The file proxy_chain.json in the home directory: the user's own nodes and
// chains, compact JSON encrypted at rest. A store that failed to read its
// file locks itself and refuses every save until the file is discarded, so
// that a file written under a key not at hand now is never overwritten. The
// content is never logged, nor a decoder message that could quote it.

#include "chains/proxy_chain_data.h"
#include "common/async/owner_token.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace kestivo {

class ProxyChainStore {
public:
    using Log = std::function<void(const QString&)>;

    /// homeDir empty: the application home; log empty: the application log.
    explicit ProxyChainStore(QString homeDir = {}, Log log = {});

    static QString fileName() { return QStringLiteral("proxy_chain.json"); }
    /// The file's path in the home directory (empty: the application home).
    static QString filePath(const QString& homeDir = {});

    /// One read for one build of the core configuration: empty data for a
    /// missing or unreadable file, without a log line. Never fails.
    static QCoro::Task<ProxyChainData> readOnce(QString homeDir = {});

    /// Reads the file at start and sets the lock. Never fails.
    QCoro::Task<ProxyChainData> load();
    /// Writes the data unless locked; a failed write is logged and passed on.
    QCoro::Task<> save(const ProxyChainData& data);
    /// Deletes the file (any failure ignored) and unlocks.
    QCoro::Task<> discardCorrupted();

    bool locked() const { return m_locked; }

private:
    QString path() const;
    /// Writes the text; nothing: locked (with a failure: it failed).
    QCoro::Task<> writeText(std::optional<QString> text, QString failure);
    void log(const QString& line) const;

    QString m_homeDir;
    Log m_log;
    bool m_locked = false;
    OwnerToken m_owner;
};

} // namespace kestivo
