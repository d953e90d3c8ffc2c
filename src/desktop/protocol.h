#pragma once

// Makes links of the product's URL scheme open this program: a desktop entry
// "<scheme>-handler.desktop" for x-scheme-handler/<scheme> in the user's
// applications folder, named the default handler with xdg-mime. Rewritten at
// every start, so it always names the executable that ran last.

#include <QCoro/QCoroTask>
#include <QString>

namespace kestivo {

class Protocol {
public:
    struct Options {
        QString appName;
        QString executablePath;
        /// The user's applications folder.
        QString applicationsDir;
    };

    explicit Protocol(Options options);
    static Options defaultOptions();

    /// Never raises; a failure is logged and start-up goes on.
    QCoro::Task<bool> registerScheme(QString scheme);

    /// The entry's file name for a scheme.
    static QString entryFileName(const QString& scheme);
    /// Lower-case letters first, then letters, digits, "+", "-", ".".
    static bool isValidScheme(const QString& scheme);
    const Options& options() const { return m_options; }

private:
    Options m_options;
};

/// The process-wide instance, created on first use.
Protocol& protocol();

} // namespace kestivo
