/*
 * Answers the failure dialog's questions by forwarding them to PanelDiagnosis, and runs the log
 * export through the function given at construction.
 */
#include "views/signin/panel_failure_services.h"

#include "account/panel/panel_diagnosis.h"

#include <stdexcept>

namespace kestivo {

PanelFailureServices::PanelFailureServices(std::function<QCoro::Task<bool>()> exportLogs)
    : m_exportLogs(std::move(exportLogs))
{ }

bool PanelFailureServices::isNetworkFailure(const std::exception_ptr& error) const
{
    return account::PanelDiagnosis::isNetworkFailure(error);
}

bool PanelFailureServices::isTlsFailure(const std::exception_ptr& error) const
{
    return account::PanelDiagnosis::isTlsFailure(error);
}

QCoro::Task<NetDiagnosis> PanelFailureServices::diagnosePanelUnreachable()
{
    co_return co_await account::PanelDiagnosis::diagnosePanelUnreachable();
}

QCoro::Task<bool> PanelFailureServices::exportLogs()
{
    // Throws because false already means a cancelled export; in a coroutine the exception reaches
    // the caller when it awaits the task.
    if (!m_exportLogs)
        throw std::runtime_error("no log export yet");
    co_return co_await m_exportLogs();
}

} // namespace kestivo
