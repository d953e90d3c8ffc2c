#pragma once

// The automatic notice pop-up: a few seconds after start the notices are
// fetched; from then on, whenever the notice state allows a pop-up and none
// is showing, the notices not yet popped in this run open in the notice
// dialog with its never-again and not-today footer.

#include "account/models/domain_notice.h"
#include "common/async/owner_token.h"
#include "common/async/scheduler.h"
#include "common/reactive.h"
#include "common/required.h"

#include <QCoro/QCoroTask>

#include <QSet>

#include <functional>
#include <memory>

namespace kestivo {

namespace account {
class NoticeNotifier;
}

class NoticeStartupPopup {
public:
    static constexpr std::chrono::milliseconds kFirstFetchDelay { 3000 };

    struct Deps {
        std::shared_ptr<account::NoticeNotifier> store;
        Scheduler* scheduler = &Scheduler::system();
        /// A user is signed in (the fetch needs one).
        Required<bool()> signedIn;
        /// Shows the dialog with its footer; ends when it closes.
        // optional: the shared notice dialog when empty (tests watch what opens)
        std::function<QCoro::Task<>(QList<account::DomainNotice>)> open = {};
    };

    explicit NoticeStartupPopup(Deps deps);
    ~NoticeStartupPopup();
    NoticeStartupPopup(const NoticeStartupPopup&) = delete;
    NoticeStartupPopup& operator=(const NoticeStartupPopup&) = delete;

    bool showing() const { return m_showing; }

private:
    void consider();
    QCoro::Task<> show(QList<account::DomainNotice> notices);

    Deps m_deps;
    reactive::Subscription m_watch;
    std::shared_ptr<ScheduledCall> m_firstFetch;
    QSet<qint64> m_popped;
    bool m_showing = false;
    OwnerToken m_owner;
};

} // namespace kestivo
