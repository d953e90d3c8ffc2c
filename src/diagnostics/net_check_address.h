#pragma once

// The name lookup's answers that cannot be a public address of a website:
// private, loopback, link-local, shared, benchmarking and multicast space. A
// resolver that hands such answers out for a public name is being tampered
// with. Judged on the raw address bytes.

class QHostAddress;

namespace kestivo::diagnostics {

/// A private or reserved answer. An address of neither family, or whose raw
/// form has the wrong length, counts as flagged.
bool isPolluted(const QHostAddress& address);
/// An address in 2001:0::/32 (Teredo): a tunnel endpoint no website is
/// published under.
bool isTeredoAddress(const QHostAddress& address);

} // namespace kestivo::diagnostics
