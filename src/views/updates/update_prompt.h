#pragma once

// The update feature as the automatic check reaches it: the check over the
// notifier, its state, and the update dialog over the window's dialog
// layer.

#include "updates/update_check_notifier.h"
#include "updates/update_check_port.h"
#include "views/updates/update_dialog_model.h"

#include <memory>

namespace kestivo {

class UpdatePrompt : public UpdateCheckPort {
public:
    UpdatePrompt(std::shared_ptr<UpdateCheckNotifier> notifier, UpdateDialogDeps deps);

    QString autoCheckSignature() override;
    QCoro::Task<> checkForUpdates() override;
    UpdateCheckState state() const override;
    bool canShowDialog() const override;
    QCoro::Task<> showUpdateDialog(UpdateCheckState state, bool dismissible) override;

private:
    std::shared_ptr<UpdateCheckNotifier> m_notifier;
    UpdateDialogDeps m_deps;
};

} // namespace kestivo
