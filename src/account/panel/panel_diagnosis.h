#pragma once

// Why the panel cannot be reached, in one of four plain verdicts: the machine
// is offline, another proxy program intercepts the panel's name (fake-IP
// answers while our core is off), another proxy program holds the system
// proxy, or the panel itself does not answer. Three quick probes run at once:
// TCP connections to well-known endpoints, the panel host's name resolution
// and the desktop's proxy setting. Beside it, the classification of errors
// that tells callers when a diagnosis is worth running.

#include "common/net_diagnosis.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace kestivo::account {

class PanelDiagnosis {
public:
    struct Endpoint {
        QString host;
        quint16 port = 443;
        bool operator==(const Endpoint&) const = default;
    };

    /// The build value naming the internet probe's endpoints: a JSON list of
    /// "host:port" texts ("[v6 address]:port"; port 443 when left out), at
    /// most eight.
    static constexpr const char* kInternetEndpointsKey = "DIAGNOSIS_PROBE_HOSTS";
    /// The endpoints the build ships with when it names none: a public DNS
    /// resolver's anycast address and a search engine's host in mainland
    /// China, Cloudflare's and Google's connectivity hosts.
    static QList<Endpoint> defaultInternetEndpoints();
    /// The endpoints a value of that key names: the shipped ones when it is
    /// blank; none, and the reason in `error`, when it is not such a list.
    static std::optional<QList<Endpoint>> endpointsFromSetting(const QString& text, QString* error = nullptr);
    /// The internet probe's endpoints, read from the build values on every
    /// diagnosis; a value that is absent or refused leaves the shipped ones.
    static QList<Endpoint> internetEndpoints();
    static inline std::chrono::milliseconds connectTimeout { 3000 };
    static inline std::chrono::milliseconds connectGuard { 4000 };
    static inline std::chrono::milliseconds resolveTimeout { 3000 };
    static inline std::chrono::milliseconds proxyReadTimeout { 5000 };

    /// Name resolution; the system resolver by default. Fails or yields no
    /// address for a name that does not resolve.
    static inline std::function<QCoro::Task<QStringList>(QString host)> resolver;
    /// The desktop's proxy setting as judged against our mixed port; none
    /// when it cannot be read. Wired by the application (the desktop
    /// layer's reader); unread until then.
    struct OsProxyReading {
        bool enabled = false;
        std::optional<int> port;
        /// On, on a loopback host, at a port other than ours.
        bool foreign = false;
    };
    static inline std::function<QCoro::Task<std::optional<OsProxyReading>>(int ourPort)> osProxyReader;
    /// Whether our core runs, and its mixed port; wired by the application
    /// (false and 7890 until then). A failure counts as not running.
    static inline std::function<bool()> coreRunning;
    static inline std::function<std::optional<int>()> ourMixedPort;

    /// Never fails.
    static QCoro::Task<NetDiagnosis> diagnosePanelUnreachable();

    static bool isFakeIp(const QString& address);
    static bool isNetworkFailure(const std::exception_ptr& error);
    static bool isTlsFailure(const std::exception_ptr& error);

    static QCoro::Task<bool> internetOk();
    static QCoro::Task<bool> canConnect(QString host, quint16 port);
    /// The host the panel client was built for, else the first panel URL's.
    static std::optional<QString> panelHost();
    /// "n/a", "ok", "fake-ip" or "fail".
    static QCoro::Task<QString> panelDns(std::optional<QString> host);
};

/// What the sign-in page shows for a failed panel start.
struct InitFailInputs {
    bool diagnosing = false;
    QString checkingText;
    QString connFailedText;
    std::optional<NetDiagnosis> diagnosis;
    /// The diagnosis' sentence (its verdict's localized text).
    QString diagnosisMessage;
    QString fallbackText;
    std::optional<QString> errorMessage;
    /// Text to text; returning the input unchanged means "no translation".
    std::function<QString(const QString&)> translate;
};
QString initFailText(const InitFailInputs& in);

} // namespace kestivo::account
