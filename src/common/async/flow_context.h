#pragma once

// Values that ride along one asynchronous flow (for example the correlation id
// of one connect), across co_await, timers and callbacks.
//
// The current context is thread-local. It is set while a slice of a flow runs
// and restored when the slice ends:
//   - FlowContextScope sets it for a block;
//   - bindToFlow(fn) captures the current context now and runs fn under it
//     later (timers, signal handlers, queued calls);
//   - carryFlow(awaitable) (flow_await.h) resumes a coroutine under the context
//     it had when it suspended.
// Awaiting another QCoro::Task needs nothing: the awaited task resumes its
// caller inside the slice that finished it, which runs under the same context.
// Every leaf await of a Qt object (reply, timer, process, socket) goes through
// carryFlow or one of the helpers built on it.

#include <QString>
#include <QVariant>

#include <concepts>
#include <memory>
#include <type_traits>
#include <utility>

namespace kestivo {

class FlowContext {
public:
    FlowContext() = default;

    /// The context of the slice that runs now (empty outside every flow).
    static FlowContext current();

    /// A context that holds everything of this one plus key = value; an inner
    /// value shadows an outer one of the same key.
    [[nodiscard]] FlowContext with(const QString& key, const QVariant& value) const;
    /// The innermost value under key, or an invalid QVariant.
    QVariant value(const QString& key) const;
    bool isEmpty() const { return !m_node; }

    friend bool operator==(const FlowContext& a, const FlowContext& b) { return a.m_node == b.m_node; }

private:
    struct Node;
    explicit FlowContext(std::shared_ptr<const Node> node)
        : m_node(std::move(node))
    { }
    std::shared_ptr<const Node> m_node;

    friend class FlowContextScope;
};

/// Makes a context current for the lifetime of the scope.
class FlowContextScope {
public:
    explicit FlowContextScope(FlowContext context);
    ~FlowContextScope();
    FlowContextScope(const FlowContextScope&) = delete;
    FlowContextScope& operator=(const FlowContextScope&) = delete;

private:
    FlowContext m_previous;
};

/// Wraps fn so that, whenever it is called, it runs under the context that is
/// current now.
template <typename Fn> auto bindToFlow(Fn&& fn)
{
    return [ context = FlowContext::current(), fn = std::forward<Fn>(fn) ]<typename... Args>(
               Args && ... args) mutable -> decltype(auto) requires std::invocable < std::decay_t<Fn>
    &, Args... >
    {
        FlowContextScope scope(context);
        return fn(std::forward<Args>(args)...);
    };
}

/// Runs body (a callable returning an eagerly started QCoro::Task) with
/// key = value in its flow, and returns the body's task.
template <typename Body> auto runInFlow(const QString& key, const QVariant& value, Body&& body)
{
    FlowContextScope scope(FlowContext::current().with(key, value));
    return body();
}

} // namespace kestivo
