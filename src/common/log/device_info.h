#pragma once

// What the log header and the panel's device list say about the machine.
// The product name comes from os-release, so the log sink calls these off
// the UI thread.

#include <QString>

namespace kestivo {

/// The operating system's product name ("Debian GNU/Linux 12 (bookworm)").
QString osProductName();
/// The running program's ABI: operating system and processor ("linux_x64").
QString runtimeAbi();
/// The product name with the build-number correction: a text naming
/// "Windows 10" with a build of 22000 or more is Windows 11.
QString osVersionLabel(const QString& platformText);
/// osVersionLabel of the platform's text.
QString osVersionLabel();
/// "<product> run=<runtime>": "|" becomes "/", white space collapses, an
/// empty product is left out.
QString formatDeviceSummary(const QString& product, const QString& runtime);
/// formatDeviceSummary of this machine.
QString deviceSummary();

} // namespace kestivo
