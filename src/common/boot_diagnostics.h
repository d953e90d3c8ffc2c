#pragma once

// A small log of the start of the application code, one file per process in
// the temporary directory: one line per start-up step with the milliseconds
// since the first line, and error entries with their stack traces. It lets a
// start that hangs or fails before any window content shows be diagnosed;
// the runner watches it. A boot-phase error leaves a crash marker behind
// that the next start reports.
//
// All operations are static and never raise. Used on the UI thread only.

#include <QString>

#include <optional>

namespace kestivo {

class BootDiagnostics {
public:
    /// Writes "[<elapsed>ms] <name>[ :: <detail>]"; the detail is scrubbed.
    static void step(const QString& name, const std::optional<QString>& detail = std::nullopt);
    /// "ERROR/<tag>" during the boot phase (and the crash marker), then
    /// "RUNTIME-ERROR/<tag>"; a stack trace follows on the next lines.
    static void error(const QString& tag, const QString& error, const std::optional<QString>& stack = std::nullopt);
    static void markBootPhaseEnded();
    static bool bootPhaseEnded();
    /// Whether the crash marker exists; deletes it.
    static bool lastSessionDidCrash();

    /// TMPDIR, else TEMP, else TMP; none when none is set.
    static std::optional<QString> bootTempDir();
    /// The directory the log and the marker live in: bootTempDir(), else the
    /// user's runtime directory, else the system's temporary directory.
    static QString logDirectory();
    /// This process's log file ("zuvi-boot-diagnostics-<pid>.log").
    static QString logFilePath();
    static QString crashMarkerPath();
    /// The log file of another process (the runner reads the application's).
    static QString logFileFor(qint64 pid);

    /// The step the runner takes as "start-up handed the view tree over".
    static inline const QString kAfterRunApp = QStringLiteral("main:after-runApp");
    /// Written once the UI framework is ready; the runner then allows a
    /// longer start.
    static inline const QString kBindingReady = QStringLiteral("main:binding-ready");
    static inline const QString kErrorMark = QStringLiteral("] ERROR/");
    /// Boot logs kept in the directory after each start.
    static constexpr int kKeptLogs = 3;

    /// For tests: forgets the file, the stopwatch and the boot phase; a fixed
    /// elapsed time replaces the stopwatch when given.
    static void resetForTests(std::optional<qint64> fixedElapsedMs = std::nullopt);

    /// "zuvi" with every character other than A-Z, a-z, 0-9, "_" and "-"
    /// replaced by "_"; "app" when that leaves nothing.
    static QString sanitizePrefix(const QString& word);
    static QString formatLine(qint64 elapsedMs, const QString& name, const std::optional<QString>& detail);
};

} // namespace kestivo
