#pragma once

// The body of a panel answer as the response stages receive it: text that
// looks like JSON parsed (large ones off the UI thread), anything else as
// text. Answers are bounded in size, in values and in nesting.

#include "common/json.h"

#include <QByteArray>
#include <QCoro/QCoroTask>

namespace kestivo::boardsdk {

/// No panel answer comes near this; one that does is cut off while arriving.
inline constexpr qint64 kMaxAnswerBytes = 16 * 1024 * 1024;
/// What the HTTP client buffers of an answer before it is read.
inline constexpr qint64 kAnswerReadBufferBytes = 256 * 1024;
/// Bodies from this size on are parsed on a pool thread.
inline constexpr qsizetype kOffThreadParseBytes = 256 * 1024;

/// The parsed value of text that starts with "{" or "[" and is JSON, otherwise
/// the text. Throws JsonTooDeep or JsonTooLarge for JSON nested deeper or
/// holding more values than any answer.
QCoro::Task<Json> decodeAnswerBody(QByteArray bytes);

} // namespace kestivo::boardsdk
