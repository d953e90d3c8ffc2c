/*
 * Runs the network check's steps as coroutines and turns each outcome into result lines instead of
 * throwing. checkDns looks the host up, judges the addresses with the functions of
 * net_check_address and, only if none is suspicious, calls probeNonexistentSubdomain; checkHttp
 * stands by itself. Resolver, HTTP prober and clock come in through Deps, so the steps can run
 * without a real network. Waits are tied to m_owner through carryFlow.
 */
#include "diagnostics/net_check.h"

#include "diagnostics/net_check_address.h"
#include "l10n/app_localizations.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHostAddress>

#include <algorithm>

namespace kestivo {

namespace {

QString failure(qint64 ms, const QString& reason)
{
    return QString::number(ms) + QStringLiteral("ms — ") + reason;
}

} // namespace

NetCheck::Deps NetCheck::systemDeps()
{
    // The unit is microseconds but the clock ticks in milliseconds, so two probes in the same
    // millisecond get the same name.
    return { std::make_shared<SystemNetCheckResolver>(), std::make_shared<QtNetCheckHttp>(),
             [] { return QDateTime::currentMSecsSinceEpoch() * 1000; } };
}

NetCheck::NetCheck(Deps deps)
    : m_deps(std::move(deps))
{ }

QCoro::Task<QList<NetCheckStep>> NetCheck::checkDns(QString host)
{
    const auto& texts = appLocalizations();
    const QString dns = QStringLiteral("DNS");
    QElapsedTimer stopwatch;
    stopwatch.start();
    const NetCheckLookup lookup = co_await carryFlow(m_owner, m_deps.resolver->lookup(host, kLookupTimeout));
    // Taken once, before the judging and the wildcard probe: each line below shows the time of the
    // main lookup alone.
    const qint64 ms = stopwatch.elapsed();
    switch (lookup.outcome) {
    case NetCheckLookup::Outcome::timedOut:
        co_return QList<NetCheckStep> { NetCheckStep::fail(dns, failure(ms, texts.text(msg::timeout))) };
    case NetCheckLookup::Outcome::failed:
        co_return QList<NetCheckStep> { NetCheckStep::fail(
            dns, failure(ms, lookup.error.isEmpty() ? QStringLiteral("lookup failed") : lookup.error)) };
    case NetCheckLookup::Outcome::answered:
        break;
    }
    // An answer without addresses counts as a failure, and the code below may rely on at least one
    // address.
    if (lookup.addresses.isEmpty())
        co_return QList<NetCheckStep> { NetCheckStep::fail(dns, failure(ms, texts.text(msg::emptyResult))) };

    // One tunnel answer makes the whole answer suspect.
    const bool teredo = std::any_of(lookup.addresses.cbegin(), lookup.addresses.cend(),
                                    [](const QHostAddress& a) { return diagnostics::isTeredoAddress(a); });
    QList<NetCheckStep> lines;
    bool anySuspicious = false;
    for (const QHostAddress& answer : lookup.addresses) {
        const bool suspicious = teredo || diagnostics::isPolluted(answer);
        anySuspicious = anySuspicious || suspicious;
        QString detail = answer.toString();
        if (suspicious)
            detail += QStringLiteral(" [") + texts.text(msg::suspectedPollution) + u']';
        lines.append(
            { answer.protocol() == QAbstractSocket::IPv4Protocol ? QStringLiteral("A") : QStringLiteral("AAAA"),
              !suspicious, detail, ms });
    }
    // With a suspicious answer the result already fails, so the extra lookup is spared. A wildcard
    // hit adds a failing line after the address lines, which keep their pass.
    if (!anySuspicious) {
        const std::optional<QString> wildcard = co_await probeNonexistentSubdomain(host);
        if (wildcard)
            lines.append(
                { dns, false, texts.text(msg::dnsWildcardSuspect) + QStringLiteral(" (") + *wildcard + u')', ms });
    }
    co_return lines;
}

QCoro::Task<std::optional<QString>> NetCheck::probeNonexistentSubdomain(QString host)
{
    // An IP literal has no subdomains, and a host without a dot, such as "localhost", is not a
    // public domain to test.
    if (!QHostAddress(host).isNull() || !host.contains(u'.'))
        co_return std::nullopt;
    // The clock in base 36 gives a short label of digits and letters that changes from run to run,
    // so an earlier cached answer does not decide the result; 46655 would give "zzz".
    const QString name = kProbePrefix + QString::number(m_deps.nowMicros(), 36) + u'.' + host;
    const NetCheckLookup lookup = co_await carryFlow(m_owner, m_deps.resolver->lookup(name, kWildcardTimeout));
    // Only a real address counts as evidence. A slow or failing resolver must not be reported as a
    // wildcard one.
    if (lookup.outcome != NetCheckLookup::Outcome::answered || lookup.addresses.isEmpty())
        co_return std::nullopt;
    co_return lookup.addresses.first().toString();
}

QCoro::Task<NetCheckStep> NetCheck::checkHttp(QUrl url, NetCheckRoute route)
{
    QElapsedTimer stopwatch;
    stopwatch.start();
    const NetCheckHttpOutcome outcome = co_await carryFlow(m_owner, m_deps.http->get(url, route, kHttpTimeout));
    const qint64 ms = stopwatch.elapsed();
    const QString label = shortHost(url);
    switch (outcome.outcome) {
    case NetCheckHttpOutcome::Outcome::answered:
        // A 404 fails the step but still shows as "HTTP 404", which tells it apart from a request
        // that got no answer.
        co_return NetCheckStep { label, outcome.status >= 200 && outcome.status < 400,
                                 QStringLiteral("HTTP ") + QString::number(outcome.status), ms };
    case NetCheckHttpOutcome::Outcome::timedOut:
        co_return NetCheckStep::fail(label, failure(ms, appLocalizations().text(msg::timeout)));
    case NetCheckHttpOutcome::Outcome::failed:
        break;
    }
    co_return NetCheckStep::fail(
        label, failure(ms, outcome.error.isEmpty() ? QStringLiteral("request failed") : outcome.error));
}

QString NetCheck::shortHost(const QUrl& url)
{
    const QString host = url.host();
    return host.isEmpty() ? url.toString() : host;
}

QString NetCheck::elapsedText(std::chrono::milliseconds elapsed)
{
    // Part seconds are cut off and a negative span counts as zero: 7507900 ms gives 7507 s, hence
    // "125m7s".
    const qint64 seconds = std::max<qint64>(0, std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
    return QString::number(seconds / 60) + u'm' + QString::number(seconds % 60) + u's';
}

} // namespace kestivo
