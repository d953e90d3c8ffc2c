#pragma once

#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

namespace kestivo::zuvicore {

/// Name lookups through the system resolver, with a short-lived cache that
/// the DNS cache flush empties.
class DnsResolver : public QObject {
    Q_OBJECT
public:
    static constexpr int cacheSeconds = 60;

    using Callback = std::function<void(const QList<QHostAddress>& addresses, const QString& error)>;

    /// Calls back with the addresses of the name (a literal address answers
    /// at once), or with an error text.
    void resolve(const QString& name, QObject* context, Callback callback);
    void flush() { cache_.clear(); }

private:
    struct Entry {
        QList<QHostAddress> addresses;
        QDateTime expires;
    };
    QHash<QString, Entry> cache_;
};

} // namespace kestivo::zuvicore
