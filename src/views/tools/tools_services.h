#pragma once

// What the tools pages need from the rest of the application: the state
// holders, the preferences, the core's diagnostics calls, the controller's
// actions, toasts and dialogs, and navigation. Tests fill it with fakes; the
// application fills it from the controller and the core facade.

#include "common/required.h"
#include "core/facade/mihomo_core.h"
#include "desktop/platform_facilities.h"
#include "state/app_controller_port.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace kestivo {

class HolderContainer;
class QuicBlock;
class Preferences;

struct ToolsServices {
    HolderContainer& holders;
    Preferences& preferences;
    /// The user's QUIC choice and what is in force.
    QuicBlock& quicBlock;

    // The running core.
    Required<QCoro::Task<bool>()> flushDnsCache;
    Required<QCoro::Task<bool>()> flushFakeIp;
    /// Resolves a name through the core's DNS; never fails.
    Required<QCoro::Task<DnsQueryResult>(QString name, QString type)> dnsQuery;
    /// The core's latest memory sample in bytes, 0 when none.
    Required<qint64()> getMemory;
    /// The core's open connections; empty when it does not answer.
    Required<QCoro::Task<QList<Connection>>()> getConnections;
    /// Today's upload and download byte counts.
    Required<std::pair<qint64, qint64>()> todayTraffic;
    /// None on success, else the core's short error ("__core_not_running__"
    /// when it does not run).
    Required<QCoro::Task<std::optional<QString>>()> updateGeoDatabases;

    // The controller.
    /// True when the archive was saved, false when the save was cancelled.
    Required<QCoro::Task<bool>()> exportLogs;
    Required<void()> savePreferences;
    /// Full set-up of the core, debounced.
    Required<void()> setupClashConfigDebounce;
    /// The current profile applied again, debounced.
    Required<void(bool silence)> applyProfileDebounce;
    /// Forgets an earlier refusal of the helper service's authorisation.
    Required<void()> resetTunAdminDenied;
    /// Removes the helper service; whether it was removed.
    Required<QCoro::Task<bool>()> uninstallTunComponent;
    /// Whether the helper service runs.
    Required<QCoro::Task<bool>()> checkIsAdmin;
    /// The user touched the IPv6 switch.
    Required<QCoro::Task<>()> markIpv6UserChoice;

    // The interface.
    Required<void(const QString& text, ToastKind kind)> toast;
    /// True confirmed, false cancelled, none dismissed.
    Required<QCoro::Task<std::optional<bool>>(QString title, QString message)> message;
    /// Shows a dialog component with its model (ownership passes); none when
    /// dismissed.
    Required<QCoro::Task<std::optional<QVariant>>(QUrl component, QObject* model)> dialog;
    /// Shows a bottom sheet (a side sheet on a wide window) with its model
    /// (ownership passes); none when dismissed.
    Required<QCoro::Task<std::optional<QVariant>>(QUrl component, QObject* model)> sheet;
    /// Switches the core's routing mode.
    Required<void(Mode mode)> changeMode;
    /// Opens a page of ours above the current one, framed with a title; an
    /// owned model is deleted when the page closes.
    Required<void(QUrl component, QObject* model, QString title, bool owned)> openPage;
    /// Opens a route of the application by location.
    Required<void(const QString& location)> pushRoute;

    /// The operating system's version text.
    Required<QString()> osVersionLabel;
    /// The folder of the running executable.
    Required<QString()> executableDir;
    /// The first line the core the client runs prints for "-v" ("Mihomo
    /// Meta v1.19.0 linux amd64 …"); none when it gives none.
    Required<QCoro::Task<std::optional<QString>>()> coreVersionLine;
    /// Which of the home platforms' facilities this one has.
    PlatformFacilities platform = PlatformFacilities::current();
    /// Local time; tests move it by hand.
    Required<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
};

} // namespace kestivo
