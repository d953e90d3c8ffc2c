#pragma once

// One of the core's endless streams ("/traffic", "/memory", "/logs"), kept
// connected: over a WebSocket on the loopback port, or, when the control
// route has settled on the core's socket, as a long-lived HTTP response of
// JSON lines on it. Each JSON object becomes one sample; anything else is
// dropped. After a lost connection it reconnects after 1, 2, 3, 4, then 5
// units; ten failures in a row without a message end the stream.

#include "common/json.h"
#include "core/mihomo/byte_stream.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QWebSocket;

namespace kestivo {

class WireExchange;

struct CoreStreamConfig {
    /// "ws://127.0.0.1:<port>".
    QString webSocketBase;
    /// Path with query, e.g. "/logs?level=debug".
    QString path;
    QString secret;
    std::optional<ByteStreamOpener> pipeOpener;
    std::chrono::milliseconds retryUnit { 1000 };
};

class CoreStreamBase {
public:
    static constexpr int kMaxFailures = 10;
    /// The longest message taken from the core; a longer one is dropped, so
    /// a core that never ends its message cannot grow the client.
    static constexpr qsizetype kMaxMessageBytes = 16 * 1024 * 1024;

    explicit CoreStreamBase(CoreStreamConfig config);
    ~CoreStreamBase();
    CoreStreamBase(const CoreStreamBase&) = delete;
    CoreStreamBase& operator=(const CoreStreamBase&) = delete;

    /// Connects; onObject gets every JSON object, onDone the end of the
    /// stream after too many failures (never after cancel()).
    void listen(std::function<void(const Json&)> onObject, std::function<void()> onDone);
    /// Stops for good: no reconnects, no more callbacks.
    void cancel();

    int failureCount() const { return m_failures; }
    bool usesPipe() const { return m_config.pipeOpener.has_value(); }

private:
    void connect();
    void connectWebSocket();
    void connectPipe();
    void onText(const QString& text);
    void retryLater(int attempt);
    void closeCurrent();
    void pipeBytes(QByteArrayView bytes);
    void keepLinePart(QByteArrayView part);

    CoreStreamConfig m_config;
    std::function<void(const Json&)> m_onObject;
    std::function<void()> m_onDone;
    bool m_cancelled = false;
    bool m_closed = false;
    int m_failures = 0;
    int m_attempt = 0;
    QObject m_context;
    QTimer m_retry;
    QWebSocket* m_socket = nullptr;
    std::unique_ptr<WireExchange> m_exchange;
    QByteArray m_lineBuffer;
    bool m_lineTooLong = false;
};

template <typename T> class CoreStream {
public:
    using Parser = T (*)(const Json&);

    CoreStream(CoreStreamConfig config, Parser parser)
        : m_base(std::move(config))
        , m_parser(parser)
    { }

    void listen(std::function<void(const T&)> onSample, std::function<void()> onDone = {})
    {
        m_base.listen([this, onSample = std::move(onSample)](const Json& object) { onSample(m_parser(object)); },
                      std::move(onDone));
    }
    void cancel() { m_base.cancel(); }
    const CoreStreamBase& base() const { return m_base; }

private:
    CoreStreamBase m_base;
    Parser m_parser;
};

} // namespace kestivo
