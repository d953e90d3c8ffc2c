#pragma once

// The type names at the start of this client's failure texts. Failures are
// recognised by them (the error humaniser), so the classes that raise them
// print exactly these names first in their text form.

#include <QString>

namespace kestivo::failure_markers {

/// The HTTP request helpers' error: the name, a blank and the kind in square
/// brackets ("HttpRequestError [connectionError]").
inline const QString kLibraryError = QStringLiteral("HttpRequestError");
/// A dump of a request's options is the name followed by ".".
inline const QString kRequestOptions = QStringLiteral("RequestOptions");
inline const QString kSocketError = QStringLiteral("SocketException");
inline const QString kHandshakeError = QStringLiteral("HandshakeException");
inline const QString kTlsError = QStringLiteral("TlsException");
inline const QString kHttpError = QStringLiteral("HttpException");
inline const QString kClientError = QStringLiteral("ClientException");
inline const QString kNativeCallError = QStringLiteral("NativeCallError");
inline const QString kTimeoutError = QStringLiteral("TimeoutException");
inline const QString kFormatError = QStringLiteral("FormatException");

} // namespace kestivo::failure_markers
