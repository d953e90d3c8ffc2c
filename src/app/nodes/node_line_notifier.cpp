/*
 * Holds the selected line twice: in m_value for watchers, and as text in the preferences, from
 * which readSelected() answers. Select() updates both and then starts a detached re-apply, while
 * reconcile() compares the selection with a fresh list and either falls back through select() or
 * quietly stores the changed line. Awaits tied to m_owner end with an owner-gone exception once
 * this object is destroyed.
 */
#include "app/nodes/node_line_notifier.h"

#include "common/async/detached_task.h"
#include "common/humanize_error.h"
#include "pipeline/node_line_rewrite.h"
#include "state/preferences.h"

namespace kestivo {

NodeLineNotifier::NodeLineNotifier(Preferences& preferences, Services services, std::optional<NodeLine> initial,
                                   bool load)
    : m_preferences(preferences)
    , m_services(std::move(services))
    , m_value(reactive::Source<std::optional<NodeLine>>::make(std::move(initial)))
{
    // Without a load the initial value counts as the stored one, and reconcile() will not read the
    // preferences first.
    if (load)
        detachTask(loadStored());
    else
        m_loaded = true;
}

void NodeLineNotifier::log(const QString& text) const
{
    m_services.log(text);
}

// Both a failed read and text that makes decode() throw end as no line, so a caller needs no error
// handling.
QCoro::Task<std::optional<NodeLine>> NodeLineNotifier::readSelected()
{
    try {
        const QString key = QString::fromLatin1(kPreferenceKey);
        const auto text = co_await m_preferences.getStringValue(key);
        co_return NodeLine::decode(text);
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<> NodeLineNotifier::loadStored()
{
    const auto stored = co_await carryFlow(m_owner, readSelected());
    m_loaded = true;
    m_value->set(stored);
}

int NodeLineNotifier::apply(Json& config, const NodeLine& line, const std::function<bool(const Json&)>& keep)
{
    return applyNodeLine(config, line, keep);
}

QCoro::Task<> NodeLineNotifier::select(std::optional<NodeLine> line)
{
    if (line == value())
        co_return;
    m_value->set(line);
    const QString key = QString::fromLatin1(kPreferenceKey);
    const QString text = line ? line->encode() : QString();
    // The write must finish before the re-apply starts: a reader going through readSelected()
    // would otherwise still get the previous line.
    co_await carryFlow(m_owner, m_preferences.setStringValue(key, text));
    log(QStringLiteral("[node_line] 切换线路 → ") + (line ? line->name : QStringLiteral("默认"))
        + QStringLiteral(",重新套用订阅"));
    detachTask(reapply());
}

QCoro::Task<> NodeLineNotifier::reapply()
{
    co_await carryFlow(m_owner, m_services.applyProfileInBackground());
    // Tested after the apply, so the connection state and the setting are those of that moment.
    if (!m_services.isConnected() || !m_services.shouldCloseConnectionsOnSwitch())
        co_return;
    try {
        co_await carryFlow(m_owner, m_services.closeConnections());
    } catch (...) {
        // Owner-gone has to pass on, because log() below would use members of a destroyed object.
        // Other failures are only logged, as the new line is already applied.
        if (isOwnerGone(std::current_exception()))
            throw;
        log(QStringLiteral("[node_line] 切线路后断开旧连接失败(忽略): ") + errorText(std::current_exception()));
    }
}

QCoro::Task<> NodeLineNotifier::reconcile(QList<NodeLine> lines)
{
    // Before the stored line is read, value() may be empty merely because loading is still
    // running.
    if (!m_loaded)
        co_await loadStored();
    const std::optional<NodeLine> current = value();
    if (!current)
        co_return;
    // The host identifies a line; its name and other fields may change without it counting as
    // another line.
    const auto found
        = std::find_if(lines.begin(), lines.end(), [&](const NodeLine& line) { return line.host == current->host; });
    if (found == lines.end()) {
        log(QStringLiteral("[node_line] 选中的线路「") + current->name
            + QStringLiteral("」已不在 OSS 列表,回落默认线路"));
        co_await select(std::nullopt);
        co_return;
    }
    if (*found == *current)
        co_return;
    const NodeLine renamed = *found;
    // Stored without select(), so a change that keeps the host does not re-apply the profile.
    m_value->set(renamed);
    const QString key = QString::fromLatin1(kPreferenceKey);
    const QString text = renamed.encode();
    co_await carryFlow(m_owner, m_preferences.setStringValue(key, text));
}

} // namespace kestivo
