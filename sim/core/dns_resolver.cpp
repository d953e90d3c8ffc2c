/*
 * Answers from the name itself if it is a literal address, then from an unexpired cache entry,
 * then from a system lookup. The first two call back before resolve() returns and the lookup calls
 * back later, so callers must cope with both.
 */
#include "dns_resolver.h"

#include <QHostInfo>
#include <QPointer>

namespace kestivo::zuvicore {

void DnsResolver::resolve(const QString& name, QObject* context, Callback callback)
{
    QHostAddress literal;
    if (literal.setAddress(name)) {
        callback({ literal }, {});
        return;
    }
    const QString key = name.toLower();
    const auto cached = cache_.constFind(key);
    if (cached != cache_.constEnd() && cached->expires > QDateTime::currentDateTimeUtc()) {
        callback(cached->addresses, {});
        return;
    }
    QPointer<DnsResolver> self(this);
    QHostInfo::lookupHost(name, context, [self, key, callback](const QHostInfo& info) {
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
            callback({}, QStringLiteral("lookup %1: %2").arg(key, info.errorString()));
            return;
        }
        // The resolver may be gone by now; the answer is still delivered, just not cached.
        if (self)
            self->cache_.insert(key, { info.addresses(), QDateTime::currentDateTimeUtc().addSecs(cacheSeconds) });
        callback(info.addresses(), {});
    });
}

} // namespace kestivo::zuvicore
