#include "common/reactive.h"

#include "common/async/unhandled_error.h"

#include <algorithm>

namespace kestivo::reactive {

namespace {
// The graph clock: advanced by every change of a source. A node verified at
// the current clock is up to date without looking at its inputs.
std::uint64_t g_clock = 1;
bool g_flushing = false;
int g_batchDepth = 0;
std::vector<std::weak_ptr<Node>> g_pending;
} // namespace

Node::~Node()
{
    for (auto& dependency : m_dependencies)
        dependency.node->removeDependent(this);
    for (auto& entry : m_watchers)
        entry->alive = false;
}

qsizetype Node::watcherCount() const
{
    return qsizetype(m_watchers.size());
}

void Node::refresh()
{
    if (isSource() || (m_hasValue && m_verifiedAt == g_clock))
        return;
    if (m_computing)
        throw std::logic_error("a derived value depends on itself");
    bool stale = !m_hasValue;
    for (size_t i = 0; !stale && i < m_dependencies.size(); ++i) {
        // Inputs are checked in the order they were read: when an earlier one
        // changed, a later one may no longer be needed at all.
        auto& dependency = m_dependencies[i];
        dependency.node->refresh();
        stale = dependency.node->m_changedAt > dependency.seen;
    }
    if (stale)
        recompute();
    m_verifiedAt = g_clock;
}

void Reader::track(const std::shared_ptr<Node>& node)
{
    if (node.get() == m_owner)
        throw std::logic_error("a derived value reads itself");
    node->refresh();
    if (std::find(m_read.begin(), m_read.end(), node) == m_read.end())
        m_read.push_back(node);
}

void Node::recompute()
{
    Reader reader(this);
    m_computing = true;
    bool changed = false;
    try {
        changed = compute(reader);
    } catch (...) {
        m_computing = false;
        throw;
    }
    m_computing = false;

    std::vector<Dependency> next;
    next.reserve(reader.m_read.size());
    for (auto& node : reader.m_read) {
        const bool known = std::any_of(m_dependencies.begin(), m_dependencies.end(),
                                       [&](const Dependency& d) { return d.node == node; });
        if (!known)
            node->m_dependents.push_back(this);
        next.push_back({ node, node->m_changedAt });
    }
    for (auto& old : m_dependencies) {
        if (std::find(reader.m_read.begin(), reader.m_read.end(), old.node) == reader.m_read.end())
            old.node->removeDependent(this);
    }
    m_dependencies = std::move(next);
    if (changed)
        m_changedAt = g_clock;
    m_hasValue = true;
}

void Node::removeDependent(Node* node)
{
    const auto it = std::find(m_dependents.begin(), m_dependents.end(), node);
    if (it != m_dependents.end()) {
        *it = m_dependents.back();
        m_dependents.pop_back();
    }
}

void Node::publishChange()
{
    m_changedAt = ++g_clock;
    markDependents(g_clock);
    if (!g_flushing && g_batchDepth == 0)
        flush();
}

void Node::markDependents(std::uint64_t mark)
{
    // Only the nodes somebody watches are scheduled; the others are brought
    // up to date when they are next read.
    std::vector<Node*> stack { this };
    while (!stack.empty()) {
        Node* node = stack.back();
        stack.pop_back();
        if (node->m_markedAt == mark)
            continue;
        node->m_markedAt = mark;
        if (!node->m_watchers.empty() && !node->m_scheduled) {
            node->m_scheduled = true;
            g_pending.push_back(node->weak_from_this());
        }
        stack.insert(stack.end(), node->m_dependents.begin(), node->m_dependents.end());
    }
}

std::shared_ptr<Node::WatchEntry> Node::addWatcher(std::function<void()> notify)
{
    refresh();
    auto entry = std::make_shared<WatchEntry>();
    entry->notify = std::move(notify);
    entry->seen = m_changedAt;
    m_watchers.push_back(entry);
    return entry;
}

void Node::notifyWatchers()
{
    const auto watchers = m_watchers; // a watcher may end itself or others
    for (const auto& entry : watchers) {
        // A watcher before this one may have written an input: the next one
        // hears of the value as it is now, and of no change twice.
        refresh();
        if (!entry->alive || entry->seen >= m_changedAt)
            continue;
        entry->seen = m_changedAt;
        runGuarded(entry->notify);
    }
}

void Node::flush()
{
    g_flushing = true;
    for (size_t i = 0; i < g_pending.size(); ++i) {
        const auto node = g_pending[i].lock();
        if (!node)
            continue;
        node->m_scheduled = false;
        // A derived value that fails to compute keeps its old value; its
        // watchers are not told, and the error goes where unhandled ones go.
        runGuarded([&] {
            node->refresh();
            node->notifyWatchers();
        });
    }
    g_pending.clear();
    g_flushing = false;
}

void Subscription::reset()
{
    if (m_entry) {
        m_entry->alive = false;
        auto& watchers = m_node->m_watchers;
        watchers.erase(std::remove(watchers.begin(), watchers.end(), m_entry), watchers.end());
    }
    m_entry.reset();
    m_node.reset();
}

Batch::Batch()
{
    ++g_batchDepth;
}

Batch::~Batch()
{
    if (--g_batchDepth == 0 && !g_flushing && !g_pending.empty())
        Node::flush();
}

} // namespace kestivo::reactive
