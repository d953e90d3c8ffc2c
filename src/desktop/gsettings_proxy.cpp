/*
 * Drives the desktop's proxy setting by running a command-line tool once for each key and judging
 * by its exit status and printed text. Values go out through set() in the tool's text form, made
 * by quoted() and stringArrayLiteral(), and come back through get() to parseStringLiteral() and
 * parsePort(). startProxy() writes its values in a fixed order and then believes only what
 * readOsSystemProxy() finds. The object holds no state of its own; a change that stops halfway
 * leaves the earlier writes in the settings store.
 */
#include "desktop/gsettings_proxy.h"

#include "common/log/common_print.h"
#include "desktop/command_runner.h"

#include <QList>

#include <array>

namespace kestivo {

namespace {

const QString kProgram = QStringLiteral("gsettings");
const QString kProxySchema = QStringLiteral("org.gnome.system.proxy");
const QString kHttpSchema = QStringLiteral("org.gnome.system.proxy.http");
const QString kHttpsSchema = QStringLiteral("org.gnome.system.proxy.https");
const QString kLoopback = QStringLiteral("127.0.0.1");
// The kinds of traffic the setting names a server for, each under
// kProxySchema + "." + kind; http first: its server is the one the
// server text shows.
const QStringList kServerSchemes { QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("ftp"),
                                   QStringLiteral("socks") };

// Wraps the text in single quotes and escapes what would end or break the literal: it's becomes
// 'it\'s'. Characters from 0x80 up pass through unchanged.
QString quoted(const QString& text)
{
    QString out = QStringLiteral("'");
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('\'')) {
            out += QLatin1Char('\\');
            out += c;
        } else if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    return out + QLatin1Char('\'');
}

// Accepts a bare number or one with its type in front: "uint32 8080" loses seven characters and
// gives 8080. 0 is valid here and is read by the caller as no port.
std::optional<int> parsePort(const QByteArray& printed)
{
    QByteArray text = printed.trimmed();
    if (text.startsWith("uint32 "))
        text = text.mid(7);
    bool ok = false;
    const int port = text.toInt(&ok);
    if (!ok || port < 0 || port > 65535)
        return std::nullopt;
    return port;
}

} // namespace

QString GsettingsProxy::stringArrayLiteral(const QStringList& items, qsizetype maxBytes, qsizetype* kept)
{
    QString out = QStringLiteral("[");
    // Starts with the two brackets. Each item adds its quoted UTF-8 size, and from the second on
    // two bytes for the separator: ['a', 'b'] is 2 + 3 + 5 = 10.
    qsizetype bytes = 2;
    qsizetype count = 0;
    for (const QString& item : items) {
        const QString part = quoted(item);
        const qsizetype added = part.toUtf8().size() + (count > 0 ? 2 : 0);
        // Stops at the first item that does not fit, even if a shorter one follows, so the count
        // in kept is also the length of the prefix that was written.
        if (bytes + added > maxBytes)
            break;
        if (count > 0)
            out += QStringLiteral(", ");
        out += part;
        bytes += added;
        ++count;
    }
    if (kept)
        *kept = count;
    return out + QLatin1Char(']');
}

std::optional<QString> GsettingsProxy::parseStringLiteral(const QByteArray& printed)
{
    const QString text = QString::fromUtf8(printed).trimmed();
    if (text.size() < 2)
        return std::nullopt;
    const QChar quote = text.front();
    if ((quote != QLatin1Char('\'') && quote != QLatin1Char('"')) || text.back() != quote)
        return std::nullopt;
    QString out;
    // Runs between the quotes; the closing one is never copied.
    for (qsizetype i = 1; i + 1 < text.size(); ++i) {
        QChar c = text[i];
        // An escape needs a character between the backslash and the closing quote; a backslash
        // right before that quote stands for itself.
        if (c == QLatin1Char('\\') && i + 2 < text.size()) {
            const QChar next = text[++i];
            if (next == QLatin1Char('n'))
                c = QLatin1Char('\n');
            else if (next == QLatin1Char('t'))
                c = QLatin1Char('\t');
            else if (next == QLatin1Char('u') && i + 4 < text.size() - 1) {
                bool ok = false;
                const ushort code = text.mid(i + 1, 4).toUShort(&ok, 16);
                if (ok) {
                    c = QChar(code);
                    i += 4;
                } else {
                    c = next;
                }
            } else
                c = next;
        }
        out += c;
    }
    return out;
}

// The value must already be in the tool's text form: strings go through quoted() first, numbers
// are bare digits. The parameters are taken by value so that they live in the coroutine's frame
// across the wait.
QCoro::Task<bool> GsettingsProxy::set(QString schema, QString key, QString value)
{
    const QStringList arguments { QStringLiteral("set"), schema, key, value };
    const CommandResult result = co_await CommandRunner::run(kProgram, arguments);
    co_return result.succeeded();
}

QCoro::Task<std::optional<QByteArray>> GsettingsProxy::get(QString schema, QString key)
{
    const QStringList arguments { QStringLiteral("get"), schema, key };
    const CommandResult result = co_await CommandRunner::run(kProgram, arguments);
    if (!result.succeeded())
        co_return std::nullopt;
    co_return result.output;
}

QCoro::Task<std::optional<bool>> GsettingsProxy::startProxy(int port, QStringList bypassDomains)
{
    // Refused before the first write, so a bad port changes nothing.
    if (port <= 0 || port > 65535)
        co_return false;
    const QString host = quoted(kLoopback);
    const QString portText = QString::number(port);
    qsizetype kept = 0;
    const QString ignoreHosts = stringArrayLiteral(bypassDomains, kMaxArgumentBytes, &kept);
    // A shortened list is logged but does not fail the start; the entries that fit are applied.
    if (kept < bypassDomains.size())
        commonPrint().log(
            QStringLiteral("[sysproxy] bypass list too long for the desktop setting: %1 of %2 entries applied")
                .arg(kept)
                .arg(bypassDomains.size()));
    // The mode goes last: until every value is in place the desktop keeps
    // its previous setting.
    const QList<std::array<QString, 3>> steps {
        { kHttpSchema, QStringLiteral("host"), host },
        { kHttpSchema, QStringLiteral("port"), portText },
        { kHttpsSchema, QStringLiteral("host"), host },
        { kHttpsSchema, QStringLiteral("port"), portText },
        { kProxySchema, QStringLiteral("ignore-hosts"), ignoreHosts },
        { kProxySchema, QStringLiteral("mode"), quoted(QStringLiteral("manual")) },
    };
    // The first write that fails ends the sequence, so the mode is not switched on over incomplete
    // values.
    for (const auto& step : steps) {
        const bool done = co_await set(step[0], step[1], step[2]);
        if (!done)
            co_return false;
    }
    // Without a usable settings store (no D-Bus session for dconf, or the
    // in-memory fallback) the tool accepts every change, keeps none and
    // still exits with success: only what reads back counts as applied.
    const std::optional<OsProxy> now = co_await readOsSystemProxy();
    co_return now && now->enabled && now->server == kLoopback + QLatin1Char(':') + portText;
}

// Changes the mode alone. Hosts and ports stay stored, so a later reading can still list servers
// with enabled false.
QCoro::Task<std::optional<bool>> GsettingsProxy::stopProxy()
{
    const QString none = quoted(QStringLiteral("none"));
    const std::optional<bool> done = co_await set(kProxySchema, QStringLiteral("mode"), none);
    co_return done;
}

QCoro::Task<std::optional<bool>> GsettingsProxy::withdrawServers(QStringList schemes)
{
    // All names are checked before the first write, so one unknown name leaves every server
    // untouched. An empty list succeeds without running anything.
    for (const QString& scheme : schemes) {
        if (!kServerSchemes.contains(scheme))
            co_return false;
    }
    // The host goes first: a kind without a host has no server, whatever
    // its port says.
    for (const QString& scheme : schemes) {
        const QString schema = kProxySchema + QLatin1Char('.') + scheme;
        const bool cleared = co_await set(schema, QStringLiteral("host"), quoted(QString()));
        if (!cleared)
            co_return false;
        const bool zeroed = co_await set(schema, QStringLiteral("port"), QStringLiteral("0"));
        if (!zeroed)
            co_return false;
    }
    co_return true;
}

QCoro::Task<std::optional<OsProxy>> GsettingsProxy::readOsSystemProxy()
{
    const auto modeText = co_await get(kProxySchema, QStringLiteral("mode"));
    const auto mode = modeText ? parseStringLiteral(*modeText) : std::nullopt;
    // None means the setting could not be read, which callers can tell from a proxy that is off.
    if (!mode)
        co_return std::nullopt;
    OsProxy os;
    // A configuration script (or discovery) is a proxy in force too, and one
    // this program never sets: read as its address, it is never ours.
    if (*mode == QLatin1String("auto")) {
        const auto urlText = co_await get(kProxySchema, QStringLiteral("autoconfig-url"));
        const auto url = urlText ? parseStringLiteral(*urlText) : std::nullopt;
        if (!url)
            co_return std::nullopt;
        os.enabled = true;
        os.server = url->trimmed();
        os.entries.append({ QStringLiteral("autoconfig"), os.server });
        co_return os;
    }
    // Only "manual" counts as on, yet the servers below are gathered in the other modes too.
    os.enabled = *mode == QLatin1String("manual");
    // Every kind of traffic with a host counts, SOCKS too: a server the
    // user set beside ours is theirs to keep.
    for (const QString& scheme : kServerSchemes) {
        const QString schema = kProxySchema + QLatin1Char('.') + scheme;
        const auto hostText = co_await get(schema, QStringLiteral("host"));
        const auto host = hostText ? parseStringLiteral(*hostText) : std::nullopt;
        // One host that cannot be read voids the whole reading; a partial list would look like a
        // complete one.
        if (!host)
            co_return std::nullopt;
        if (host->trimmed().isEmpty())
            continue;
        // A port is less strict than a host: if it is missing, unreadable or 0, the address is
        // listed without one.
        const auto portText = co_await get(schema, QStringLiteral("port"));
        const auto port = portText ? parsePort(*portText) : std::nullopt;
        QString server = host->trimmed();
        // An IPv6 host needs brackets before a port is added: ::1 with 8080 becomes [::1]:8080.
        if (server.contains(QLatin1Char(':')) && !server.startsWith(QLatin1Char('[')))
            server = QLatin1Char('[') + server + QLatin1Char(']');
        if (port && *port > 0)
            server += QLatin1Char(':') + QString::number(*port);
        os.entries.append({ scheme, server });
    }
    // The first kind with a host supplies the server text: http if it has one, otherwise the next
    // in the order of kServerSchemes.
    if (!os.entries.isEmpty())
        os.server = os.entries.front().address;
    co_return os;
}

ProxyPlatform& proxyPlatform()
{
    // Held by pointer, so nothing destroys it at exit and code that runs during static destruction
    // still finds it alive.
    static GsettingsProxy* instance = new GsettingsProxy(); // lives to the end of the process
    return *instance;
}

QCoro::Task<std::optional<OsProxy>> readOsSystemProxy()
{
    co_return co_await proxyPlatform().readOsSystemProxy();
}

} // namespace kestivo
