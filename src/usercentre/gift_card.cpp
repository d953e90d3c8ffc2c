/*
 * Chooses the route and body for redeeming a gift-card code, and turns the panel's reply into a
 * verdict with a text to show. Sending the request is left to the caller, and neither function
 * keeps any state.
 */
#include "usercentre/gift_card.h"

#include "l10n/app_localizations.h"

#include <stdexcept>

namespace kestivo::usercentre {

GiftCardRequest giftCardRequest(const QString& panelType, const QString& code)
{
    if (panelType == QLatin1String("v2board") || panelType == QLatin1String("xv2b"))
        return { QStringLiteral("/user/redeemgiftcard"), Json { { "giftcard", code.toStdString() } } };
    return { QStringLiteral("/user/gift-card/redeem"), Json { { "code", code.toStdString() } } };
}

GiftCardVerdict judgeGiftCardReply(const Json& reply)
{
    GiftCardVerdict verdict;
    // A reply that is not an object yields end() without a lookup, and the tests below check
    // is_object() again before they use the iterator.
    const auto data = reply.is_object() ? reply.find("data") : reply.end();
    verdict.success
        = reply.is_object() && data != reply.end() && !data->is_null() && !(data->is_boolean() && !data->get<bool>());
    const auto message = reply.is_object() ? reply.find("message") : reply.end();
    if (reply.is_object() && message != reply.end() && !message->is_null()) {
        if (!message->is_string())
            throw std::runtime_error("gift card reply: message is not text");
        verdict.message = QString::fromStdString(message->get<std::string>());
    } else {
        // An absent or null message falls back to the app's own text, picked by the verdict just
        // reached, so success has to be settled first.
        verdict.message = appLocalizations().text(verdict.success ? QStringLiteral("mineGiftCardSuccess")
                                                                  : QStringLiteral("mineGiftCardFailed"));
    }
    return verdict;
}

} // namespace kestivo::usercentre
