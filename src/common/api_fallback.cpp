#include "common/api_fallback.h"

#include "common/log/ignored_failure.h"
#include "common/security/data_protection.h"
#include "common/storage/key_value_store.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>

namespace kestivo {

namespace {

struct State {
    int port = ApiFallback::kFirstPort;
    bool portLoaded = false;
    std::optional<int> active;
    std::function<void(int)> onPortChanged;
    std::optional<InboundCredentials> credentials;
};

State& state()
{
    static State instance;
    return instance;
}

std::optional<QString> readString(const char* key)
{
    try {
        const auto store = KeyValueStore::shared();
        if (!store)
            return std::nullopt;
        const QString name = QString::fromLatin1(key);
        if (!store->containsKey(name))
            return std::nullopt;
        try {
            return store->getString(name);
        } catch (...) {
            if (const auto number = store->getInt(name))
                return QString::number(*number);
            return std::nullopt;
        }
    } catch (...) {
        return std::nullopt;
    }
}

void writeString(const char* key, const QString& value)
{
    try {
        if (const auto store = KeyValueStore::shared())
            store->setString(QString::fromLatin1(key), value);
    } catch (...) {
        // A lost write only means new values on the next launch.
    }
}

QString randomHex(int digits)
{
    QString text;
    text.reserve(digits);
    for (int i = 0; i < digits; ++i)
        text += QChar::fromLatin1("0123456789abcdef"[QRandomGenerator::system()->bounded(16)]);
    return text;
}

bool wellFormed(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{12}:[0-9a-f]{32}$"));
    return pattern.match(text).hasMatch();
}

} // namespace

int ApiFallback::inboundPort()
{
    return state().port;
}

std::optional<int> ApiFallback::activePort()
{
    return state().active;
}

void ApiFallback::setActivePort(std::optional<int> port)
{
    state().active = port;
}

void ApiFallback::setOnInboundPortChanged(std::function<void(int)> listener)
{
    state().onPortChanged = std::move(listener);
}

QCoro::Task<int> ApiFallback::loadInboundPort()
{
    State& s = state();
    if (!s.portLoaded) {
        bool ok = false;
        const int stored = readString(kPortKey).value_or(QString()).trimmed().toInt(&ok);
        if (ok && stored >= kFirstPort && stored <= kLastPort)
            s.port = stored;
        s.portLoaded = true;
    }
    co_return s.port;
}

bool ApiFallback::canBindLoopback(int port)
{
    QTcpServer server;
    const bool bound = server.listen(QHostAddress::LocalHost, quint16(port));
    server.close();
    return bound;
}

QCoro::Task<int> ApiFallback::chooseInboundPort(QSet<int> usedPorts, int current, std::optional<int> active)
{
    QList<int> candidates { current };
    for (int port = kFirstPort; port <= kLastPort; ++port) {
        if (!candidates.contains(port))
            candidates << port;
    }
    for (const int candidate : candidates) {
        if (usedPorts.contains(candidate))
            continue;
        if (canBindLoopback(candidate) || candidate == active)
            co_return candidate;
    }
    co_return current;
}

void ApiFallback::setInboundPort(int port)
{
    State& s = state();
    const bool changed = s.port != port;
    s.port = port;
    s.portLoaded = true;
    if (changed && s.onPortChanged) {
        try {
            s.onPortChanged(port);
        } catch (...) {
            // The listener's failure does not stop the configuration build.
            logIgnoredFailure(u"api_fallback");
        }
    }
    writeString(kPortKey, QString::number(port));
}

QCoro::Task<int> ApiFallback::pickInboundPort(QSet<int> usedPorts)
{
    const int current = co_await loadInboundPort();
    const int choice = co_await chooseInboundPort(std::move(usedPorts), current, state().active);
    if (choice != state().port)
        setInboundPort(choice);
    co_return choice;
}

QCoro::Task<InboundCredentials> ApiFallback::inboundCredentials()
{
    if (state().credentials)
        co_return InboundCredentials(*state().credentials);
    std::optional<QString> plain;
    bool rewrite = false;
    if (const auto stored = readString(kAuthKey)) {
        if (DataProtection::isProtectedText(*stored)) {
            try {
                plain = co_await DataProtection::instance().unprotectText(*stored);
            } catch (...) {
                plain.reset();
            }
        } else {
            // Older versions kept the pair in the clear: taken once, then
            // stored protected.
            plain = *stored;
            rewrite = true;
        }
    }
    if (!plain || !wellFormed(*plain)) {
        plain = randomHex(12) + u':' + randomHex(32);
        rewrite = true;
    }
    if (rewrite) {
        try {
            const QString protectedPair = co_await DataProtection::instance().protectText(*plain);
            writeString(kAuthKey, protectedPair);
        } catch (...) {
            // Without protection nothing is stored; the pair serves this process.
            logIgnoredFailure(u"api_fallback");
        }
    }
    const auto colon = plain->indexOf(u':');
    state().credentials = InboundCredentials { plain->left(colon), plain->mid(colon + 1) };
    co_return InboundCredentials(*state().credentials);
}

QCoro::Task<QString> ApiFallback::inboundSocksUrlWithAuth()
{
    const int port = co_await loadInboundPort();
    const InboundCredentials credentials = co_await inboundCredentials();
    co_return QStringLiteral("socks5://%1:%2@127.0.0.1:%3").arg(credentials.user, credentials.pass).arg(port);
}

bool ApiFallback::isInternalName(const std::optional<QString>& name)
{
    return name && name->startsWith(QLatin1String("__zuvi_api_")) && name->endsWith(QLatin1String("__"));
}

bool ApiFallback::isInternalName(std::string_view name)
{
    return name.starts_with("__zuvi_api_") && name.ends_with("__");
}

void ApiFallback::resetForTests()
{
    state() = State {};
}

} // namespace kestivo
