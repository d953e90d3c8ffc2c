#pragma once

// The panel's notice list as a test sets it, for the notice store and the
// views over it: it counts the requests, and may fail or hold its answer
// until the test opens the gate.

#include "account/providers/notice_notifier.h"
#include "common/async/completer.h"
#include "common/storage/key_value_store.h"

#include <memory>

namespace kestivo::test {

struct NoticePanelDouble {
    /// A store that asks this panel and keeps its marks in `prefs`, on that
    /// clock and, when given, that local date.
    std::shared_ptr<account::NoticeNotifier> store(std::shared_ptr<KeyValueStore> prefs,
                                                   Scheduler& scheduler = Scheduler::system(),
                                                   std::function<QDate()> today = {});
    QList<boardsdk::NoticeModel> answer;
    int requests = 0;
    bool failing = false;
    bool hold = false;
    std::shared_ptr<Completer<bool>> gate = Completer<bool>::create();
};

/// A notice of that id as the panel lists it.
boardsdk::NoticeModel panelNotice(qint64 id, bool show = true);

} // namespace kestivo::test
