#include "diagnostics/net_check_resolver.h"

#include "common/async/completer.h"

#include <QHostInfo>
#include <QObject>
#include <QTimer>

#include <memory>

namespace kestivo {

QCoro::Task<NetCheckLookup> SystemNetCheckResolver::lookup(QString host, std::chrono::milliseconds timeout)
{
    auto done = Completer<NetCheckLookup>::create();
    // The callbacks' context: gone soon after the lookup's end, so that a
    // late answer or timer finds nothing to call (never deleted inside one
    // of its own callbacks).
    const std::unique_ptr<QObject, void (*)(QObject*)> context(new QObject(), [](QObject* o) { o->deleteLater(); });
    const int id = QHostInfo::lookupHost(host, context.get(), [done](const QHostInfo& info) {
        NetCheckLookup result;
        if (info.error() == QHostInfo::NoError) {
            result.addresses = info.addresses();
        } else {
            result.outcome = NetCheckLookup::Outcome::failed;
            result.error = info.errorString();
        }
        done->complete(std::move(result));
    });
    QTimer::singleShot(timeout, context.get(), [done, id] {
        QHostInfo::abortHostLookup(id);
        done->complete({ NetCheckLookup::Outcome::timedOut, {}, {} });
    });
    NetCheckLookup result = co_await done->future();
    co_return result;
}

} // namespace kestivo
