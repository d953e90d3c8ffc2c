#pragma once

// The node line the user selected, kept under "node_line_v1" (the line's
// JSON text, empty for the default line). The configuration pipeline reads
// it as its node-line source; a switch re-applies the current profile, and
// a line the remote configuration no longer lists falls back to the
// default line.

#include "common/async/owner_token.h"
#include "common/reactive.h"
#include "common/required.h"
#include "models/node_line.h"
#include "pipeline/pipeline_services.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace kestivo {

class Preferences;

class NodeLineNotifier : public NodeLineSource {
public:
    static constexpr const char* kPreferenceKey = "node_line_v1";

    struct Services {
        /// A silent background apply of the current profile.
        Required<QCoro::Task<>()> applyProfileInBackground;
        Required<bool()> isConnected;
        Required<bool()> shouldCloseConnectionsOnSwitch;
        Required<QCoro::Task<>()> closeConnections;
        Required<void(const QString&)> log;
    };

    NodeLineNotifier(Preferences& preferences, Services services, std::optional<NodeLine> initial = std::nullopt,
                     bool load = true);

    const std::optional<NodeLine>& value() const { return m_value->get(); }
    std::shared_ptr<reactive::Value<std::optional<NodeLine>>> node() const { return m_value; }
    bool loaded() const { return m_loaded; }

    /// The stored line; none for none or anything unreadable. Never fails.
    QCoro::Task<std::optional<NodeLine>> readSelected() override;
    int apply(Json& config, const NodeLine& line, const std::function<bool(const Json&)>& keep) override;

    /// Stores the line (none: the default line) and re-applies the profile.
    QCoro::Task<> select(std::optional<NodeLine> line);
    /// Follows the remote list: a selected host no longer listed falls back
    /// to the default line; a renamed one takes the new name quietly.
    QCoro::Task<> reconcile(QList<NodeLine> lines);

private:
    QCoro::Task<> loadStored();
    QCoro::Task<> reapply();
    void log(const QString& text) const;

    Preferences& m_preferences;
    Services m_services;
    std::shared_ptr<reactive::Source<std::optional<NodeLine>>> m_value;
    bool m_loaded = false;
    /// Last member: it goes first.
    OwnerToken m_owner;
};

} // namespace kestivo
