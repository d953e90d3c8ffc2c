#pragma once

// The outcome of an account storage or parsing operation: Success with the
// value, or Failure with the BoardException that says why. Operations that
// return a Result never throw for the failures they describe.

#include "account/models/board_exception.h"

#include <QHashFunctions>
#include <QString>

#include <concepts>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace kestivo::account {

namespace result_detail {
template <typename T> QString textOf(const T& value)
{
    if constexpr (std::is_same_v<T, QString>)
        return value;
    else if constexpr (std::is_same_v<T, bool>)
        return value ? QStringLiteral("true") : QStringLiteral("false");
    else if constexpr (std::is_arithmetic_v<T>)
        return QString::number(value);
    else if constexpr (requires {
                           value.has_value();
                           *value;
                       })
        return value ? textOf(*value) : QStringLiteral("null");
    else if constexpr (requires { value.toString(); })
        return value.toString();
    else
        return QStringLiteral("Instance");
}
} // namespace result_detail

template <typename T> class Result {
public:
    static Result success(T data) { return Result(std::in_place_index<0>, std::move(data)); }
    static Result failure(BoardExceptionPtr exception) { return Result(std::in_place_index<1>, std::move(exception)); }
    template <typename E> static Result failure(E exception)
    {
        return failure(BoardExceptionPtr(std::make_shared<E>(std::move(exception))));
    }

    bool isSuccess() const { return m_value.index() == 0; }
    bool isFailure() const { return !isSuccess(); }
    /// The value of a Success; only valid when isSuccess().
    const T& data() const { return std::get<0>(m_value); }
    /// The exception of a Failure; only valid when isFailure().
    const BoardException& exception() const { return *std::get<1>(m_value); }
    const BoardExceptionPtr& exceptionPtr() const { return std::get<1>(m_value); }

    /// Transforms the value of a Success; a Failure keeps its exception and
    /// the transform is not called.
    template <typename F> auto map(F&& transform) const -> Result<std::invoke_result_t<F, const T&>>
    {
        using R = std::invoke_result_t<F, const T&>;
        if (isSuccess())
            return Result<R>::success(std::forward<F>(transform)(data()));
        return Result<R>::failure(exceptionPtr());
    }

    template <typename S, typename F> auto when(S&& success, F&& failure) const
    {
        if (isSuccess())
            return std::forward<S>(success)(data());
        return std::forward<F>(failure)(exception());
    }

    QString toString() const
    {
        if (isSuccess())
            return QStringLiteral("Success(data: %1)").arg(result_detail::textOf(data()));
        return QStringLiteral("Failure(exception: %1)").arg(exception().toString());
    }

    bool operator==(const Result& other) const
    {
        if (isSuccess() != other.isSuccess())
            return false;
        if (isSuccess())
            return data() == other.data();
        return exception() == other.exception();
    }

private:
    template <size_t I, typename V>
    Result(std::in_place_index_t<I> index, V&& value)
        : m_value(index, std::forward<V>(value))
    { }

    std::variant<T, BoardExceptionPtr> m_value;
};

template <typename T> size_t qHash(const Result<T>& r, size_t seed = 0)
{
    if (r.isFailure())
        return qHash(r.exception(), seed);
    if constexpr (requires(const T& v) { qHash(v, seed); })
        return qHashMulti(seed, 1, qHash(r.data(), seed));
    else
        return qHashMulti(seed, 1);
}

} // namespace kestivo::account
