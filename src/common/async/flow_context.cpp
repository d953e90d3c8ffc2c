/*
 * Keeps a context as a linked list of constant nodes, with the running slice's head in a
 * thread-local variable; copies share nodes.
 */
#include "common/async/flow_context.h"

namespace kestivo {

struct FlowContext::Node {
    QString key;
    QVariant value;
    std::shared_ptr<const Node> parent;
};

namespace {
thread_local FlowContext t_current;
}

FlowContext FlowContext::current()
{
    return t_current;
}

FlowContext FlowContext::with(const QString& key, const QVariant& value) const
{
    // The new node points at the old head, so with("a", 1).with("a", 2) yields 2 for "a", and this
    // context stays unchanged.
    return FlowContext(std::make_shared<const Node>(Node { key, value, m_node }));
}

QVariant FlowContext::value(const QString& key) const
{
    for (const Node* node = m_node.get(); node; node = node->parent.get()) {
        if (node->key == key)
            return node->value;
    }
    return {};
}

FlowContextScope::FlowContextScope(FlowContext context)
    : m_previous(std::exchange(t_current, std::move(context)))
{ }

FlowContextScope::~FlowContextScope()
{
    t_current = std::move(m_previous);
}

} // namespace kestivo
