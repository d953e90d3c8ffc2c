/*
 * Fills each callback the tools pages' models call with an inert answer, so a model can be built
 * and driven without a core, a controller or an interface. A test takes the returned value,
 * overwrites the callbacks it wants to observe and hands it to a model. The quiet answers are not
 * all failures: a cache flush answers false, which the page reports as failed, while the geo
 * update answers nullopt, which it takes as success.
 */
#pragma once

// The tools pages' services with every neighbour quiet: the core answers
// nothing, the controller does nothing, dialogs and pages are dismissed at
// once (their models deleted, as the interface would). Tests replace the
// members they watch.

#include "views/tools/tools_services.h"

namespace kestivo::test {

inline ToolsServices quietToolsServices(HolderContainer& holders, Preferences& preferences, QuicBlock& quicBlock)
{
    // Designated initializers must follow the members' declaration order, so a new callback goes
    // in at its declared place. A member not named here keeps its default.
    return ToolsServices {
        .holders = holders,
        .preferences = preferences,
        .quicBlock = quicBlock,
        .flushDnsCache = []() -> QCoro::Task<bool> { co_return false; },
        .flushFakeIp = []() -> QCoro::Task<bool> { co_return false; },
        .dnsQuery = [](QString, QString) -> QCoro::Task<DnsQueryResult> { co_return DnsQueryResult {}; },
        .getMemory = [] { return qint64(0); },
        .getConnections = []() -> QCoro::Task<QList<Connection>> { co_return QList<Connection> {}; },
        .todayTraffic = [] { return std::pair<qint64, qint64> {}; },
        .updateGeoDatabases = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; },
        .exportLogs = []() -> QCoro::Task<bool> { co_return false; },
        .savePreferences = [] {},
        .setupClashConfigDebounce = [] {},
        .applyProfileDebounce = [](bool) {},
        .resetTunAdminDenied = [] {},
        .uninstallTunComponent = []() -> QCoro::Task<bool> { co_return false; },
        .checkIsAdmin = []() -> QCoro::Task<bool> { co_return false; },
        .markIpv6UserChoice = []() -> QCoro::Task<> { co_return; },
        .toast = [](const QString&, ToastKind) {},
        .message = [](QString, QString) -> QCoro::Task<std::optional<bool>> { co_return std::nullopt; },
        .dialog = [](QUrl, QObject* model) -> QCoro::Task<std::optional<QVariant>> {
            // A QCoro task starts running when it is called, so the model is already gone when the
            // caller gets the task back.
            delete model;
            co_return std::nullopt;
        },
        .sheet = [](QUrl, QObject* model) -> QCoro::Task<std::optional<QVariant>> {
            delete model;
            co_return std::nullopt;
        },
        .changeMode = [](Mode) {},
        .openPage =
            [](QUrl, QObject* model, QString, bool owned) {
                // With owned false the model still belongs to the caller, and deleting it here
                // would free it twice.
                if (owned)
                    delete model;
            },
        .pushRoute = [](const QString&) {},
        .osVersionLabel = [] { return QString(); },
        .executableDir = [] { return QString(); },
        .coreVersionLine = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; },
    };
}

} // namespace kestivo::test
