#pragma once

// The name lookup of the network check: the operating system's resolver,
// both address families, abandoned after a caller's time-out. Tests put a
// resolver of their own in its place.

#include <QHostAddress>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>

namespace kestivo {

struct NetCheckLookup {
    enum class Outcome { answered, timedOut, failed };
    Outcome outcome = Outcome::answered;
    /// In the resolver's order; empty for an empty answer.
    QList<QHostAddress> addresses;
    /// The operating system's message of a failed lookup (may be empty).
    QString error;
};

class NetCheckResolver {
public:
    virtual ~NetCheckResolver() = default;
    /// Never throws.
    virtual QCoro::Task<NetCheckLookup> lookup(QString host, std::chrono::milliseconds timeout) = 0;
};

/// QHostInfo's lookup. A lookup past its time-out is abandoned: its late
/// answer is dropped.
class SystemNetCheckResolver : public NetCheckResolver {
public:
    QCoro::Task<NetCheckLookup> lookup(QString host, std::chrono::milliseconds timeout) override;
};

} // namespace kestivo
