#pragma once

// The home's notice bell: loads the notices unless a recent list is kept,
// then opens the visible ones in the notice dialog, or says that there are
// none or that they failed to load.

#include "account/models/domain_notice.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace kestivo {

namespace account {
class NoticeNotifier;
}

struct NoticeBellDeps {
    std::shared_ptr<account::NoticeNotifier> store;
    /// A short message.
    // optional: the shared toast when empty (tests record the messages)
    std::function<void(const QString&)> toast = {};
    /// Shows the notices and ends when the dialog closes.
    // optional: the shared notice dialog when empty (tests watch what opens)
    std::function<QCoro::Task<>(QList<account::DomainNotice>)> open = {};
};

QCoro::Task<> ringNoticeBell(NoticeBellDeps deps);

} // namespace kestivo
