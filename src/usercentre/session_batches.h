#pragma once

// Runs an asynchronous action over a list a few items at a time: each batch
// starts all of its actions at once and the next batch waits until every one
// of them has completed, so a panel never sees more than the batch size of
// requests from one operation.

#include <QCoro/QCoroTask>
#include <QList>

#include <exception>
#include <functional>
#include <vector>

namespace kestivo::usercentre {

inline constexpr qsizetype kSessionBatchSize = 5;

/// The results in the items' order. When an action fails, its batch still
/// runs to its end and then the first failure is passed on; later batches
/// do not start.
template <typename Item, typename Result>
QCoro::Task<QList<Result>> runInBatches(QList<Item> items, std::function<QCoro::Task<Result>(Item)> action)
{
    QList<Result> results;
    for (qsizetype start = 0; start < items.size(); start += kSessionBatchSize) {
        std::vector<QCoro::Task<Result>> running;
        const qsizetype end = std::min(items.size(), start + kSessionBatchSize);
        for (qsizetype i = start; i < end; ++i)
            running.push_back(action(items.at(i)));
        std::exception_ptr failure;
        for (auto& task : running) {
            try {
                results.append(co_await std::move(task));
            } catch (...) {
                if (!failure)
                    failure = std::current_exception();
            }
        }
        if (failure)
            std::rethrow_exception(failure);
    }
    co_return results;
}

} // namespace kestivo::usercentre
