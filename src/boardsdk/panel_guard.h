#pragma once

// Every panel client operation runs inside one guard: the SDK's own
// exceptions pass unchanged, any other failure becomes an ApiException whose
// message is the operation's prefix followed by the failure's text.

#include "boardsdk/board_exceptions.h"

#include <QCoro/QCoroTask>

#include <functional>

namespace kestivo::boardsdk {

// Callers name the operation before awaiting (a lambda temporary inside a
// co_await expression is destroyed twice by g++ 12).
template <typename T> QCoro::Task<T> guarded(QString prefix, std::function<QCoro::Task<T>()> operation)
{
    try {
        co_return co_await operation();
    } catch (const BoardException&) {
        throw;
    } catch (const std::exception& e) {
        throw ApiException(prefix + QString::fromUtf8(e.what()), std::nullopt, failureKindOf(e));
    }
}

/// As guarded, but any other failure becomes an ApiException with the fixed
/// message alone, for operations whose failures carry no detail.
template <typename T> QCoro::Task<T> guardedFixed(QString message, std::function<QCoro::Task<T>()> operation)
{
    try {
        co_return co_await operation();
    } catch (const BoardException&) {
        throw;
    } catch (const std::exception&) {
        throw ApiException(message);
    }
}

} // namespace kestivo::boardsdk
