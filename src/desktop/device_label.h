#pragma once

// The installation's short random id and the device label the panel sees:
// panel requests end their User-Agent in "(<OS product>; id=<8 hex>)", so
// the panel's session list can tell this device apart, and the device list
// parses that group back from every session's User-Agent.

#include "common/async/completer.h"
#include "common/async/scheduler.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kestivo {

class Preferences;

/// What a User-Agent's trailing device group says.
struct ZuviDeviceUa {
    QString id;
    std::optional<QString> model;
    std::optional<QString> os;
    bool operator==(const ZuviDeviceUa&) const = default;
};

/// Printable ASCII without "(", ")" and ";", trimmed, at most 48 characters.
QString cleanUaField(const QString& text);
/// None unless the User-Agent ends in a group holding "id=" and 8 lower-case
/// hex digits.
std::optional<ZuviDeviceUa> parseZuviDeviceUa(const QString& userAgent);

class DeviceLabel {
public:
    static inline const QString kInstallIdKey = QStringLiteral("zuvi_install_id_v1");
    static constexpr std::chrono::seconds kSummaryLimit { 2 };
    /// The OS product name; may fail.
    using ProductName = std::function<QCoro::Task<QString>()>;

    /// The product name from os-release (off the UI thread) unless given.
    explicit DeviceLabel(Preferences& preferences, ProductName productName = {},
                         Scheduler& scheduler = Scheduler::system());

    /// 8 lower-case hex digits, kept in the preferences; a missing or
    /// malformed stored id is replaced. Never fails.
    QCoro::Task<QString> installId();
    /// base + " (" + product + "; id=" + install id + ")"; the suffix is
    /// built once per process.
    QCoro::Task<QString> panelUserAgent(QString base);
    /// "<product> run=<abi>"; empty when the product name fails or takes
    /// more than 2 s.
    QCoro::Task<QString> deviceSummary();

private:
    QCoro::Task<QString> readInstallId();
    QCoro::Task<QString> buildSuffix();
    QCoro::Task<QString> readSummary();

    Preferences& m_preferences;
    ProductName m_productName;
    Scheduler& m_scheduler;
    std::shared_ptr<Completer<QString>> m_installId;
    std::shared_ptr<Completer<QString>> m_suffix;
};

/// The process-wide label over the application's preferences.
DeviceLabel& deviceLabel();

} // namespace kestivo
