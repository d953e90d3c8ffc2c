#pragma once

// The file that carries the stand-in panel's accounts and sessions from one
// run to the next, so that a client signed in against it stays signed in
// when the panel starts again (the demo's run.sh restarts it each time).
// Owner-only, replaced whole: a run ended at any moment leaves the old file
// or the new one.

#include "panel_reply.h"

#include <QString>

#include <optional>

namespace sim {

class PanelStateFile {
public:
    explicit PanelStateFile(QString path)
        : m_path(std::move(path))
    { }

    const QString& path() const { return m_path; }
    /// The stored state; none when there is no file yet, or when it cannot be
    /// used (too large, not JSON, unreadable), which error then tells.
    std::optional<Json> read(QString* error);
    /// Writes the state when it differs from what was last read or written.
    bool write(const Json& state);
    /// Moves an unusable file to "<path>.refused", so that the next write
    /// does not lose it.
    void setAside() const;

    static constexpr qint64 kMaxBytes = 4 * 1024 * 1024;

private:
    QString m_path;
    std::string m_written;
};

} // namespace sim
