/*
 * Adapts the account session notifier to the LoginSession interface that the sign-in page works
 * with. Nothing is cached here: the getters read the notifier's state at the moment of the call,
 * and showFailure starts its dialog without waiting for the answer.
 */
#include "views/signin/board_login_session.h"

#include "account/session/board_user_auth_notifier.h"
#include "common/async/detached_task.h"
#include "ui/board_notification.h"

namespace kestivo {

// The notifier is held by reference and has to outlive this object.
BoardLoginSession::BoardLoginSession(account::BoardUserAuthNotifier& notifier)
    : m_notifier(notifier)
{ }

QCoro::Task<bool> BoardLoginSession::login(QString email, QString password)
{
    const bool ok = co_await m_notifier.login(std::move(email), std::move(password));
    co_return ok;
}

bool BoardLoginSession::isLoading() const
{
    return m_notifier.state().isLoading;
}

std::optional<QString> BoardLoginSession::errorMessage() const
{
    return m_notifier.state().errorMessage;
}

bool BoardLoginSession::takeExpiryNotice()
{
    return m_notifier.takeExpiryNotice();
}

void BoardLoginSession::showFailure(const QString& message) const
{
    // No title: the dialog of a refused sign-in carries its own.
    detachTask(BoardNotification::showFailure(message, m_notifier.lastError(), m_notifier.state().errorDetail, true));
}

} // namespace kestivo
