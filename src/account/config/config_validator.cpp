/*
 * Walks a normalised configuration document and reports each structural problem as a field path
 * such as panels.xboard[2].url, with a message and an error type. getValidationErrors first
 * requires an object with at least one known key, then hands the lists to their check functions in
 * a fixed order. Those functions share one Collector, which carries the errors and the limit and
 * tells the loops when to stop. validateConfiguration runs the same walk with a limit of 1, since
 * one error settles the answer. The contents of domains and update are not looked into here.
 */
#include "account/config/config_validator.h"

#include <QUrl>

namespace kestivo::account {

namespace {

// Tests only that the member is present and is a string; an empty text passes.
bool isText(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string();
}

// Call this only after isText has accepted the same key, because at() throws when the key is
// absent. The allowed schemes are given in lower case, which is how QUrl returns a parsed scheme,
// so WSS still matches wss. A text without a scheme parses as a relative URL with an empty host
// and is refused.
bool hasScheme(const Json& object, const char* key, std::initializer_list<const char*> schemes)
{
    const QUrl url(object.at(key).get<QString>(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme();
    for (const char* allowed : schemes) {
        if (scheme == QLatin1String(allowed))
            return true;
    }
    return false;
}

/// The errors found so far; once it holds its limit the checks stop early.
struct Collector {
    QList<ValidationError> list;
    qsizetype limit;
    bool full() const { return list.size() >= limit; }
    void append(ValidationError error)
    {
        // One item can yield several errors between two full() checks of a loop, so the limit is
        // enforced here too. With a limit of 21 and 20 errors held, an item lacking both url and
        // description adds only the first.
        if (!full())
            list.append(std::move(error));
    }
};

void add(Collector& errors, QString field, const char* message, ValidationErrorType type)
{
    errors.append(ValidationError { std::move(field), QString::fromUtf8(message), type });
}

void checkPanels(const Json& panels, Collector& errors)
{
    if (!panels.is_object()) {
        add(errors, QStringLiteral("panels"), "Panels must be a map", ValidationErrorType::invalidType);
        return;
    }
    for (auto it = panels.begin(); it != panels.end() && !errors.full(); ++it) {
        const QString kind = QString::fromStdString(it.key());
        const QString base = QStringLiteral("panels.") + kind;
        if (!it.value().is_array()) {
            errors.append(ValidationError { base, QStringLiteral("Panel list for %1 must be an array").arg(kind),
                                            ValidationErrorType::invalidType });
            continue;
        }
        // Refused items are counted too, so the index in the path is the item's place in the
        // document's array: the third item is [2] even when the first two were bad.
        int position = 0;
        for (const auto& item : it.value()) {
            if (errors.full())
                return;
            const QString field = base + QStringLiteral("[%1]").arg(position++);
            if (!item.is_object()) {
                add(errors, field, "Panel item must be an object", ValidationErrorType::invalidType);
                continue;
            }
            if (!isText(item, "url"))
                add(errors, field + QStringLiteral(".url"), "Panel item must have a valid url field",
                    ValidationErrorType::missingField);
            if (!isText(item, "description"))
                add(errors, field + QStringLiteral(".description"), "Panel item must have a valid description field",
                    ValidationErrorType::missingField);
        }
    }
}

// Serves both proxy and ws. The key starts the field path and also decides whether a protocol is
// required of each item.
void checkServices(const char* key, const Json& list, Collector& errors)
{
    const QString name = QString::fromLatin1(key);
    if (!list.is_array()) {
        errors.append(
            ValidationError { name, name + QStringLiteral(" must be an array"), ValidationErrorType::invalidType });
        return;
    }
    int position = 0;
    for (const auto& item : list) {
        if (errors.full())
            return;
        const QString field = name + QStringLiteral("[%1]").arg(position++);
        if (!item.is_object()) {
            add(errors, field, "Service item must be an object", ValidationErrorType::invalidType);
            continue;
        }
        if (!isText(item, "url"))
            add(errors, field + QStringLiteral(".url"), "Service item must have a valid url field",
                ValidationErrorType::missingField);
        if (!isText(item, "description"))
            add(errors, field + QStringLiteral(".description"), "Service item must have a valid description field",
                ValidationErrorType::missingField);
        if (name == QLatin1String("proxy") && !isText(item, "protocol"))
            add(errors, field + QStringLiteral(".protocol"), "Proxy item must have a valid protocol field",
                ValidationErrorType::missingField);
    }
}

void checkOnlineSupport(const Json& list, Collector& errors)
{
    if (!list.is_array()) {
        add(errors, QStringLiteral("onlineSupport"), "onlineSupport must be an array",
            ValidationErrorType::invalidType);
        return;
    }
    int position = 0;
    for (const auto& item : list) {
        if (errors.full())
            return;
        const QString field = QStringLiteral("onlineSupport[%1]").arg(position++);
        if (!item.is_object()) {
            add(errors, field, "Online support item must be an object", ValidationErrorType::invalidType);
            continue;
        }
        // The order of this table is the order in which an item's missing fields are reported.
        const struct {
            const char* key;
            const char* message;
        } required[] = {
            { "url", "Online support item must have a valid url field" },
            { "description", "Online support item must have a valid description field" },
            { "apiBaseUrl", "Online support item must have a valid apiBaseUrl field" },
            { "wsBaseUrl", "Online support item must have a valid wsBaseUrl field" },
        };
        for (const auto& r : required) {
            if (!isText(item, r.key))
                add(errors, field + u'.' + QString::fromLatin1(r.key), r.message, ValidationErrorType::missingField);
        }
        // The isText guard keeps an absent address from being reported twice, as missingField
        // above and as invalidFormat here, and keeps hasScheme from throwing. An empty text passes
        // the guard and is then refused for its empty host.
        if (isText(item, "apiBaseUrl") && !hasScheme(item, "apiBaseUrl", { "http", "https" }))
            add(errors, field + QStringLiteral(".apiBaseUrl"), "apiBaseUrl must be a valid HTTP/HTTPS URL",
                ValidationErrorType::invalidFormat);
        if (isText(item, "wsBaseUrl") && !hasScheme(item, "wsBaseUrl", { "ws", "wss" }))
            add(errors, field + QStringLiteral(".wsBaseUrl"), "wsBaseUrl must be a valid WebSocket URL",
                ValidationErrorType::invalidFormat);
    }
}

} // namespace

QString ValidationError::toString() const
{
    // The multi-argument arg() fills all three places in one pass, so a "%2" inside field, which
    // can contain a key taken from the document, is left as it is.
    return QStringLiteral("ValidationError(field: %1, message: %2, type: %3)").arg(field, message, enumText(type));
}

// The limit must be at least 1: with 0 the Collector is full from the start, drops each error, and
// the empty result reads as a valid document.
QList<ValidationError> ConfigValidator::getValidationErrors(const Json& document, qsizetype limit) const
{
    Collector errors { {}, limit };
    static const char* const kinds[]
        = { "domains", "panels", "proxy", "ws", "update", "onlineSupport", "subscription" };
    bool saysSomething = false;
    if (document.is_object()) {
        for (const char* key : kinds)
            saysSomething = saysSomething || document.contains(key);
    }
    // A document that is not an object also ends here, so the checks below can rely on having one.
    if (!saysSomething) {
        add(errors, QStringLiteral("root"),
            "Configuration must contain at least one of: domains, panels, proxy, ws, update, onlineSupport, "
            "subscription",
            ValidationErrorType::missingField);
        return errors.list;
    }
    // contains() is true for a null member as well, so a null panels, proxy, ws, onlineSupport or
    // subscription is an invalidType error and does not count as absent.
    if (document.contains("panels"))
        checkPanels(document.at("panels"), errors);
    if (document.contains("proxy"))
        checkServices("proxy", document.at("proxy"), errors);
    if (document.contains("ws"))
        checkServices("ws", document.at("ws"), errors);
    if (document.contains("onlineSupport"))
        checkOnlineSupport(document.at("onlineSupport"), errors);
    if (document.contains("subscription") && !document.at("subscription").is_object())
        add(errors, QStringLiteral("subscription"), "subscription must be an object", ValidationErrorType::invalidType);
    return errors.list;
}

bool ConfigValidator::validateConfiguration(const Json& document) const
{
    // An exception during the checks counts as an invalid document here, while getValidationErrors
    // lets it through to its caller.
    try {
        return getValidationErrors(document, 1).isEmpty();
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace kestivo::account
