#pragma once

#include <QString>
#include <QStringList>

namespace kestivo::zuvicore {

/// The core's command line:
///   ZuviCore -t -d <home> -f <file>   test the configuration (exit 0 when valid)
///   ZuviCore -d <home> -f <file>      run
struct CoreOptions {
    bool test = false;
    QString home;
    QString file;

    /// False with the reason in error for a command line the core refuses.
    static bool parse(const QStringList& arguments, CoreOptions& options, QString& error);
};

} // namespace kestivo::zuvicore
