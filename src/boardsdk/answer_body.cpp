/*
 * Turns the raw bytes of a panel answer into a Json value. The first character after white space
 * decides whether parsing is tried, the size decides where it runs, and text that is not valid
 * JSON comes back whole as a string.
 */
#include "boardsdk/answer_body.h"

#include "common/async/off_thread.h"
#include "common/json_reader.h"

#include <string_view>

namespace kestivo::boardsdk {

namespace {

bool looksLikeJson(const QByteArray& bytes)
{
    for (const char c : bytes) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        return c == '{' || c == '[';
    }
    return false;
}

Json parseOrText(const QByteArray& bytes)
{
    const std::string_view text(bytes.constData(), size_t(bytes.size()));
    try {
        return readJson(text);
    } catch (const Json::exception&) {
        return Json(std::string(text));
    }
}

} // namespace

QCoro::Task<Json> decodeAnswerBody(QByteArray bytes)
{
    if (!looksLikeJson(bytes))
        co_return Json(bytes.toStdString());
    if (bytes.size() < kOffThreadParseBytes)
        co_return parseOrText(bytes);
    Json parsed;
    // Capturing by reference works because the coroutine frame holds bytes and parsed while the
    // parse is awaited.
    auto parse = [&] { parsed = parseOrText(bytes); };
    co_await runOffThread(parse);
    co_return parsed;
}

} // namespace kestivo::boardsdk
