#pragma once

// The stand-in panel as a real process, started the way each test needs it.

#include <QProcess>
#include <QStringList>

namespace kestivo::test {

/// Starts the stand-in panel program with the given arguments, ends it with
/// the test program, and waits for the line naming the port it listens on.
/// The port, or 0 when the panel ended or named none in time.
quint16 startStandInPanel(QProcess& process, const QStringList& arguments);

/// Ends a started stand-in at once.
void stopStandInPanel(QProcess& process);

} // namespace kestivo::test
