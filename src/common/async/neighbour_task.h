#pragma once

// A neighbour's task awaited by an object that may outlive the neighbour: the
// neighbour can go while its task waits, and its task then unwinds with
// OwnerGone. For the waiting object that is not its own end but the end of
// that step, which has nothing more to do:
//
//   co_await carryFlow(m_owner, neighbourStep(m_services.disconnect()));
//
// The outer carryFlow still unwinds the waiting object when it went itself.

#include "common/async/owner_gone.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace kestivo {

/// True when the task ran to its end, false when its owner went first.
inline QCoro::Task<bool> neighbourStep(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (const OwnerGone&) {
        co_return false;
    }
    co_return true;
}

/// The task's result; none when its owner went first.
template <typename T> QCoro::Task<std::optional<T>> neighbourResult(QCoro::Task<T> task)
{
    try {
        T result = co_await std::move(task);
        co_return std::optional<T>(std::move(result));
    } catch (const OwnerGone&) {
        co_return std::nullopt;
    }
}

} // namespace kestivo
