#pragma once

// The failure dialog's services backed by the panel side: network and TLS
// failures are classified and an unreachable panel is diagnosed by the
// account layer; the log export is the controller's, handed in by the
// application.

#include "ui/board_notification.h"

#include <functional>

namespace kestivo {

class PanelFailureServices final : public FailureServices {
public:
    /// exportLogs: the controller's diagnostics export (true saved, false
    /// cancelled); without one the export fails.
    explicit PanelFailureServices(std::function<QCoro::Task<bool>()> exportLogs = nullptr);

    bool isNetworkFailure(const std::exception_ptr& error) const override;
    bool isTlsFailure(const std::exception_ptr& error) const override;
    QCoro::Task<NetDiagnosis> diagnosePanelUnreachable() override;
    QCoro::Task<bool> exportLogs() override;

private:
    std::function<QCoro::Task<bool>()> m_exportLogs;
};

} // namespace kestivo
