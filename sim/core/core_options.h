#pragma once

#include <QString>
#include <QStringList>

namespace kestivo::zuvicore {

/// The core's command line:
///   ZuviCore -t -d <home> -f <file>   test the configuration (exit 0 when valid)
///   ZuviCore -d <home> -f <file>      run
///   ZuviCore -v                       print the version line
/// --upstream in front of any of them checks and answers as the upstream
/// core does.
struct CoreOptions {
    bool test = false;
    bool version = false;
    bool upstream = false;
    QString home;
    QString file;

    /// False with the reason in error for a command line the core refuses.
    static bool parse(const QStringList& arguments, CoreOptions& options, QString& error);
    /// The "-v" line in the core's form: "Mihomo Meta <release> linux <arch> <build>".
    static QString versionLine(const QString& release, const QString& build);
};

} // namespace kestivo::zuvicore
