/*
 * Builds a real NoticeNotifier whose fetch coroutine reads the double's fields at the time of each
 * request.
 */
#include "views/notice_panel_fixture.h"

#include <stdexcept>

namespace kestivo::test {

// The fetch captures `this`, so the double must outlive the store.
std::shared_ptr<account::NoticeNotifier> NoticePanelDouble::store(std::shared_ptr<KeyValueStore> prefs,
                                                                  Scheduler& scheduler, std::function<QDate()> today)
{
    account::NoticeNotifier::Deps deps {
        .fetch = [this]() -> QCoro::Task<QList<boardsdk::NoticeModel>> {
            ++requests;
            // Held, the answer is the one set when the gate opens.
            auto opened = gate;
            // `opened` holds this request's own gate, so a test may put a new one in `gate`
            // meanwhile.
            if (hold)
                co_await opened->future();
            if (failing)
                throw std::runtime_error("panel unreachable");
            co_return QList<boardsdk::NoticeModel>(answer);
        },
        .store = [prefs] { return prefs; },
        .scheduler = &scheduler,
    };
    // An empty function leaves the notifier's own default date in place.
    if (today)
        deps.today = std::move(today);
    return std::make_shared<account::NoticeNotifier>(std::move(deps));
}

boardsdk::NoticeModel panelNotice(qint64 id, bool show)
{
    boardsdk::NoticeModel m;
    m.id = id;
    m.title = QStringLiteral("n%1").arg(id);
    m.content = QStringLiteral("c");
    m.show = show;
    return m;
}

} // namespace kestivo::test
