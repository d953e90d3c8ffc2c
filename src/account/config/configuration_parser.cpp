/*
 * Works in two steps that the caller runs in order. extractConfigFromRemoteResult recognises the
 * shape of a fetched document and rewrites address lists into a panels map keyed by panel kind.
 * parseFromJson then validates such a map and builds the records from it, so the fromJson calls
 * see only lists that passed the validator. Failures in the second step leave as
 * ConfigurationParseException, whatever standard exception caused them.
 */
#include "account/config/configuration_parser.h"

#include "account/config/document_fields.h"
#include "account/config/panel_urls.h"

#include <QRandomGenerator>

#include <algorithm>

namespace kestivo::account {

namespace {

// The validator is asked for one error more than this. With 25 errors it returns 21, the message
// shows 20, and the 21st only causes the closing "…".
constexpr qsizetype kMaxErrorsInMessage = 20;

Json panelEntries(const QStringList& addresses)
{
    // Starts as an explicit array because a default Json is null: with no addresses it would stay
    // null, and the validator would refuse the panel list.
    Json entries = Json::array();
    for (const auto& address : addresses)
        entries.push_back(Json { { "url", address }, { "description", address } });
    return entries;
}

// An item that is not a string is kept as its JSON text, so the number 42 becomes "42" and null
// becomes "null".
QString textForm(const Json& value)
{
    return value.is_string() ? value.get<QString>() : QString::fromStdString(value.dump());
}

// Gives an empty text when the member is absent, is not a string or is itself empty, so callers
// test isEmpty() to move on to their next choice. Unlike fields::text it does not throw on a wrong
// type.
QString nonEmptyText(const Json& map, const char* key)
{
    const auto it = map.find(key);
    if (it != map.end() && it->is_string())
        return it->get<QString>();
    return QString();
}

} // namespace

std::optional<Json> ConfigurationParser::extractConfigFromRemoteResult(const Json& document)
{
    if (!document.is_object())
        return std::nullopt;

    // The shapes are tried in a fixed order and the first match decides: domains, then the keys of
    // a full document, then panel_urls. A document with both domains and proxy is therefore
    // treated as a host list.
    if (document.contains("domains")) {
        const Json& domains = document.at("domains");
        if (!domains.is_null() && !domains.is_array())
            fields::wrongType("domains", "a list");
        QString kind = nonEmptyText(document, "panel_type");
        if (kind.isEmpty())
            kind = QStringLiteral("xboard");
        Json normalised = Json::object();
        normalised["panelType"] = kind;
        // With addresses a and b and no panel_type, panels becomes {"xboard": [{"url": "a",
        // "description": "a"}, {"url": "b", "description": "b"}]}.
        normalised["panels"] = Json { { kind.toStdString(), panelEntries(splitPanelUrls(domains)) } };
        // The remaining members are carried over under their own names, so proxy, ws and the like
        // survive the rewriting.
        for (auto it = document.begin(); it != document.end(); ++it) {
            if (it.key() != "domains" && it.key() != "panel_type")
                normalised[it.key()] = it.value();
        }
        return normalised;
    }

    for (const char* key : { "panels", "proxy", "ws", "onlineSupport", "subscription" }) {
        if (document.contains(key))
            return document;
    }

    const auto urls = document.find("panel_urls");
    if (urls != document.end() && !urls->is_null()) {
        if (!urls->is_array())
            fields::wrongType("panel_urls", "a list");
        Json entries = Json::array();
        for (const auto& item : *urls) {
            const QString text = textForm(item);
            entries.push_back(Json { { "url", text }, { "description", text } });
        }
        Json normalised { { "panelType", "xboard" }, { "panels", Json { { "xboard", entries } } } };
        // Only these members are carried over from a panel address list; others are dropped.
        for (const char* key :
             { "announcement", "maintenance", "update", "contact", "features", "config_version", "ticket" }) {
            if (document.contains(key))
                normalised[key] = document.at(key);
        }
        return normalised;
    }
    return std::nullopt;
}

ParsedConfiguration ConfigurationParser::parseFromJson(const Json& map, const QString& provider) const
{
    try {
        // The message is kept, logged and written to the diagnostic file: a
        // document of a million bad items must not make it a gigabyte.
        const auto errors = m_validator.getValidationErrors(map, kMaxErrorsInMessage + 1);
        if (!errors.isEmpty()) {
            QStringList texts;
            for (qsizetype i = 0; i < std::min(errors.size(), kMaxErrorsInMessage); ++i)
                texts << errors.at(i).toString();
            if (errors.size() > kMaxErrorsInMessage)
                texts << QStringLiteral("…");
            throw ConfigurationParseException(QStringLiteral("Configuration validation failed: ")
                                              + texts.join(QStringLiteral(", ")));
        }

        ParsedConfiguration config;
        // The kind is taken from panelType, then panel_type, then the caller's provider, and the
        // first non-empty text wins.
        config.panelType = nonEmptyText(map, "panelType");
        if (config.panelType.isEmpty())
            config.panelType = nonEmptyText(map, "panel_type");
        if (config.panelType.isEmpty())
            config.panelType = provider;

        config.panels.currentProvider = config.panelType;
        const auto panels = map.find("panels");
        if (panels != map.end() && panels->is_object()) {
            for (auto it = panels->begin(); it != panels->end(); ++it) {
                // The validator has already refused a panel list that is not an array, so this
                // only guards the loop below.
                if (!it.value().is_array())
                    continue;
                QList<ConfigEntry> entries;
                for (const auto& item : it.value())
                    entries << ConfigEntry::fromJson(item);
                config.panels.panels.insert(QString::fromStdString(it.key()), entries);
            }
        }
        // fields::list returns a copy, or an empty array for an absent member; the range-for keeps
        // that temporary alive while the loop runs.
        for (const auto& item : fields::list(map, "proxy"))
            config.proxy << ProxyInfo::fromJson(item);
        for (const auto& item : fields::list(map, "ws"))
            config.ws << WebSocketInfo::fromJson(item);
        // The validator does not check the type of update, so a wrong one is first noticed here
        // and reaches the caller through the last catch. A null counts as absent.
        if (const auto update = fields::optionalObject(map, "update"))
            config.update = UpdateRichConfig::fromJson(*update);
        if (const auto subscription = fields::optionalObject(map, "subscription"))
            config.subscription = SubscriptionInfo::fromJson(*subscription);
        config.parsedAt = DateTime::now();
        // A random number from 0 to 1073741823, not computed from the document, so it cannot show
        // whether two documents are equal.
        config.sourceHash = QString::number(QRandomGenerator::global()->generate() & 0x3fffffff);
        config.metadata = ConfigMetadata::fromJson(fields::optionalObject(map, "metadata"));
        return config;
    } catch (const ConfigurationParseException&) {
        // Must stay ahead of the std::exception handler: this type derives from std::runtime_error
        // and would otherwise be wrapped in a second message.
        throw;
    } catch (const std::exception& e) {
        throw ConfigurationParseException(QStringLiteral("Failed to parse configuration: ")
                                          + QString::fromUtf8(e.what()));
    }
}

} // namespace kestivo::account
