#pragma once

// The diagnostics archive a user hands to support: the application's log
// files, the log sink's health, this run's in-memory log, the connectivity
// self-test, the core's diagnostics and the boot diagnostics, each passed
// through the log scrubber, plus a README that explains them. Building it
// reads files, scrubs and compresses: it blocks and belongs on a worker
// thread.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestivo {

class DiagnosticsArchive {
public:
    /// What goes in; every text but the README is scrubbed while building.
    struct Contents {
        /// Application log files, each stored as "logs/" + its file name;
        /// files that cannot be read are left out.
        QStringList logFiles;
        QString logStatus;
        QString currentSession;
        QString connectivity;
        std::optional<QString> coreDiag;
        std::optional<QString> bootLog;
        QString readme;
    };

    /// Bytes read from one log or boot file at most (its beginning).
    static constexpr qint64 kMaxFileBytes = 32 * 1024 * 1024;

    /// The ZIP archive's bytes; throws std::runtime_error when it cannot be
    /// built.
    static QByteArray build(const Contents& contents);

    /// The README text for the application version (empty: "unknown") and
    /// the export time in UTC, ISO-8601.
    static QString readme(const QString& version, const QString& exportedUtc);

    /// At most kMaxFileBytes of a file as UTF-8 text; none when it cannot be
    /// read.
    static std::optional<QString> readText(const QString& path);
};

} // namespace kestivo
