#include "boardsdk/fallback_proxy.h"

#include "boardsdk/http_config.h"
#include "boardsdk/response_guard.h"
#include "boardsdk/sdk_logger.h"
#include "common/async/flow_await.h"
#include "common/proxy_url_split.h"

#include <QCoro/QCoroAbstractSocket>
#include <QCoro/QCoroSignal>
#include <QHostAddress>
#include <QHostInfo>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace kestivo::boardsdk {

namespace {

QString decodeOrKeep(const QString& text)
{
    const QByteArray decoded = QByteArray::fromPercentEncoding(text.toUtf8());
    const QString result = QString::fromUtf8(decoded);
    return result.contains(QChar::ReplacementCharacter) ? text : result;
}

struct Resolved {
    std::optional<QHostAddress> address;
    QString error;
};

QCoro::Task<Resolved> resolveHost(const QString& host, int timeoutMs)
{
    auto done = Completer<Resolved>::create();
    QObject context;
    const int id = QHostInfo::lookupHost(host, &context, [done](const QHostInfo& info) {
        Resolved out;
        if (info.error() != QHostInfo::NoError) {
            out.error = info.errorString();
        } else {
            for (const auto& address : info.addresses()) {
                if (address.protocol() == QAbstractSocket::IPv4Protocol) {
                    out.address = address;
                    break;
                }
            }
            if (!out.address && !info.addresses().isEmpty())
                out.address = info.addresses().first();
        }
        done->complete(out);
    });
    QTimer::singleShot(timeoutMs, &context, [done, id] {
        QHostInfo::abortHostLookup(id);
        done->complete(Resolved { std::nullopt, QStringLiteral("DNS lookup timed out") });
    });
    co_return co_await done->future();
}

} // namespace

ProxyAddress parseProxyConfig(const QString& url)
{
    const ProxyUrlSplit split = splitProxyUrl(url, { "socks5h://", "socks5://", "http://", "https://" });
    QString rest = split.hostPort;
    ProxyAddress out;
    if (split.userInfo) {
        if (const auto credentials = splitProxyCredentials(*split.userInfo)) {
            out.username = decodeOrKeep(credentials->username);
            out.password = decodeOrKeep(credentials->password);
        }
    }
    if (rest.startsWith(u'[')) {
        const auto close = rest.indexOf(u']');
        if (close < 0) {
            out.host = rest;
            out.port = QStringLiteral("1080");
        } else {
            out.host = rest.mid(1, close - 1);
            const QString after = rest.mid(close + 1);
            out.port = after.startsWith(u':') ? after.mid(1) : QStringLiteral("1080");
        }
        return out;
    }
    const auto colon = rest.lastIndexOf(u':');
    if (colon < 0) {
        out.host = rest;
        out.port = QStringLiteral("1080");
    } else {
        out.host = rest.left(colon);
        out.port = rest.mid(colon + 1);
    }
    return out;
}

bool FallbackProxy::setUrl(const std::optional<QString>& url)
{
    const std::optional<QString> next = url && !url->isEmpty() ? url : std::nullopt;
    if (next == m_url)
        return false;
    ++m_epoch;
    m_url = next;
    m_settings.reset();
    m_pending.reset();
    return true;
}

void FallbackProxy::clear()
{
    ++m_epoch;
    m_url.reset();
    m_settings.reset();
    m_pending.reset();
}

void FallbackProxy::startVerification()
{
    if (!m_url)
        return;
    auto done = Completer<bool>::create();
    m_pending = done;
    verify(m_epoch, *m_url, done);
}

QCoro::Task<> FallbackProxy::awaitPending(int timeoutMs)
{
    if (!m_pending)
        co_return;
    auto pending = m_pending;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &timer, [pending] { pending->complete(false); });
    timer.start(timeoutMs);
    co_await pending->future();
}

QCoro::Task<> FallbackProxy::verify(int epoch, QString url, std::shared_ptr<Completer<bool>> done)
{
    // Its waiters end also when the proxy goes meanwhile (then unverified).
    bool ok = false;
    std::optional<VerifiedProxy> verified;
    const ProxyAddress parsed = parseProxyConfig(url);
    const QString shown = proxyAddressForDisplay(url);
    bool portOk = false;
    const int port = parsed.port.toInt(&portOk);
    if (parsed.host.isEmpty() || parsed.port.isEmpty()) {
        SdkLogger::w(QStringLiteral("[BoardSDK] 兜底代理 URL 不可用: ") + shown);
    } else if (!portOk || port < 1 || port > 65535) {
        SdkLogger::w(QStringLiteral("[BoardSDK] 兜底代理端口无效: ") + parsed.port);
    } else {
        std::optional<QHostAddress> address;
        QHostAddress literal;
        if (literal.setAddress(parsed.host)) {
            address = literal;
        } else {
            Resolved resolved;
            try {
                resolved = co_await carryFlow(m_owner, resolveHost(parsed.host, 3000));
            } catch (const OwnerGone&) {
                done->complete(false);
                throw;
            }
            if (!resolved.address)
                SdkLogger::w(QStringLiteral("[BoardSDK] 兜底代理 DNS 解析失败 ") + maskHost(parsed.host) + u' '
                             + (resolved.error.isEmpty() ? QStringLiteral("(no address)") : resolved.error));
            address = resolved.address;
        }
        if (address) {
            const bool local = parsed.host == QLatin1String("127.0.0.1") || parsed.host == QLatin1String("localhost");
            bool reachable = local;
            if (!local) {
                QTcpSocket socket;
                socket.connectToHost(*address, quint16(port));
                try {
                    reachable = co_await carryFlow(m_owner, qCoro(socket).waitForConnected(2000));
                } catch (const OwnerGone&) {
                    done->complete(false);
                    throw;
                }
                if (!reachable)
                    SdkLogger::w(QStringLiteral("[BoardSDK] 兜底代理 ") + shown + QStringLiteral(" 连接失败: ")
                                 + socket.errorString());
                socket.abort();
            }
            if (reachable) {
                verified = VerifiedProxy { address->toString(), quint16(port), parsed.username, parsed.password };
                ok = true;
            }
        }
    }
    if (ok) {
        if (m_epoch == epoch) {
            m_settings = verified;
            SdkLogger::i(QStringLiteral("[BoardSDK] 兜底代理预检通过 %1 (auth: %2, local: %3)")
                             .arg(shown, verified->username ? QStringLiteral("yes") : QStringLiteral("no"),
                                  parsed.host == QLatin1String("127.0.0.1") || parsed.host == QLatin1String("localhost")
                                      ? QStringLiteral("yes")
                                      : QStringLiteral("no")));
        } else {
            SdkLogger::i(QStringLiteral("[BoardSDK] 兜底代理已更换, 丢弃过期预检结果: ") + shown);
        }
    }
    if (m_pending == done)
        m_pending.reset();
    done->complete(ok);
}

} // namespace kestivo::boardsdk
