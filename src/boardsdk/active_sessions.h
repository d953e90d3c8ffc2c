#pragma once

// Reading the panels' lists of signed-in sessions and their online-device
// figures. V2Board panels answer with a map from session id to its details
// and let this client recognise its own session; XBoard panels answer with a
// list of access tokens whose names may carry the address and user agent.

#include "boardsdk/user_api.h"

namespace kestivo::boardsdk {

/// Positive Unix seconds (number or decimal text) or an ISO-8601 text, as a
/// local date-time; anything else, 0 and negatives: none.
std::optional<DateTime> parsePanelTime(const Json& value);
/// Trimmed, without a leading "bearer " in any letter case.
QString stripBearer(const QString& authorization);
/// The "session" claim of a three-part JSON Web Token, or none.
std::optional<QString> jwtSessionGuid(const QString& token);

/// Sessions of a V2Board answer's data, this client's first, then newest first.
QList<ActiveSession> readV2BoardSessions(const Json& data, const std::optional<QString>& storedAuthorization);
/// Sessions of an XBoard answer's data, most recently used first.
QList<ActiveSession> readXBoardSessions(const Json& data);
/// The online count and device limit of a subscription answer's data.
std::optional<OnlineDevices> readOnlineDevices(const Json& data);

} // namespace kestivo::boardsdk
