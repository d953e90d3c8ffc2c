/*
 * Turns raw panel bodies into one answer map and picks the text to show when that fails. A body is
 * parsed from text, normalised so that "success" and "data" sit in fixed places, cast to a map,
 * and then checked for a business failure; the last two steps throw ApiException. Separate
 * predicates tell panel JSON from web pages, working on either parsed or still textual bodies. The
 * functions share no state, and large answers are moved from step to step, so an argument given up
 * to one should not be read again.
 */
#include "boardsdk/response_guard.h"

#include "boardsdk/board_exceptions.h"
#include "common/config_document.h"
#include "common/json_reader.h"

#include <QRegularExpression>

namespace kestivo::boardsdk {

namespace {

QString trimmedStart(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    return text.mid(i);
}

// None stands both for text that does not parse and for valid JSON that is not an object, so
// callers need no try block.
std::optional<Json> parseMap(const QString& text)
{
    try {
        auto value = readJson(text.toStdString());
        if (value.is_object())
            return value;
    } catch (const std::exception&) { }
    return std::nullopt;
}

} // namespace

QString shortText(const QString& text)
{
    // 200 characters pass unchanged; 201 become the first 200 plus the ellipsis.
    return text.size() > kShownTextChars ? text.left(kShownTextChars) + QStringLiteral("…") : text;
}

QString jsonText(const Json& value)
{
    if (value.is_string())
        return value.get<QString>();
    // The replace handler swaps invalid UTF-8 for a substitute character; the default one would
    // throw while a message is being built.
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QString jsonTypeName(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null:
        return QStringLiteral("Null");
    case Json::value_t::object:
        return QStringLiteral("Map");
    case Json::value_t::array:
        return QStringLiteral("List");
    case Json::value_t::string:
        return QStringLiteral("String");
    case Json::value_t::boolean:
        return QStringLiteral("bool");
    case Json::value_t::number_float:
        return QStringLiteral("double");
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return QStringLiteral("int");
    default:
        return QStringLiteral("Object");
    }
}

Json parseResponseData(Json body)
{
    if (!body.is_string())
        return body;
    const QString text = body.get<QString>().trimmed();
    if (!text.startsWith(u'{') && !text.startsWith(u'['))
        return body;
    try {
        return readJson(text.toStdString());
    } catch (const std::exception&) {
        // Only a trimmed copy was parsed, so the caller gets the text back with its original
        // whitespace.
        return body;
    }
}

Json normalizeResponse(Json value)
{
    // The answer's members move into the answer map: a copy of a large answer
    // would hold it twice at its peak.
    if (value.is_object()) {
        // "status" is tested first, so it decides success even when the answer has its own
        // "success" member. {"status":"fail","data":null} becomes success false, with message and
        // total null; members other than these five are dropped.
        if (value.contains("status")) {
            auto member = [&](const char* key) { return value.contains(key) ? std::move(value.at(key)) : Json(); };
            // Must be worked out before member("status") moves the string away.
            const bool success = value.at("status").is_string() && value.at("status").get<std::string>() == "success";
            Json out = Json::object();
            out["success"] = success;
            out["status"] = member("status");
            out["message"] = member("message");
            out["data"] = member("data");
            out["total"] = member("total");
            return out;
        }
        if (value.contains("success"))
            return value;
        if (value.contains("data")) {
            doc::appendMember(value, "success", true);
            return value;
        }
        // A message with none of the members above is taken as a failure: {"message":"x"} gives
        // {"success":false,"message":"x"}.
        if (value.contains("message")) {
            Json out = Json::object();
            out["success"] = false;
            out["message"] = std::move(value.at("message"));
            return out;
        }
    }
    // Text that is not JSON (a web page from a proxy or a CDN, say) is no
    // answer of the panel's: it stays text, and the map cast refuses it
    // instead of passing it on as successful data.
    if (value.is_string())
        return value;
    // Lists, numbers, null and objects with none of the known members end here as data: [1,2]
    // becomes {"success":true,"data":[1,2]}.
    Json out = Json::object();
    out["success"] = true;
    out["data"] = std::move(value);
    return out;
}

Json castResponseToMap(Json body)
{
    if (body.is_object())
        return body;
    if (body.is_string()) {
        const QString text = body.get<QString>().trimmed();
        if (text.startsWith(u'{')) {
            // Text may still hold a map if it was never parsed. A text list is refused below, as
            // only an object can be the answer map.
            if (auto map = parseMap(text))
                return std::move(*map);
        }
        throw ApiException(QStringLiteral("服务器返回了非 JSON 内容：") + shortText(text));
    }
    throw ApiException(QStringLiteral("服务器响应格式异常（") + jsonTypeName(body) + QStringLiteral("）"));
}

const Json& checkBusinessError(const Json& map)
{
    auto it = map.find("success");
    // Only a boolean false counts as failure; a missing "success" or one of another type passes.
    // The result refers to the argument itself, so the caller must keep that map alive.
    if (it != map.end() && it->is_boolean() && !it->get<bool>()) {
        auto message = map.find("message");
        throw ApiException(message == map.end() || message->is_null() ? QStringLiteral("请求失败")
                                                                      : shortText(jsonText(*message)));
    }
    return map;
}

bool looksLikeHtml(const QString& text)
{
    const QString start = trimmedStart(text);
    if (start.isEmpty() || !start.startsWith(u'<'))
        return false;
    // Looking at the first 256 characters finds a tag behind a short preamble, such as an XML
    // declaration, without lowercasing a whole page.
    const QString head = start.left(256).toLower();
    return head.startsWith(QLatin1String("<!doctype")) || head.startsWith(QLatin1String("<html"))
        || head.startsWith(QLatin1String("<!--")) || head.contains(QLatin1String("<html"))
        || head.contains(QLatin1String("<head")) || head.contains(QLatin1String("<body"));
}

bool isHtmlPage(const PanelResponse& response)
{
    const Json& body = response.body;
    // A page may also sit as the data of a successful envelope. The limit of two members keeps
    // answers carrying anything besides "success" and "data" out of this case.
    const bool wrapped = body.is_object() && body.size() <= 2 && body.contains("success")
        && body.at("success") == Json(true) && body.contains("data") && body.at("data").is_string();
    const Json& examined = wrapped ? body.at("data") : body;
    if (!examined.is_string())
        return false;
    const QString text = trimmedStart(examined.get<QString>()).toLower();
    if (text.startsWith(QLatin1String("<!doctype html")) || text.startsWith(QLatin1String("<html")))
        return true;
    // Wrapped text may be a genuine HTML fragment, so {"success":true,"data":"<p>Hi</p>"} is no
    // page. Bare text starting with "<p>" is one if the content type says text/html.
    if (wrapped || text.startsWith(u'{') || text.startsWith(u'['))
        return false;
    return response.header(QStringLiteral("content-type")).value_or(QString()).contains(QLatin1String("text/html"))
        && text.startsWith(u'<');
}

bool isPanelAnswer(const std::optional<PanelResponse>& response)
{
    if (!response || isHtmlPage(*response))
        return false;
    if (response->body.is_object())
        return true;
    if (!response->body.is_string())
        return false;
    const QString text = trimmedStart(response->body.get<QString>());
    // The opening brace is a cheap first test; text cut off midway still fails the parse and is
    // not a panel answer.
    return text.startsWith(u'{') && parseMap(text).has_value();
}

bool isPanelBusinessJson(const Json& body)
{
    if (body.is_object())
        return body.contains("message") && body.at("message").is_string();
    if (!body.is_string())
        return false;
    const QString text = trimmedStart(body.get<QString>());
    if (!text.startsWith(u'{'))
        return false;
    auto map = parseMap(text);
    return map && map->contains("message") && map->at("message").is_string();
}

QString maskHost(const QString& text)
{
    if (text.isEmpty())
        return text;
    static const QRegularExpression digitsAndDots(QStringLiteral("^[0-9.]+$"));
    // Any text with a colon is masked whole, as IPv6 addresses contain them.
    if (text.contains(u':') || digitsAndDots.match(text).hasMatch())
        return QStringLiteral("[ip]");
    // "panel.example.com" gives "p***.com", and the single label "localhost" gives "l***".
    const auto labels = text.split(u'.');
    if (labels.size() >= 2)
        return text.left(1) + QStringLiteral("***.") + labels.last();
    return text.left(1) + QStringLiteral("***");
}

QString stripTrailingSlash(const QString& text)
{
    // Removes one slash at most: "a//" becomes "a/".
    return text.endsWith(u'/') ? text.chopped(1) : text;
}

QString errorAnswerMessage(int status, const Json& body)
{
    const QString fallback = QStringLiteral("请求失败 (状态码: ") + QString::number(status) + u')';
    // Null and empty members count as missing, so the search goes on to the next key. The pointer
    // leads into body and is valid only as long as body is.
    auto usable = [&](const char* key) -> const Json* {
        auto it = body.find(key);
        if (it == body.end() || it->is_null() || jsonText(*it).isEmpty())
            return nullptr;
        return &*it;
    };
    if (body.is_object()) {
        if (const Json* message = usable("message"))
            return shortText(jsonText(*message));
        if (const Json* error = usable("error")) {
            // A number, boolean or list under "error" gives the fallback at once, without trying
            // "data".
            if (error->is_string() || error->is_object())
                return shortText(jsonText(*error));
            return fallback;
        }
        if (body.contains("data") && body.at("data").is_string())
            return shortText(body.at("data").get<QString>());
        return fallback;
    }
    if (body.is_string()) {
        const QString text = body.get<QString>();
        if (text.isEmpty())
            return fallback;
        // Pages and long texts are replaced, not cut: a 502 with an HTML body gives the busy text,
        // a 403 with the same body the one about interference.
        if (looksLikeHtml(text) || text.size() > 200) {
            if (status >= 500 && status <= 599)
                return QStringLiteral("服务器繁忙或暂时不可用,请稍后重试;若持续出现,请联系客服");
            return QStringLiteral("服务器返回异常(可能被 CDN 拦截或网络中间设备干扰),请稍后重试或联系客服");
        }
        return text;
    }
    return fallback;
}

} // namespace kestivo::boardsdk
