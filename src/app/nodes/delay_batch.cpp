/*
 * Tests node delays with several workers that draw names from one shared queue and write marks and
 * results through the controller. A worker takes its next name when its last test ends, so a slow
 * node holds up one worker and not the others.
 */
#include "app/nodes/delay_batch.h"

#include "app/controller/app_controller.h"
#include "core/facade/mihomo_core.h"

#include <memory>
#include <vector>

namespace kestivo {

namespace {

QCoro::Task<> testQueued(AppController* controller, std::shared_ptr<QStringList> queue, QString url)
{
    while (!queue->isEmpty()) {
        const QString name = queue->takeFirst();
        controller->setDelay(Delay { name, url, 0 });
        Delay result { name, url, -1 };
        try {
            result = co_await controller->core().getDelay(url, name);
        } catch (...) {
            result = Delay { name, url, -1 };
        }
        controller->setDelay(result);
    }
}

} // namespace

QCoro::Task<> testDelays(AppController& controller, QStringList names, int parallel)
{
    names.removeDuplicates();
    auto queue = std::make_shared<QStringList>(std::move(names));
    const QString url = controller.getRealTestUrl(std::nullopt);
    std::vector<QCoro::Task<>> workers;
    // A parallel of 0 or less still gives one worker; 3 names with a parallel of 16 give three,
    // and an empty list gives none.
    const qsizetype count = std::min<qsizetype>(std::max(parallel, 1), queue->size());
    for (qsizetype i = 0; i < count; ++i)
        workers.push_back(testQueued(&controller, queue, url));
    for (auto& worker : workers)
        co_await std::move(worker);
}

} // namespace kestivo
