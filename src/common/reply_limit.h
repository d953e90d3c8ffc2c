#pragma once

// A peer outside the application decides how much it sends; a reply that
// should be small is cut off once it grows past its cap, so that a hostile
// or broken peer cannot fill the memory.

#include <QtGlobal>

class QNetworkReply;

namespace kestivo {

/// Aborts the reply as soon as its announced length or its unread bytes pass
/// maxBytes; Qt never buffers more than that. For replies read whole once
/// they have finished. The reply ends with
/// QNetworkReply::OperationCanceledError and replyOverLimit() is true.
void limitReplySize(QNetworkReply* reply, qint64 maxBytes);

/// The reply was aborted by limitReplySize.
bool replyOverLimit(const QNetworkReply* reply);

} // namespace kestivo
