#pragma once

// The sign-in page's view of the account session: signing in through the
// session notifier and the state it leaves.

#include "views/signin/login_page_model.h"

namespace kestivo::account {
class BoardUserAuthNotifier;
}

namespace kestivo {

class BoardLoginSession : public LoginSession {
public:
    explicit BoardLoginSession(account::BoardUserAuthNotifier& notifier);

    QCoro::Task<bool> login(QString email, QString password) override;
    bool isLoading() const override;
    std::optional<QString> errorMessage() const override;
    bool takeExpiryNotice() override;
    /// The failure dialog for a refused sign-in: its message with the
    /// session's last failure and detail.
    void showFailure(const QString& message) const;

private:
    account::BoardUserAuthNotifier& m_notifier;
};

} // namespace kestivo
