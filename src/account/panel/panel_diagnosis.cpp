/*
 * Works out a verdict and a one-line summary for an unreachable panel, and sorts errors by type
 * and then by text. diagnosePanelUnreachable() starts three probes together, waits for them all
 * and ranks their results; the probes turn failures and timeouts into ordinary values. The hooks
 * and time limits are static members shared by the process, so they should be set before a
 * diagnosis starts. initFailText() chooses between the diagnosis' sentence and the original error
 * message.
 */
#include "account/panel/panel_diagnosis.h"

#include "account/config/board_config.h"
#include "account/services/sdk_ready_guard.h"
#include "boardsdk/board_exceptions.h"
#include "boardsdk/board_sdk.h"
#include "common/async/completer.h"
#include "common/async/detached_task.h"
#include "common/async/time_box.h"
#include "common/build_values.h"
#include "common/failure_markers.h"
#include "common/json.h"
#include "common/json_reader.h"
#include "common/log/common_print.h"
#include "common/log/ignored_failure.h"
#include "common/log/log_error.h"
#include "core/mihomo/http_client_error.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace kestivo::account {

namespace {

// Bridges the lookup callback to a coroutine. A failed lookup carries no addresses, so the caller
// sees an empty list and not an exception.
QCoro::Task<QStringList> systemResolve(QString host)
{
    auto done = Completer<QStringList>::create();
    QHostInfo::lookupHost(host, [done](const QHostInfo& info) {
        QStringList addresses;
        for (const QHostAddress& address : info.addresses())
            addresses << address.toString();
        done->complete(addresses);
    });
    co_return co_await done->future();
}

using OsProxyReading = PanelDiagnosis::OsProxyReading;

// A missing reader, one that throws and one slower than proxyReadTimeout all come out as none,
// which leaves the proxy out of the verdict and the summary.
QCoro::Task<std::optional<OsProxyReading>> readProxyWithin(int ourPort)
{
    if (!PanelDiagnosis::osProxyReader)
        co_return std::nullopt;
    try {
        auto read = PanelDiagnosis::osProxyReader(ourPort);
        co_return co_await withTimeout(std::move(read), PanelDiagnosis::proxyReadTimeout);
    } catch (...) {
        co_return std::nullopt;
    }
}

// Completes into only when task returns a value. A task that threw would leave the awaiting side
// without a result, so the probes passed here have to catch their own failures.
template <typename T> QCoro::Task<> settleInto(QCoro::Task<T> task, std::shared_ptr<Completer<T>> into)
{
    T value = co_await std::move(task);
    into->complete(std::move(value));
}

template <typename T> std::shared_ptr<Completer<T>> started(QCoro::Task<T> task)
{
    auto into = Completer<T>::create();
    detachTask(settleInto<T>(std::move(task), into));
    return into;
}

// "host", "host:port" or "[v6 address]:port".
std::optional<PanelDiagnosis::Endpoint> endpointFromText(const QString& text)
{
    // Group 1 is a bracketed IPv6 host, group 2 a name or IPv4 host, group 3 the port. An IPv6
    // host without brackets does not match, since its colons could not be told from the port's.
    static const QRegularExpression form(
        QStringLiteral("^(?:\\[([0-9A-Fa-f:.]+)\\]|([A-Za-z0-9.\\-]+))(?::(\\d{1,5}))?$"));
    const QRegularExpressionMatch match = form.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    PanelDiagnosis::Endpoint endpoint;
    endpoint.host = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
    if (!match.captured(3).isEmpty()) {
        // Five digits allow up to 99999, so 70000 and 0 match the pattern and are refused here.
        const int port = match.captured(3).toInt();
        if (port < 1 || port > 65535)
            return std::nullopt;
        endpoint.port = quint16(port);
    }
    return endpoint;
}

QString errorText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return {};
    }
}

} // namespace

QList<PanelDiagnosis::Endpoint> PanelDiagnosis::defaultInternetEndpoints()
{
    return {
        { QStringLiteral("223.5.5.5"), 443 },
        { QStringLiteral("www.baidu.com"), 443 },
        { QStringLiteral("cp.cloudflare.com"), 443 },
        { QStringLiteral("www.gstatic.com"), 443 },
    };
}

std::optional<QList<PanelDiagnosis::Endpoint>> PanelDiagnosis::endpointsFromSetting(const QString& text, QString* error)
{
    auto refuse = [error](const QString& reason) -> std::optional<QList<Endpoint>> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    if (text.trimmed().isEmpty())
        return defaultInternetEndpoints();
    const QByteArray utf8 = text.toUtf8();
    // Unreadable JSON becomes a null value, which fails the array test below and is refused like
    // any other non-list.
    const Json list = readJsonOrNothing(std::string_view(utf8.constData(), size_t(utf8.size()))).value_or(Json());
    if (!list.is_array() || list.empty())
        return refuse(QStringLiteral("not a list of hosts"));
    // Every endpoint is dialled at once on each diagnosis.
    constexpr std::size_t kMaxEndpoints = 8;
    if (list.size() > kMaxEndpoints)
        return refuse(QStringLiteral("more than %1 hosts").arg(kMaxEndpoints));
    QList<Endpoint> endpoints;
    for (const auto& entry : list) {
        // One bad entry refuses the whole list, so a typo never leaves a shortened set of probes.
        const auto endpoint
            = entry.is_string() ? endpointFromText(QString::fromStdString(entry.get<std::string>())) : std::nullopt;
        if (!endpoint)
            return refuse(QStringLiteral("an entry is not a host with an optional port"));
        endpoints << *endpoint;
    }
    return endpoints;
}

QList<PanelDiagnosis::Endpoint> PanelDiagnosis::internetEndpoints()
{
    const QString key = QString::fromLatin1(kInternetEndpointsKey);
    QString error;
    if (auto endpoints = endpointsFromSetting(BuildValues::instance().value(key), &error))
        return *endpoints;
    commonPrint().log(QStringLiteral("[diagnosis] %1 refused: %2; the shipped hosts stay").arg(key, error));
    return defaultInternetEndpoints();
}

bool PanelDiagnosis::isFakeIp(const QString& address)
{
    const QStringList parts = address.split(u'.');
    return parts.size() == 4 && parts.at(0) == QLatin1String("198")
        && (parts.at(1) == QLatin1String("18") || parts.at(1) == QLatin1String("19"));
}

// Whichever comes first, connection, error or timer, settles the result; later calls to complete()
// must not change it.
QCoro::Task<bool> PanelDiagnosis::canConnect(QString host, quint16 port)
{
    auto done = Completer<bool>::create();
    auto socket = std::make_shared<QTcpSocket>();
    QTimer connectLimit;
    connectLimit.setSingleShot(true);
    QTimer guard;
    guard.setSingleShot(true);
    // The handler belongs to the socket, so it holds a plain pointer: a shared_ptr here would make
    // the socket keep itself alive.
    QObject::connect(socket.get(), &QTcpSocket::connected, socket.get(), [done, s = socket.get()] {
        s->abort();
        done->complete(true);
    });
    QObject::connect(socket.get(), &QTcpSocket::errorOccurred, socket.get(), [done] { done->complete(false); });
    QObject::connect(&connectLimit, &QTimer::timeout, [done] { done->complete(false); });
    QObject::connect(&guard, &QTimer::timeout, [done] { done->complete(false); });
    connectLimit.start(connectTimeout);
    guard.start(connectGuard);
    // Dials directly, so that a configured application proxy cannot make the probe succeed or fail
    // in the endpoint's place.
    socket->setProxy(QNetworkProxy::NoProxy);
    socket->connectToHost(host, port);
    const bool ok = co_await done->future();
    connectLimit.stop();
    guard.stop();
    // Drops the signal connections first, so that abort() cannot run the handlers again.
    socket->disconnect();
    socket->abort();
    co_return ok;
}

QCoro::Task<bool> PanelDiagnosis::internetOk()
{
    const QList<Endpoint> endpoints = internetEndpoints();
    // With no endpoints, no task would ever bring remaining to zero, and the await below would not
    // end.
    if (endpoints.isEmpty())
        co_return false;
    // Shared by the tasks, since internetOk() can return on the first success while slower tasks
    // still count down. With four endpoints, one success answers true at once; an answer of false
    // needs all four to fail.
    struct Race {
        std::shared_ptr<Completer<bool>> done = Completer<bool>::create();
        qsizetype remaining = 0;
    };
    auto race = std::make_shared<Race>();
    race->remaining = endpoints.size();
    for (const Endpoint& endpoint : endpoints) {
        // Race, host and port are parameters because the lambda object is gone before the
        // coroutine resumes; captures would dangle.
        detachTask([](std::shared_ptr<Race> r, QString host, quint16 port) -> QCoro::Task<> {
            const bool ok = co_await canConnect(host, port);
            if (ok)
                r->done->complete(true);
            if (--r->remaining == 0)
                r->done->complete(false);
        }(race, endpoint.host, endpoint.port));
    }
    co_return co_await race->done->future();
}

std::optional<QString> PanelDiagnosis::panelHost()
{
    try {
        std::optional<QString> base = boardsdk::BoardSDK::instance().baseUrl();
        if (!base || base->isEmpty())
            base = BoardConfig::panelUrl();
        if (!base)
            return std::nullopt;
        // A bare name without a scheme parses as a path, so it has no host and yields none.
        const QString host = QUrl(*base).host();
        if (host.isEmpty())
            return std::nullopt;
        return host;
    } catch (...) {
        return std::nullopt;
    }
}

QCoro::Task<QString> PanelDiagnosis::panelDns(std::optional<QString> host)
{
    if (!host || host->isEmpty())
        co_return QStringLiteral("n/a");
    if (!QHostAddress(*host).isNull())
        co_return QStringLiteral("ok");
    try {
        auto lookup = resolver ? resolver(*host) : systemResolve(*host);
        const QStringList addresses = co_await withTimeout(std::move(lookup), resolveTimeout);
        if (addresses.isEmpty())
            co_return QStringLiteral("fail");
        for (const QString& address : addresses) {
            if (isFakeIp(address))
                co_return QStringLiteral("fake-ip");
        }
        co_return QStringLiteral("ok");
    } catch (...) {
        co_return QStringLiteral("fail");
    }
}

QCoro::Task<NetDiagnosis> PanelDiagnosis::diagnosePanelUnreachable()
{
    // Stays in use when the hook is unset, gives none or throws.
    int port = 7890;
    try {
        if (ourMixedPort) {
            const std::optional<int> mixed = ourMixedPort();
            if (mixed)
                port = *mixed;
        }
    } catch (...) {
        logIgnoredFailure(u"diagnosis"); // the usual port is probed
    }
    auto internet = started(internetOk());
    auto dns = started(panelDns(panelHost()));
    auto proxy = started(readProxyWithin(port));
    const bool online = co_await internet->future();
    const QString resolution = co_await dns->future();
    const std::optional<OsProxyReading> setting = co_await proxy->future();

    bool ourCore = false;
    try {
        ourCore = coreRunning && coreRunning();
    } catch (...) {
        ourCore = false;
    }
    const bool foreignProxy = setting && setting->foreign;

    NetDiagnosis diagnosis;
    // The first match wins. Being offline can explain the other signs, so it is tested first;
    // fake-IP answers count only while our core is off, and a foreign proxy is named only when
    // neither applies.
    if (!online)
        diagnosis.verdict = NetVerdict::offline;
    else if (resolution == QLatin1String("fake-ip") && !ourCore)
        diagnosis.verdict = NetVerdict::hijacked;
    else if (foreignProxy)
        diagnosis.verdict = NetVerdict::otherProxy;
    else
        diagnosis.verdict = NetVerdict::serverUnreachable;

    // For example "internet=ok panel_dns=fake-ip os_proxy=:7897(other)". The os_proxy item is left
    // out when the setting could not be read, and an unknown port shows as "?".
    QStringList items { QStringLiteral("internet=") + (online ? QStringLiteral("ok") : QStringLiteral("fail")),
                        QStringLiteral("panel_dns=") + resolution };
    if (setting) {
        if (setting->enabled) {
            const std::optional<int> settingPort = setting->port;
            items << QStringLiteral("os_proxy=:") + (settingPort ? QString::number(*settingPort) : QStringLiteral("?"))
                    + (foreignProxy ? QStringLiteral("(other)") : QString());
        } else {
            items << QStringLiteral("os_proxy=off");
        }
    }
    diagnosis.summary = items.join(u' ');
    co_return diagnosis;
}

bool PanelDiagnosis::isNetworkFailure(const std::exception_ptr& error)
{
    if (!error)
        return false;
    // Rethrowing lets the handlers sort by type; the first that fits wins, so the specific types
    // stand before std::exception.
    try {
        std::rethrow_exception(error);
    } catch (const boardsdk::NetworkException&) {
        return true;
    } catch (const SdkNotReadyException&) {
        return true;
    } catch (const HttpClientError& e) {
        switch (e.kind()) {
        case HttpErrorKind::connectionError:
        case HttpErrorKind::connectionTimeout:
        case HttpErrorKind::sendTimeout:
        case HttpErrorKind::receiveTimeout:
            return true;
        default:
            return false;
        }
    } catch (const TimeoutException&) {
        return true;
    } catch (const boardsdk::BoardException& e) {
        // A set code settles it as not a network failure; without one, control leaves the try
        // block and the text decides.
        if (e.code())
            return false;
    } catch (const std::exception& e) {
        if (dynamic_cast<const SocketErrorInfo*>(&e))
            return true;
    } catch (...) {
        return false;
    }
    const QString text = errorText(error);
    if (failure_markers::containsAny(text, failure_markers::kHandshakeErrors))
        return true;
    const QString lower = text.toLower();
    static const QStringList phrases { QStringLiteral("socketexception"), QStringLiteral("failed host lookup"),
                                       QStringLiteral("connection timed out"), QStringLiteral("connection refused"),
                                       QStringLiteral("connectionerror") };
    for (const QString& phrase : phrases) {
        if (lower.contains(phrase))
            return true;
    }
    return failure_markers::containsAny(text, failure_markers::kSocketErrors) || failure_markers::isHostNotFound(text);
}

bool PanelDiagnosis::isTlsFailure(const std::exception_ptr& error)
{
    if (!error)
        return false;
    // Judges by text alone, so initFailText() can pass a bare message. The CERTIFICATE test is
    // case-sensitive.
    const QString text = errorText(error);
    return failure_markers::containsAny(text, failure_markers::kHandshakeErrors)
        || failure_markers::containsAny(text, failure_markers::kTlsErrors)
        || text.contains(QLatin1String("CERTIFICATE"));
}

QString initFailText(const InitFailInputs& in)
{
    // With no diagnosis yet, the checking text shows during a run; otherwise the error message
    // does, or the fallback text when there is none.
    if (!in.diagnosis) {
        if (in.diagnosing)
            return in.checkingText;
        return in.errorMessage.value_or(in.fallbackText);
    }
    const NetVerdict verdict = in.diagnosis->verdict;
    // These verdicts concern the user's own machine or network, so they outrank whatever error the
    // start reported.
    if (verdict == NetVerdict::offline || verdict == NetVerdict::hijacked)
        return in.diagnosisMessage;
    // The error's own text is kept only when it says more than the general connection failure: it
    // has no translation or speaks of TLS. A message that translate() changes gives way to the
    // diagnosis unless it is a TLS one.
    if (in.errorMessage && *in.errorMessage != in.connFailedText) {
        const QString& message = *in.errorMessage;
        const bool untranslated = in.translate && in.translate(message) == message;
        const bool tls
            = PanelDiagnosis::isTlsFailure(std::make_exception_ptr(std::runtime_error(message.toStdString())));
        if (untranslated || tls)
            return message;
    }
    return in.diagnosisMessage;
}

} // namespace kestivo::account
