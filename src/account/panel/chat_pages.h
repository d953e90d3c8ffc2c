#pragma once

// The small pages the support chat panel loads from the loopback page
// server for SalesSmartly and Chatwoot: they load the vendor's script, open
// the chat full-window and hand over the visitor's identity. Every vendor
// value reaches the scripts as a JSON literal that cannot end the script
// element, and only web addresses are used as script sources.

#include "common/json.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace kestivo::account {

/// The three texts the pages show while loading and after a failure.
struct ChatPageTexts {
    QString loading;
    QString loadFailed;
    QString loadTimeout;
};

/// The address when it is an absolute http or https address with a host.
std::optional<QUrl> chatWebAddress(const QString& text);

/// JSON text that is also safe inside a script element ("</" written
/// "<\/", U+2028 and U+2029 escaped); "null" for none.
QString scriptJson(const std::optional<Json>& value);

/// None when the script address is not a web address.
std::optional<QString> buildSalesmartlyChatPage(const QString& scriptUrl, const std::optional<Json>& loginRecord,
                                                const ChatPageTexts& texts);
/// None when the base address is not a web address. identityScript: the
/// Chatwoot identity script run once the widget is ready.
std::optional<QString> buildChatwootChatPage(const QString& baseUrl, const QString& websiteToken,
                                             const QString& identityScript, const ChatPageTexts& texts);

} // namespace kestivo::account
