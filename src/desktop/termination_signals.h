#pragma once

// SIGTERM, SIGINT and SIGHUP become one Qt signal on the event loop (a
// self-pipe: the handler only writes a byte), so that the program can end
// through its own exit path rather than being cut off.

#include <QObject>
#include <QSocketNotifier>

#include <memory>

namespace kestivo {

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    /// Catches the signals from now on, before any event loop exists; what
    /// arrives meanwhile is delivered once an instance is built. Idempotent.
    static void installHandlers();
    /// Installs the handlers if not yet done; one instance per process.
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

Q_SIGNALS:
    void received(int signalNumber);

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace kestivo
