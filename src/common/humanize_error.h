#pragma once

// Failure texts never reach the user raw. humanizeError turns any failure
// into a short sentence of the interface language; rawErrorLine gives a
// one-line technical detail with hosts, addresses and URLs removed. The other
// functions are the steps, usable on their own. None of them fails.

#include <QString>

#include <exception>
#include <optional>

namespace kestivo {

enum class SocketErrKind { refused, timeout, reset, unreachable, dns };

QString socketErrKindText(SocketErrKind kind);

QString humanizeError(const QString& error);
QString humanizeError(const std::exception& error);
QString humanizeError(const std::exception_ptr& error);
/// The text of a failure that knows its kind (common/failure_kind.h); none
/// for any other.
std::optional<QString> failureKindText(const std::exception& error);

QString safeUserText(const QString& text);
bool looksLikeRawException(const QString& text);
bool looksLikeNetworkFailure(const QString& text);
std::optional<QString> translateInfraError(const QString& text);
QString classifyRawError(const QString& text);
QString stripErrorCodeSuffix(const QString& text);
QString unwrapBoardException(const QString& text);
std::optional<QString> translateOwnPhrase(const QString& text);
std::optional<int> errnoOf(const QString& text);
std::optional<SocketErrKind> socketErrnoKind(std::optional<int> error);

std::optional<QString> rawErrorLine(const std::optional<QString>& error);
std::optional<QString> rawErrorLine(const std::exception& error);
QString stripHostLike(const QString& text);

/// The interface language is Chinese (also when it cannot be told).
bool uiIsChinese();

/// The text form of a failure: what() of an exception, "Unknown error" for
/// anything else.
QString errorText(const std::exception_ptr& error);

} // namespace kestivo
