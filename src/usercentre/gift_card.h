#pragma once

// Gift-card redemption as the panels take it: V2Board and its fork read the
// code as "giftcard" on their own route, XBoard (and any other kind) as
// "code" on its gift-card route. The kind is compared as stored.

#include "common/json.h"

#include <QString>

namespace kestivo::usercentre {

struct GiftCardRequest {
    QString path;
    Json body;
};

/// The request for a code (already trimmed) on a panel kind.
GiftCardRequest giftCardRequest(const QString& panelType, const QString& code);

struct GiftCardVerdict {
    bool success = false;
    /// The panel's message, else the success or failure text.
    QString message;
};

/// Success: "data" is there and is not the boolean false (0 and "" count as
/// success). A "message" that is neither text nor absent throws.
GiftCardVerdict judgeGiftCardReply(const Json& reply);

} // namespace kestivo::usercentre
