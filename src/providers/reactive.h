#pragma once

// The reactive core of the state layer: a value, change notification gated by
// value equality, and watchers.
//
// - `Source<T>` holds a value that code sets; an equal value changes nothing.
// - `Computed<T>` derives its value from other nodes through a `Reader`; it is
//   recomputed only when a node it read changed, and tells its own watchers
//   only when its result differs by value. The nodes it reads are found while
//   it computes, so a branch that is not taken subscribes to nothing.
// - `watch` attaches a callback that runs after a change, with the previous
//   and the new value; the returned `Subscription` ends it.
//
// Nodes are shared: a computed node holds the nodes it read, a subscription
// holds the node it watches. A computed node nobody holds any more is gone,
// together with its subscriptions to its inputs ("dropped when unwatched").
//
// Reads are always current: reading a node after a write in the same turn
// brings it up to date first. Watchers run after the write that changed their
// node, once the whole graph is consistent; a watcher that writes again is
// served in the same pass. Everything runs on one thread.

#include "common/record.h"

#include <QtGlobal>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kestivo::reactive {

class Reader;

/// One node of the graph; the typed nodes below derive from it.
class Node : public std::enable_shared_from_this<Node> {
public:
    Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    virtual ~Node();

    /// Brings the value up to date.
    void refresh();
    /// The graph clock at the last change of the value.
    std::uint64_t changedAt() const { return m_changedAt; }
    /// Number of live watchers.
    qsizetype watcherCount() const;

protected:
    struct WatchEntry {
        std::function<void()> notify;
        std::uint64_t seen = 0;
        bool alive = true;
    };
    friend class Reader;
    friend class Subscription;
    friend class Batch;

    /// Computes the value; answers whether it changed. Sources never compute.
    virtual bool compute(Reader& reader) = 0;
    virtual bool isSource() const { return false; }

    /// Called by a source after its value changed.
    void publishChange();
    std::shared_ptr<WatchEntry> addWatcher(std::function<void()> notify);

    std::uint64_t m_changedAt = 0;

private:
    struct Dependency {
        std::shared_ptr<Node> node;
        std::uint64_t seen = 0;
    };
    void recompute();
    void markDependents(std::uint64_t mark);
    void removeDependent(Node* node);
    void notifyWatchers();
    static void flush();

    std::vector<Dependency> m_dependencies;
    std::vector<Node*> m_dependents;
    std::vector<std::shared_ptr<WatchEntry>> m_watchers;
    std::uint64_t m_verifiedAt = 0;
    std::uint64_t m_markedAt = 0;
    bool m_hasValue = false;
    bool m_computing = false;
    bool m_scheduled = false;
};

/// The read side of a node with a value of type T.
template <typename T> class Value : public Node {
public:
    using ValueType = T;

    /// The current value.
    const T& get()
    {
        refresh();
        return m_value;
    }

protected:
    explicit Value(T initial = T {})
        : m_value(std::move(initial))
    { }
    /// Stores next; answers whether it differs by value from the old value.
    bool store(T next)
    {
        if (record::valueEqual(m_value, next))
            return false;
        m_value = std::move(next);
        return true;
    }

    T m_value;
};

/// Handed to a computation: reading a node through it makes the computation
/// depend on that node.
class Reader {
public:
    template <typename N> const typename N::ValueType& operator()(const std::shared_ptr<N>& node)
    {
        track(node);
        return node->get();
    }

private:
    friend class Node;
    explicit Reader(Node* owner)
        : m_owner(owner)
    { }
    void track(const std::shared_ptr<Node>& node);

    Node* m_owner;
    std::vector<std::shared_ptr<Node>> m_read;
};

/// A value that code sets.
template <typename T> class Source : public Value<T> {
public:
    static std::shared_ptr<Source> make(T initial = T {})
    {
        return std::shared_ptr<Source>(new Source(std::move(initial)));
    }

    /// Stores the value; equal to the current one: nothing happens.
    void set(T next)
    {
        if (this->store(std::move(next)))
            this->publishChange();
    }

protected:
    explicit Source(T initial)
        : Value<T>(std::move(initial))
    { }
    bool compute(Reader&) override { return false; }
    bool isSource() const override { return true; }
};

/// A value derived from other nodes.
template <typename T> class Computed : public Value<T> {
public:
    using Function = std::function<T(Reader&)>;

    static std::shared_ptr<Computed> make(Function fn)
    {
        return std::shared_ptr<Computed>(new Computed(std::move(fn)));
    }

protected:
    explicit Computed(Function fn)
        : m_fn(std::move(fn))
    { }
    bool compute(Reader& reader) override { return this->store(m_fn(reader)); }

private:
    Function m_fn;
};

/// A projection of one node: recomputed with its input, but passing a change
/// on only when the projected part changed.
template <typename In, typename Fn> auto select(std::shared_ptr<In> input, Fn projection)
{
    using Out = std::remove_cvref_t<decltype(projection(input->get()))>;
    return Computed<Out>::make([input = std::move(input), projection = std::move(projection)](Reader& read) {
        return projection(read(input));
    });
}

/// Ends its watch when destroyed or reset. Holds the watched node alive.
class Subscription {
public:
    Subscription() = default;
    Subscription(Subscription&&) noexcept = default;
    Subscription& operator=(Subscription&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_node = std::move(other.m_node);
            m_entry = std::move(other.m_entry);
        }
        return *this;
    }
    ~Subscription() { reset(); }

    void reset();
    explicit operator bool() const { return bool(m_entry); }

    using Entry = std::shared_ptr<Node::WatchEntry>;
    /// Adds a watcher to the node; the subscription made from it ends it.
    static Entry attach(Node& node, std::function<void()> notify) { return node.addWatcher(std::move(notify)); }
    Subscription(std::shared_ptr<Node> node, Entry entry)
        : m_node(std::move(node))
        , m_entry(std::move(entry))
    { }

private:
    std::shared_ptr<Node> m_node;
    std::shared_ptr<Node::WatchEntry> m_entry;
};

/// Calls fn(previous, next) after each change of the node's value; with
/// fireImmediately also once now, with the current value as both.
template <typename N, typename Fn>
Subscription watch(const std::shared_ptr<N>& node, Fn fn, bool fireImmediately = false)
{
    using T = typename N::ValueType;
    std::shared_ptr<Value<T>> value = node;
    auto previous = std::make_shared<T>(value->get());
    Value<T>* raw = value.get();
    auto entry = Subscription::attach(*value, [raw, previous, fn]() mutable {
        T next = raw->get();
        T before = std::exchange(*previous, next);
        fn(before, next);
    });
    Subscription subscription(std::move(value), std::move(entry));
    if (fireImmediately)
        fn(*previous, *previous);
    return subscription;
}

/// Defers the watchers of every write inside it to its end, so that several
/// writes reach them as one change.
class Batch {
public:
    Batch();
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
};

} // namespace kestivo::reactive
