#pragma once

// Stand-ins for the network check's resolver and HTTPS prober: scripted
// answers by name or address, each either at once or held until the test
// releases it, and a record of what was asked.

#include "common/async/completer.h"
#include "diagnostics/net_check_http.h"
#include "diagnostics/net_check_resolver.h"

#include <QHash>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

namespace kestivo::test {

class ScriptedResolver : public NetCheckResolver {
public:
    /// Answers for a name; a name without one is answered empty.
    QHash<QString, NetCheckLookup> answers;
    /// A name whose lookups wait for release().
    QString held;
    QStringList asked;
    QList<std::chrono::milliseconds> timeouts;

    static NetCheckLookup addresses(const QStringList& texts)
    {
        NetCheckLookup lookup;
        for (const auto& text : texts)
            lookup.addresses.append(QHostAddress(text));
        return lookup;
    }

    QCoro::Task<NetCheckLookup> lookup(QString host, std::chrono::milliseconds timeout) override
    {
        asked.append(host);
        timeouts.append(timeout);
        NetCheckLookup answer = answers.value(host);
        if (host == held) {
            auto gate = Completer<bool>::create();
            m_gates.push_back(gate);
            co_await gate->future();
        }
        co_return answer;
    }
    void release()
    {
        auto gates = std::exchange(m_gates, {});
        for (const auto& gate : gates)
            gate->complete(true);
    }

private:
    std::vector<std::shared_ptr<Completer<bool>>> m_gates;
};

class ScriptedHttp : public NetCheckHttp {
public:
    /// The outcome of an address's probes (a status of 204 when not set).
    QHash<QUrl, NetCheckHttpOutcome> outcomes;
    /// Every probe waits for release() while set.
    bool hold = false;
    QList<std::pair<QUrl, NetCheckRoute>> asked;

    QCoro::Task<NetCheckHttpOutcome> get(QUrl url, NetCheckRoute route, std::chrono::milliseconds) override
    {
        asked.append({ url, route });
        const NetCheckHttpOutcome outcome
            = outcomes.value(url, NetCheckHttpOutcome { NetCheckHttpOutcome::Outcome::answered, 204, {} });
        if (hold) {
            auto gate = Completer<bool>::create();
            m_gates.push_back(gate);
            co_await gate->future();
        }
        co_return outcome;
    }
    /// Lets the oldest held probe answer.
    bool releaseOne()
    {
        if (m_gates.empty())
            return false;
        auto gate = m_gates.front();
        m_gates.erase(m_gates.begin());
        gate->complete(true);
        return true;
    }
    int waiting() const { return int(m_gates.size()); }

private:
    std::vector<std::shared_ptr<Completer<bool>>> m_gates;
};

} // namespace kestivo::test
