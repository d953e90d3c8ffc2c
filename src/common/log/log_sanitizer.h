#pragma once

// Removes private data from text before it leaves the process or the user's
// sight. Three levels, each a pure function that never fails:
//   - scrubForUser: text shown to the user (user directories, addresses, URLs,
//     payment and SOCKS links, IP addresses, the application's source paths);
//   - scrubForLog: every log line, console line and in-app log entry; adds
//     e-mails, authorization headers, bearer tokens, secret-bearing keys,
//     share links, percent-encoded URLs, long digit runs and long tokens;
//   - scrubForTelemetry: everything sent to the crash-reporting service; adds
//     the proxy core's node, group, rule, domain and process names.
// The values of password-like keys (password, passwd, pwd, secret, cookie)
// never appear, not even in part.

#include <QString>

namespace kestivo {

QString scrubForUser(const QString& text);
QString scrubForLog(const QString& text);
QString scrubForTelemetry(const QString& text);

/// "a***e@example.com"; unchanged without "@" or with a one-character local part.
QString maskEmail(const QString& text);
/// scheme://masked host[:port]/path with long segments cut?masked query.
QString maskUrl(const QString& text);
/// "10.***.***.44", "a***" (up to 6 characters), "exa***ost".
QString maskDomain(const QString& host);
/// "****" up to 8 characters, else first 4 + "..." + last 4.
QString maskToken(const QString& text);

/// "ERR-" + 8 upper-case hexadecimal digits: a short support reference.
QString generateDiagnosticId(const QString& text, qint64 number);

} // namespace kestivo
