/*
 * Turns a remote configuration document into the values the client reads, and tells listeners when
 * they change. A document arrives either from refreshConfiguration(), which fetches it and tracks
 * loading and error states, or from loadParsedConfig(), and both hand it to processConfigData().
 * That step parses it, fills the fields and the panel and proxy services, then announces the ready
 * state before the new configuration. The static helpers bring the differing shapes of the API
 * proxy setting to one text. Until a document has been applied, the getters work from constructor
 * values, defaults or empty results.
 */
#include "account/config/board_config_accessor.h"

#include "account/config/board_config_exception.h"
#include "common/log/file_logger.h"
#include "common/record.h"
#include "common/strict_codec.h"
#include "subscription/socks_proxy_url.h"

#include <QRegularExpression>

#include <stdexcept>

namespace kestivo::account {

namespace {

// Built on first use, so it does not depend on the initialisation order of other static objects.
const FileLogger& logger()
{
    static const FileLogger instance(QStringLiteral("BoardConfigAccessor"));
    return instance;
}

// Gives every processing failure one type and message prefix. It is local to this source file, so
// callers can catch it only through a base such as std::runtime_error.
class ConfigProcessingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Missing and null both give an empty string, which the callers treat as "not configured". Values
// that are not strings come back as their JSON text: the number 42 gives "42", true gives "true".
QString asStr(const Json* value)
{
    if (!value || value->is_null())
        return QString();
    if (value->is_string())
        return value->get<QString>();
    return QString::fromStdString(value->dump());
}

// The pointer refers into the given map, so it must not be used once that map is gone. A value
// that is not an object has no members, which lets lookups be chained without checks.
const Json* member(const Json& map, const char* key)
{
    if (!map.is_object())
        return nullptr;
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
}

// Returns a copy, with an empty object standing in for a missing or wrongly typed section, so that
// every lookup in it simply finds nothing.
Json asMap(const Json* value)
{
    return value && value->is_object() ? *value : Json::object();
}

bool isSocksUrl(const QString& line)
{
    static const QRegularExpression socks(QStringLiteral("^socks5h?://"), QRegularExpression::CaseInsensitiveOption);
    return socks.match(line).hasMatch();
}

// Keeps log lines short: at most 20 characters are shown, and the dots follow even a shorter
// value, so "abc" reads "abc...".
QString preview(const QString& value)
{
    if (value.isEmpty())
        return QStringLiteral("(empty)");
    return value.left(20) + QStringLiteral("...");
}

} // namespace

BoardConfigAccessor::BoardConfigAccessor(QString apiPrefix, QString provider,
                                         std::shared_ptr<ConfigurationParser> parser,
                                         std::shared_ptr<RemoteConfigManager> manager)
    : m_parser(std::move(parser))
    , m_manager(std::move(manager))
    , m_provider(std::move(provider))
    , m_apiPrefix(std::move(apiPrefix))
{ }

// Setting the current state again is silent, so applying a second document while ready gives no
// stateChanged. After dispose() the state is still recorded but no longer announced.
void BoardConfigAccessor::setState(ConfigAccessorState state)
{
    if (m_state == state)
        return;
    m_state = state;
    if (!m_disposed)
        Q_EMIT stateChanged(state);
}

QCoro::Task<> BoardConfigAccessor::refreshConfiguration()
{
    setState(ConfigAccessorState::loading);
    m_lastError.reset();
    try {
        const MultiConfigResult results = co_await m_manager->fetchAllConfigs();
        // The backup counts only when the primary did not succeed. The pointer refers into the
        // local results, which therefore have to outlive the processing below.
        const ConfigResult* chosen = results.primary.success ? &results.primary
            : results.backup.success                         ? &results.backup
                                                             : nullptr;
        if (!chosen || !chosen->data)
            throw std::runtime_error("Remote config fetch failed");
        const auto normalised = ConfigurationParser::extractConfigFromRemoteResult(*chosen->data);
        if (!normalised)
            throw std::runtime_error("Remote config fetch failed");
        processConfigData(*normalised, chosen->source);
    } catch (const std::exception& e) {
        // Covers fetching, extraction and processing alike, so a processing error carries both
        // prefixes. After a failed fetch the previous document's fields are untouched and the
        // getters go on answering from them.
        m_lastError = QStringLiteral("Configuration refresh failed: ") + QString::fromUtf8(e.what());
        setState(ConfigAccessorState::error);
        logger().error(QStringLiteral("Configuration refresh failed"), LogError::fromException(e));
        throw;
    }
}

// Being a coroutine, it delivers a processing failure when the task is awaited, not at the call.
// Such a failure does not set the error state or the last error; only refreshConfiguration() does
// that.
QCoro::Task<> BoardConfigAccessor::loadParsedConfig(Json map, QString source)
{
    processConfigData(map, source);
    co_return;
}

void BoardConfigAccessor::processConfigData(const Json& map, const QString& source)
{
    bool unchanged = false;
    try {
        // Has to run before m_raw is overwritten below, or every document would equal itself. The
        // very first document always counts as changed.
        unchanged = m_raw.has_value() && record::jsonEqual(*m_raw, map);
        auto parsed = std::make_shared<const ParsedConfiguration>(m_parser->parseFromJson(map, m_provider));

        // Everything below only reads; the fields change together at the end.
        const Json contact = asMap(member(map, "contact"));
        QStringList order;
        // Names are normalised, so " Crisp " becomes "crisp". Entries that are blank or not
        // strings are skipped, while order and duplicates stay as given.
        if (const Json* list = member(contact, "customer_service_order"); list && list->is_array()) {
            for (const auto& item : *list) {
                if (!item.is_string())
                    continue;
                const QString name = item.get<QString>().trimmed().toLower();
                if (!name.isEmpty())
                    order << name;
            }
        }
        QList<RecommendApp> apps;
        if (const Json* list = member(map, "recommend_apps"); list && list->is_array()) {
            for (const auto& item : *list) {
                if (auto app = RecommendApp::fromJson(item))
                    apps << *app;
            }
        }
        OrderedMap<QString, QString> geox;
        // Blank addresses are left out entirely, so a key present in the result always has a
        // usable text. Keys are taken over unaltered.
        if (const Json* urls = member(map, "geox_url"); urls && urls->is_object()) {
            for (auto it = urls->begin(); it != urls->end(); ++it) {
                if (!it.value().is_string())
                    continue;
                const QString value = it.value().get<QString>().trimmed();
                if (!value.isEmpty())
                    geox.insert(QString::fromStdString(it.key()), value);
            }
        }
        const Json features = asMap(member(map, "features"));
        const QString telegramGroup = asStr(member(contact, "telegram_group"));
        const QString apiPrefix = asStr(member(map, "api_prefix"));

        m_parsed = parsed;
        m_raw = map;
        m_lastUpdate = DateTime::now();
        m_panelService = std::make_shared<PanelService>(parsed->panels);
        m_proxyService = std::make_shared<ProxyService>(parsed->proxy);
        m_crispWebsiteId = asStr(member(contact, "crisp_website_id"));
        m_crispEmbedBase = asStr(member(contact, "crisp_proxy_url"));
        m_salesmartlyToken = asStr(member(contact, "salesmartly_token"));
        m_chatwootBaseUrl = asStr(member(contact, "chatwoot_base_url"));
        m_chatwootWebsiteToken = asStr(member(contact, "chatwoot_website_token"));
        // Cleaned after the conversion, because socksLinesToNodes() may hand its input back with
        // invisible characters still in it.
        m_apiProxyRaw = sanitizeConfigString(apiProxyRawFromContact(contact));
        m_customerServiceOrder = order;
        m_recommendApps = apps;
        m_nodeLines = parseNodeLines(member(map, "node_lines") ? *member(map, "node_lines") : Json());
        m_nodeLineKeep = parseNodeLineKeep(member(map, "node_line_keep") ? *member(map, "node_line_keep") : Json());
        m_geoxUrl = geox;
        QStringList keys;
        for (auto it = contact.begin(); it != contact.end(); ++it)
            keys << QString::fromStdString(it.key());
        logger().info(QStringLiteral("contact keys: [%1], salesmartly: %2, crisp id: %3, crisp embed: %4")
                          .arg(keys.join(QStringLiteral(", ")), preview(m_salesmartlyToken), preview(m_crispWebsiteId),
                               m_crispEmbedBase.isEmpty() ? QStringLiteral("(vendor default)") : m_crispEmbedBase));
        m_website = asStr(member(contact, "website"));
        m_inviteDomain = asStr(member(contact, "invite_domain"));
        m_fixedInviteCode = asStr(member(contact, "fixed_invite_code")).trimmed();
        // "telegram" is the fallback key, read when "telegram_group" is missing, null or empty.
        m_telegramGroup = telegramGroup.isEmpty() ? asStr(member(contact, "telegram")) : telegramGroup;
        // The temporary copy made by asMap() lives until the end of this statement, long enough
        // for asStr() to take its own copy of the text.
        m_imgbbApiKey = asStr(member(asMap(member(map, "ticket")), "imgbb_api_key"));
        // Replaces the prefix given to the constructor, which therefore holds only until the first
        // document is applied.
        m_apiPrefix = apiPrefix.isEmpty() ? QStringLiteral("/api/v1") : apiPrefix;
        // The fallbacks repeat the initial values of the fields in the header: six switches start
        // on, while check-in, mail login and encryption start off. Change both places together, or
        // a switch will differ before and after a document that omits it.
        m_trafficDetails = asBool(member(features, "traffic_details_enabled"), true);
        m_knowledgeBase = asBool(member(features, "knowledge_base_enabled"), true);
        m_giftCard = asBool(member(features, "gift_card_enabled"), true);
        m_joinGroup = asBool(member(features, "join_group_enabled"), true);
        m_coupon = asBool(member(features, "coupon_enabled"), true);
        m_invite = asBool(member(features, "invite_enabled"), true);
        m_checkin = asBool(member(features, "checkin_enabled"), false);
        m_mailLogin = asBool(member(features, "mail_login_enabled"), false);
        m_subscriptionEncrypted = asBool(member(features, "subscription_encrypted"), false);
        m_subscriptionFlag = asStr(member(features, "subscription_flag"));
    } catch (const ConfigurationParseException& e) {
        // Tried first so that the message uses the parser's toString() text instead of what().
        throw ConfigProcessingError("Failed to process config data: " + e.toString().toStdString());
    } catch (const std::exception& e) {
        throw ConfigProcessingError(std::string("Failed to process config data: ") + e.what());
    }

    // The fields are already set here, so a listener that reads the accessor on "ready" sees the
    // new values.
    setState(ConfigAccessorState::ready);
    // An identical document still refreshes the fields, the services and the update time; only
    // configurationChanged is withheld, which spares listeners a needless rebuild.
    if (unchanged) {
        logger().info(QStringLiteral("Configuration unchanged, skip configStream emit (免无谓 SDK 重建) from ")
                      + source);
        return;
    }
    if (!m_disposed)
        Q_EMIT configurationChanged(m_parsed);
    logger().info(QStringLiteral("Configuration loaded from ") + source);
}

// Numbers are true unless zero, and words are compared trimmed and in lower case, so " Yes " is
// true and "off" is false. Null, lists, objects and unknown words such as "maybe" give the
// fallback.
bool BoardConfigAccessor::asBool(const Json* value, bool fallback)
{
    if (!value)
        return fallback;
    if (value->is_boolean())
        return value->get<bool>();
    if (value->is_number())
        return value->get<double>() != 0;
    if (value->is_string()) {
        const QString text = value->get<QString>().trimmed().toLower();
        if (text == QLatin1String("true") || text == QLatin1String("1") || text == QLatin1String("yes")
            || text == QLatin1String("on"))
            return true;
        if (text == QLatin1String("false") || text == QLatin1String("0") || text == QLatin1String("no")
            || text == QLatin1String("off"))
            return false;
    }
    return fallback;
}

QString BoardConfigAccessor::sanitizeConfigString(const QString& text)
{
    QString result;
    const QString trimmed = text.trimmed();
    result.reserve(trimmed.size());
    for (const QChar c : trimmed) {
        const char16_t u = c.unicode();
        // Invisible characters often come along with pasted text and would defeat the anchored
        // match in isSocksUrl(). Each one listed is a single UTF-16 unit, so dropping it cannot
        // split a surrogate pair.
        if (u == 0x00AD || (u >= 0x200B && u <= 0x200F) || u == 0x2060 || u == 0xFEFF)
            continue;
        result.append(c);
    }
    return result;
}

// A node list wins only if it converts to something: [5, true] yields blank text, so
// "api_proxy_url" is used. With neither key the result is empty.
QString BoardConfigAccessor::apiProxyRawFromContact(const Json& contact)
{
    if (const Json* nodes = member(contact, "api_proxy_nodes"); nodes && nodes->is_array() && !nodes->empty()) {
        const QString converted = apiProxyRawFrom(*nodes);
        if (!converted.trimmed().isEmpty())
            return converted;
    }
    const Json* url = member(contact, "api_proxy_url");
    return apiProxyRawFrom(url ? *url : Json());
}

QString BoardConfigAccessor::apiProxyRawFrom(const Json& value)
{
    if (value.is_string()) {
        const QString text = value.get<QString>();
        QString left = text;
        while (!left.isEmpty() && left.front().isSpace())
            left.remove(0, 1);
        // A string may hold a whole JSON list. Decoding it leads to the array branch below, which
        // does not call back here, so the recursion is one level deep. Text such as "[Proxy]"
        // fails to parse, leaves decoded null and is read as lines.
        if (left.startsWith(u'[')) {
            Json decoded;
            try {
                decoded = strictJsonParse(text.toStdString());
            } catch (const Json::parse_error&) {
                // Not a JSON list after all: read as lines below.
            }
            if (decoded.is_array())
                return apiProxyRawFrom(decoded);
        }
        return socksLinesToNodes(text);
    }
    if (!value.is_array())
        return asStr(&value);

    QStringList objectLines;
    QStringList socksLines;
    for (const auto& element : value) {
        if (element.is_object()) {
            objectLines << QString::fromStdString(element.dump());
        } else if (element.is_string()) {
            // Strings that are neither an object text nor a SOCKS address are dropped from the
            // list.
            const QString line = element.get<QString>().trimmed();
            if (line.startsWith(u'{'))
                objectLines << line;
            else if (isSocksUrl(line))
                socksLines << line;
        }
    }
    // A lone SOCKS address stays a plain address. With an object beside it, both go through the
    // conversion, and the SOCKS nodes come first whatever their place in the list.
    if (objectLines.isEmpty() && socksLines.size() <= 1)
        return socksLines.isEmpty() ? QString() : socksLines.first();
    return socksLinesToNodes((socksLines + objectLines).join(u'\n'));
}

QString BoardConfigAccessor::socksLinesToNodes(const QString& text)
{
    static const QRegularExpression lineBreaks(QStringLiteral("[\\r\\n]+"));
    QStringList lines;
    for (const auto& raw : sanitizeConfigString(text).split(lineBreaks)) {
        const QString line = raw.trimmed();
        if (!line.isEmpty() && !line.startsWith(u'#'))
            lines << line;
    }
    const auto socksCount = std::count_if(lines.cbegin(), lines.cend(), isSocksUrl);
    // Nothing to convert: the original text is returned, not the trimmed lines, because
    // indentation and comments may matter in it, as in YAML. One address next to any other line is
    // converted.
    if (socksCount == 0 || (socksCount == 1 && lines.size() == 1))
        return text;

    QStringList output;
    int counter = 0;
    for (const auto& line : lines) {
        if (!isSocksUrl(line)) {
            output << line;
            continue;
        }
        try {
            const subscription::SocksProxyAddress address = subscription::parseSocksProxyUrl(line);
            // The counter rises only after parsing succeeded, so refused addresses leave no gap:
            // of three addresses with a bad second one, the nodes are socks1 and socks2. Both URL
            // schemes end up as type "socks5".
            Json node { { "name", QStringLiteral("socks%1").arg(++counter) },
                        { "type", "socks5" },
                        { "server", address.host },
                        { "port", address.port } };
            if (address.username)
                node["username"] = *address.username;
            if (address.password)
                node["password"] = *address.password;
            output << QString::fromStdString(node.dump());
        } catch (const subscription::SocksProxyUrlError&) {
            // An address the parser refuses is left out.
        }
    }
    return output.join(u'\n');
}

// Before the first document only five zero counters are present; the encrypted count, provider,
// update time and source hash appear later, so readers must allow for missing keys. "updates" is 0
// or 1, not a count of entries.
Json BoardConfigAccessor::getConfigStats() const
{
    if (!m_parsed)
        return Json {
            { "panels", 0 }, { "proxies", 0 }, { "webSockets", 0 }, { "updates", 0 }, { "subscriptionUrls", 0 }
        };
    qsizetype encryptUrls = 0;
    if (m_parsed->subscription) {
        for (const auto& entry : m_parsed->subscription->urls)
            encryptUrls += entry.encryptEndpoint().has_value() ? 1 : 0;
    }
    return Json { { "panels", m_parsed->panels.getAll().size() },
                  { "proxies", m_parsed->proxy.size() },
                  { "webSockets", m_parsed->ws.size() },
                  { "updates", m_parsed->update && m_parsed->update->isNotEmpty() ? 1 : 0 },
                  { "subscriptionUrls", m_parsed->subscription ? m_parsed->subscription->urls.size() : 0 },
                  { "subscriptionEncryptUrls", encryptUrls },
                  { "currentProvider", m_provider },
                  { "lastUpdateTime", m_lastUpdate ? Json(m_lastUpdate->toIso8601String()) : Json() },
                  { "sourceHash", m_parsed->sourceHash } };
}

// The constructor's provider answers only while no document is applied. Afterwards the document
// must name the kind itself, and an empty one throws even if a provider was given.
QString BoardConfigAccessor::getPanelType() const
{
    if (!m_parsed) {
        if (!m_provider.isEmpty())
            return m_provider;
        throw BoardConfigException(QStringLiteral("CONFIG_NOT_INITIALIZED"),
                                   QStringLiteral("配置未初始化，无法获取面板类型"));
    }
    if (m_parsed->panelType.isEmpty())
        throw BoardConfigException(QStringLiteral("PANEL_TYPE_NOT_CONFIGURED"),
                                   QStringLiteral("配置文件中未指定面板类型 (panelType)"));
    return m_parsed->panelType;
}

// This getter and the next two depend on services created with the first applied document; until
// then they answer empty.
QList<ConfigEntry> BoardConfigAccessor::getPanelConfigList() const
{
    return m_panelService ? m_panelService->getCurrentProviderPanels() : QList<ConfigEntry>();
}

std::optional<QString> BoardConfigAccessor::getFirstPanelUrl() const
{
    return m_panelService ? m_panelService->getFirstPanelUrl() : std::nullopt;
}

QList<ProxyInfo> BoardConfigAccessor::getProxyConfigList() const
{
    return m_proxyService ? m_proxyService->getAllProxies() : QList<ProxyInfo>();
}

// Disconnecting drops the present listeners, and the flag keeps later ones from hearing anything.
// A refresh still under way runs to its end and updates the fields, but silently.
void BoardConfigAccessor::dispose()
{
    m_disposed = true;
    disconnect(this, nullptr, nullptr, nullptr);
}

QString BoardConfigAccessor::toString() const
{
    return QStringLiteral("BoardConfigAccessor(state: %1, provider: %2, hasConfig: %3)")
        .arg(enumText(m_state), m_provider, m_parsed ? QStringLiteral("true") : QStringLiteral("false"));
}

} // namespace kestivo::account
