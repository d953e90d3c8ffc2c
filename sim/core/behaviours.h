#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>

namespace kestivo::zuvicore {

/// Test behaviours of the stand-in, read from an optional JSON file in the
/// home directory (the client empties the core's environment, so they cannot
/// come from there). Every key is optional:
///   "crashAfterSeconds": n      exit with code 2 and a panic line n s after start
///   "refuseSelection": {group: times}  refuse PUT /proxies/<group> that many
///                               times (0 or less: always)
///   "versionDelayMs": n         answer /version n ms late
///   "failBind": ["controller", "local", "mixed"]  those listeners fail to bind
///   "printLines", "printStderrLines": [text]  printed as they are at start
///   "hangTestRun": true         a test run (-t) never ends
///   "embedMode": true           PATCH /configs is not served (405, as a core
///                               embedded without that route answers)
///   "proxyDelayMs": {name: n}   add n ms to the node's measured delay; -1
///                               makes every delay test of it fail
///   "tunComesUp": true          TUN asked for counts as up: the configuration
///                               keeps "tun.enable" and no "TUN is off" line
///   "controllerIdleMs": n       close controller connections idle for n ms
///                               (default 60 s)
///   "mixedHeadTimeoutMs": n     drop inbound clients that have not sent their
///                               whole request n ms after connecting (default 15 s)
///   "dnsRecords": {name: [{"type": n, "data": text, "TTL": n}]}  the answer
///                               of every DNS query of that exact name
///   "upstream": true            the strict mode, as the --upstream flag
class Behaviours {
public:
    static constexpr const char* fileName = "zuvicore-behaviours.json";

    /// Reads <home>/zuvicore-behaviours.json; an absent file gives no
    /// behaviours. Sets error and returns nullopt when the file is malformed.
    static std::optional<Behaviours> load(const QString& home, QString& error);

    std::optional<int> crashAfterSeconds;
    QHash<QString, int> refuseSelection;
    int versionDelayMs = 0;
    std::optional<int> controllerIdleMs;
    std::optional<int> mixedHeadTimeoutMs;
    QSet<QString> failBind;
    QStringList printLines;
    QStringList printStderrLines;
    bool hangTestRun = false;
    bool embedMode = false;
    bool tunComesUp = false;
    /// Checks and answers as the upstream core does (UpstreamCore).
    bool upstream = false;
    /// Outgoing connections leave from this local address (empty: any).
    QString egressAddress;
    QHash<QString, int> proxyDelayMs;
    /// Canned DNS answers by exact name, as the core's answer records.
    QHash<QString, std::string> dnsRecords;

    /// Counts one refusal for the group; true when the selection must fail.
    bool refuseSelectionOf(const QString& group);

private:
    QHash<QString, int> refusedSoFar_;
};

} // namespace kestivo::zuvicore
