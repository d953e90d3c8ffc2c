#pragma once

// The diagnostics export: a fresh connectivity self-test, the log files and
// the sink's health, this run's in-memory log, the core's diagnostics and the
// runner's boot diagnostics, packed off the UI thread into one ZIP archive
// that the user saves through the file dialog. Only the save dialog can make
// it fail; every other source falls back to an error text or is left out.

#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

namespace kestivo {

class AppController;

class LogExporter {
public:
    struct Limits {
        std::chrono::milliseconds selfTest { 60000 };
        std::chrono::milliseconds sinkInit { 5000 };
        std::chrono::milliseconds coreDiag { 10000 };
    };

    explicit LogExporter(AppController& controller);
    LogExporter(AppController& controller, Limits limits);

    /// true when the archive was saved, false when the dialog was cancelled.
    QCoro::Task<bool> exportLogs();

    /// The boot-diagnostics files of a directory, each under its own
    /// heading, joined by blank lines; none when there are none.
    static QCoro::Task<std::optional<QString>> readBootDiagnostics(QString directory);

private:
    QCoro::Task<QString> connectivity();
    QCoro::Task<std::optional<QString>> coreDiag();
    QString version() const;

    AppController& m_controller;
    Limits m_limits;
};

} // namespace kestivo
