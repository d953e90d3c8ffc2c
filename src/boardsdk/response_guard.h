#pragma once

// Reading panel answers of both kinds: parsing, normalising to the common
// answer map, telling panel answers from web pages in front of the panel, and
// the texts shown when an answer is unusable. Readers never throw on a
// missing or mistyped member.

#include "boardsdk/panel_request.h"
#include "common/json.h"

#include <QString>

#include <optional>

namespace kestivo::boardsdk {

/// Trimmed text that starts with "{" or "[" becomes its JSON value; anything
/// else (and anything that does not parse) stays as it was.
Json parseResponseData(Json body);
/// Both panel kinds' envelopes to the one answer map with a "success" member.
Json normalizeResponse(Json value);
/// A text-keyed copy of a map answer, or an ApiException for anything else.
Json castResponseToMap(Json body);
/// ApiException with the panel's message when "success" is false.
const Json& checkBusinessError(const Json& map);

bool looksLikeHtml(const QString& text);
bool isHtmlPage(const PanelResponse& response);
bool isPanelAnswer(const std::optional<PanelResponse>& response);
bool isPanelBusinessJson(const Json& body);

/// A host for log lines: "[ip]" for addresses, "a***.com" for names.
QString maskHost(const QString& text);
QString stripTrailingSlash(const QString& text);

/// Texts from an answer shown in messages keep this many characters.
inline constexpr qsizetype kShownTextChars = 200;
/// The text cut to kShownTextChars, with "…" when cut.
QString shortText(const QString& text);

/// The text form of a JSON value as the panel readers use it: text as is,
/// null as "null", anything else as compact JSON.
QString jsonText(const Json& value);
/// The name of a JSON value's type for messages.
QString jsonTypeName(const Json& value);

/// The text shown for an error answer (status S, body B).
QString errorAnswerMessage(int status, const Json& parsedBody);

} // namespace kestivo::boardsdk
