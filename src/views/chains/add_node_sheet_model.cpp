/*
 * Backs a sheet that adds proxy nodes in two ways: from a form whose fields depend on the
 * protocol, or from pasted share links. fieldsOf() is the one table behind the form: it decides
 * which fields are shown, which defaults showFields() stores and which entries buildNode()
 * demands. Typed text lives in m_values and picked options in m_choices, both keyed by field.
 * Adding runs in detached coroutines that share m_busy, and once dismissed() has cleared m_shown
 * they end without closing the sheet or showing a toast.
 */
#include "views/chains/add_node_sheet_model.h"

#include "chains/proxy_chain_notifier.h"
#include "chains/share_link_parser.h"
#include "common/async/detached_task.h"
#include "l10n/localization.h"
#include "ui/zuvi_toast.h"

#include <QVariantMap>

namespace kestivo {

namespace {

QString t(const char* key, const QVariantList& args = {})
{
    return Localization::instance().t(QString::fromLatin1(key), args);
}

// labelKey tells whether the label is a localization key or literal text such as "UUID", which is
// shown as it stands. secret is passed on to the view; required is what buildNode() checks.
AddNodeField text(const char* key, const char* label, bool labelKey, bool optional = false, bool required = false,
                  bool secret = false)
{
    AddNodeField f;
    f.key = QString::fromLatin1(key);
    f.label = QString::fromLatin1(label);
    f.labelKey = labelKey;
    f.optional = optional;
    f.required = required;
    f.secret = secret;
    return f;
}

// A non-empty options list is what marks a field as a choice elsewhere in this code. emptyOption
// says that the first option is a placeholder to be shown as localized text.
AddNodeField choice(const char* key, const char* label, bool labelKey, QStringList options, bool emptyOption = false)
{
    AddNodeField f = text(key, label, labelKey);
    f.options = std::move(options);
    f.emptyOption = emptyOption;
    return f;
}

/// The name of a missing required field in the save message; these differ
/// from some labels on purpose (the form's labels say more).
QString missingName(const QString& key)
{
    if (key == QLatin1String("password"))
        return t("password");
    if (key == QLatin1String("private-key"))
        return t("privateKey");
    if (key == QLatin1String("public-key"))
        return t("publicKey");
    if (key == QLatin1String("ip"))
        return t("ipAddress");
    // Other keys appear as they are, so a missing UUID is reported as "uuid".
    return key;
}

QString labelOf(const AddNodeField& field)
{
    QString label = field.labelKey ? Localization::instance().t(field.label) : field.label;
    if (field.optional)
        label += QStringLiteral(" (") + t("optional") + u')';
    return label;
}

QStringList optionsOf(const AddNodeField& field)
{
    QStringList options = field.options;
    // The localized placeholder replaces the empty string here, and it is also what m_choices then
    // stores. buildNode() therefore has to compare with this text to recognize that nothing was
    // picked.
    if (field.emptyOption && !options.isEmpty())
        options[0] = t("emptyOption");
    return options;
}

} // namespace

AddNodeSheetModel::AddNodeSheetModel(ProxyChainNotifier* notifier, QObject* parent)
    : QObject(parent)
    , m_notifier(notifier)
{
    // Gives the initial type's fields their entries, without which setFieldText() would ignore the
    // text typed into them.
    showFields();
}

const QStringList& AddNodeSheetModel::typeKeys()
{
    // The order must match typeLabels(): setTypeIndex() takes a position in this list, so moving
    // an entry in one list alone would select a protocol other than the one shown.
    static const QStringList keys { QStringLiteral("socks5"),    QStringLiteral("http"), QStringLiteral("vless"),
                                    QStringLiteral("vmess"),     QStringLiteral("ss"),   QStringLiteral("trojan"),
                                    QStringLiteral("hysteria2"), QStringLiteral("tuic"), QStringLiteral("wireguard") };
    return keys;
}

QStringList AddNodeSheetModel::typeLabels() const
{
    return { QStringLiteral("SOCKS5 (") + t("socks5Desc") + u')',
             QStringLiteral("HTTP"),
             QStringLiteral("VLESS (Reality/XTLS)"),
             QStringLiteral("VMess"),
             QStringLiteral("Shadowsocks"),
             QStringLiteral("Trojan"),
             QStringLiteral("Hysteria2"),
             QStringLiteral("TUIC"),
             QStringLiteral("WireGuard") };
}

// The keys belong to the form and are not always the node's own: buildNode() writes "pbk" as
// "public-key" inside "reality-opts", "psk" as "pre-shared-key" and "cc" as
// "congestion-controller". A new field therefore needs an entry here and a line there. An unknown
// type has no fields.
QList<AddNodeField> AddNodeSheetModel::fieldsOf(const QString& type)
{
    if (type == QLatin1String("socks5") || type == QLatin1String("http"))
        return { text("username", "username", true, true), text("password", "password", true, true, false, true) };
    if (type == QLatin1String("vless"))
        return { text("uuid", "UUID", false, false, true), text("servername", "SNI", false),
                 text("pbk", "realityPublicKey", true), text("sid", "Short ID", false, true),
                 choice("flow", "Flow", false, { QString(), QStringLiteral("xtls-rprx-vision") }, true) };
    if (type == QLatin1String("vmess"))
        return { text("uuid", "UUID", false, false, true),
                 choice("network", "transport", true,
                        { QStringLiteral("tcp"), QStringLiteral("ws"), QStringLiteral("grpc") }),
                 text("ws-path", "wsPath", true, true), text("grpc-sn", "grpcServiceName", true, true) };
    if (type == QLatin1String("ss"))
        return { choice("cipher", "cipher", true,
                        { QStringLiteral("aes-128-gcm"), QStringLiteral("aes-256-gcm"),
                          QStringLiteral("chacha20-ietf-poly1305"), QStringLiteral("2022-blake3-aes-128-gcm") }),
                 text("password", "password", true, false, true, true) };
    if (type == QLatin1String("trojan"))
        return { text("password", "password", true, false, true, true), text("sni", "SNI", false) };
    if (type == QLatin1String("hysteria2"))
        return { text("password", "passwordAuth", true, false, true, true), text("sni", "SNI", false),
                 text("obfs", "obfs", false, true), text("obfs-password", "obfsPassword", true, true, false, true) };
    if (type == QLatin1String("tuic"))
        return { text("uuid", "UUID", false, false, true), text("password", "password", true, false, false, true),
                 text("sni", "SNI", false),
                 choice("cc", "congestionControl", true,
                        { QStringLiteral("bbr"), QStringLiteral("cubic"), QStringLiteral("new_reno") }) };
    if (type == QLatin1String("wireguard"))
        return { text("private-key", "privateKey", true, false, true, true),
                 text("public-key", "peerPublicKey", true, false, true), text("ip", "localIp", true, false, true),
                 text("psk", "preSharedKey", true, true, false, true) };
    return {};
}

// Reads an optional sign, an optional 0x prefix and then digits. " +0x1F90 " is trimmed, loses its
// sign and prefix, and gives 8080. "-5" parses to -5, so the range is left to the caller to check.
std::optional<qint64> AddNodeSheetModel::parsePort(const QString& input)
{
    QString s = input.trimmed();
    bool negative = false;
    if (s.startsWith(u'+') || s.startsWith(u'-')) {
        negative = s.startsWith(u'-');
        s = s.mid(1);
    }
    int base = 10;
    if (s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        s = s.mid(2);
    }
    // Digits only: toLongLong alone would take spaces and a second sign.
    if (s.isEmpty() || s.size() > 18)
        return std::nullopt;
    for (QChar c : s) {
        // isDigit() also accepts decimal digits of other scripts, so the test against 127 below is
        // what limits the input to ASCII.
        const bool digit = base == 16 ? c.isDigit() || QStringLiteral("abcdefABCDEF").contains(c) : c.isDigit();
        if (!digit || c.unicode() > 127)
            return std::nullopt;
    }
    // 18 decimal digits always fit into 64 bits, but 18 hexadecimal ones can need 72, so the
    // conversion can still fail here.
    bool ok = false;
    const qint64 value = s.toLongLong(&ok, base);
    if (!ok)
        return std::nullopt;
    return negative ? -value : value;
}

// Returns either a node or an error text, never both. Name, server and port are checked first, and
// only when they are good are the type's missing fields listed. It works on its arguments alone,
// so it changes nothing in the sheet.
AddNodeFormResult AddNodeSheetModel::buildNode(const QString& type, const QString& nameText, const QString& serverText,
                                               const QString& portText, const QHash<QString, QString>& values,
                                               const QHash<QString, QString>& choices)
{
    const QString name = nameText.trimmed();
    const QString server = serverText.trimmed();
    const std::optional<qint64> port = parsePort(portText);
    if (name.isEmpty() || server.isEmpty() || !port || *port < 1 || *port > 65535)
        return { std::nullopt, t("fillNameServerPort") };

    // Text is trimmed and blank text counts as absent, so a field holding only spaces does not
    // satisfy a required entry.
    auto v = [&values](const char* key) -> std::optional<QString> {
        const QString value = values.value(QString::fromLatin1(key)).trimmed();
        if (value.isEmpty())
            return std::nullopt;
        return value;
    };
    auto c = [&choices](const char* key) -> std::optional<QString> {
        const auto it = choices.constFind(QString::fromLatin1(key));
        if (it == choices.cend() || it->isEmpty())
            return std::nullopt;
        return *it;
    };

    // Collects all missing names before failing, so one message lists them together: an untouched
    // WireGuard form names the private key, the public key and the IP address at once.
    QStringList missing;
    for (const AddNodeField& field : fieldsOf(type))
        if (field.required && !v(field.key.toLatin1().constData()))
            missing << missingName(field.key);
    if (!missing.isEmpty())
        return { std::nullopt, t("stillNeedToFill", { missing.join(QStringLiteral("、")) }) };

    // For required fields the check above guarantees a value. The empty fallback matters for the
    // TUIC password, which is not required and is written as an empty string when left blank.
    auto req = [&v](const char* key) { return v(key).value_or(QString()); };
    Json node = Json::object();
    node["name"] = name;
    node["type"] = type;
    node["server"] = server;
    node["port"] = *port;
    node["udp"] = true;
    if (type == QLatin1String("socks5") || type == QLatin1String("http")) {
        if (auto user = v("username"))
            node["username"] = *user;
        if (auto password = v("password"))
            node["password"] = *password;
        if (type == QLatin1String("http"))
            node["tls"] = false;
    } else if (type == QLatin1String("vless")) {
        node["uuid"] = req("uuid");
        const auto sni = v("servername");
        const auto pbk = v("pbk");
        // Either an SNI or a Reality public key turns TLS on; with neither, the node carries no
        // "tls" entry at all.
        if (sni || pbk) {
            node["tls"] = true;
            if (sni)
                node["servername"] = *sni;
        }
        // The stored choice can be the localized placeholder, which must not reach the node as a
        // flow value.
        if (auto flow = c("flow"); flow && *flow != t("emptyOption"))
            node["flow"] = *flow;
        if (pbk) {
            Json reality = Json::object();
            reality["public-key"] = *pbk;
            // The short ID is read only together with a public key; typed alone it has no effect.
            if (auto sid = v("sid"))
                reality["short-id"] = *sid;
            node["reality-opts"] = reality;
        }
    } else if (type == QLatin1String("vmess")) {
        node["uuid"] = req("uuid");
        node["alterId"] = 0;
        node["cipher"] = "auto";
        // The chosen network decides which options are written: a path typed for ws and then left
        // behind by switching to grpc stays in m_values but does not enter the node.
        const QString network = c("network").value_or(QStringLiteral("tcp"));
        node["network"] = network;
        if (network == QLatin1String("ws"))
            if (auto path = v("ws-path"))
                node["ws-opts"] = Json { { "path", path->toStdString() } };
        if (network == QLatin1String("grpc"))
            if (auto service = v("grpc-sn"))
                node["grpc-opts"] = Json { { "grpc-service-name", service->toStdString() } };
    } else if (type == QLatin1String("ss")) {
        // The fallback repeats the first option of the cipher list, which is also the default
        // showFields() stores; keep the two the same.
        node["cipher"] = c("cipher").value_or(QStringLiteral("aes-128-gcm"));
        node["password"] = req("password");
    } else if (type == QLatin1String("trojan")) {
        node["password"] = req("password");
        if (auto sni = v("sni"))
            node["sni"] = *sni;
    } else if (type == QLatin1String("hysteria2")) {
        node["password"] = req("password");
        if (auto sni = v("sni"))
            node["sni"] = *sni;
        // Salamander is the only obfuscation the core knows: the obfs field
        // only says that one is wanted.
        if (v("obfs") && v("obfs-password")) {
            node["obfs"] = "salamander";
            node["obfs-password"] = *v("obfs-password");
        }
    } else if (type == QLatin1String("tuic")) {
        node["uuid"] = req("uuid");
        node["password"] = req("password");
        if (auto sni = v("sni"))
            node["sni"] = *sni;
        // As with the cipher, the fallback equals the first option that fieldsOf() lists.
        node["congestion-controller"] = c("cc").value_or(QStringLiteral("bbr"));
    } else if (type == QLatin1String("wireguard")) {
        node["private-key"] = req("private-key");
        node["public-key"] = req("public-key");
        node["ip"] = req("ip");
        if (auto psk = v("psk"))
            node["pre-shared-key"] = *psk;
    }
    return { node, {} };
}

// Adds only entries that are absent, so text survives a change of type, and types that share a key
// share its value: a password typed for SOCKS5 is already filled in after switching to Trojan.
void AddNodeSheetModel::showFields()
{
    for (const AddNodeField& field : fieldsOf(m_type)) {
        if (field.options.isEmpty()) {
            if (!m_values.contains(field.key))
                m_values.insert(field.key, QString());
        } else if (!m_choices.contains(field.key)) {
            // A choice starts on its first option as displayed, so the view always finds its value
            // among the options. constFirst() needs a non-empty list, which the branch above
            // ensures.
            m_choices.insert(field.key, optionsOf(field).constFirst());
        }
    }
}

QVariantList AddNodeSheetModel::fields() const
{
    QVariantList list;
    for (const AddNodeField& field : fieldsOf(m_type)) {
        // Whether there are options decides where the value is read from, just as showFields()
        // decided where to store it.
        const QStringList options = optionsOf(field);
        list.append(QVariantMap {
            { QStringLiteral("key"), field.key },
            { QStringLiteral("label"), labelOf(field) },
            { QStringLiteral("secret"), field.secret },
            { QStringLiteral("options"), options },
            { QStringLiteral("value"), options.isEmpty() ? m_values.value(field.key) : m_choices.value(field.key) } });
    }
    return list;
}

void AddNodeSheetModel::setTab(int tab)
{
    if (tab == m_tab || tab < 0 || tab > 1)
        return;
    m_tab = tab;
    Q_EMIT changed();
}

void AddNodeSheetModel::setTypeIndex(int index)
{
    // An index outside the list, such as -1, selects socks5 instead of failing.
    const QString next = typeKeys().value(index, QStringLiteral("socks5"));
    if (next == m_type)
        return;
    m_type = next;
    // Must run before changed(), so that a view reading fields() in response finds the new type's
    // defaults in place.
    showFields();
    Q_EMIT changed();
}

void AddNodeSheetModel::setFieldText(const QString& key, const QString& text)
{
    // Only the fields of the shown type take text.
    if (!m_values.contains(key) || m_values.value(key) == text)
        return;
    // Typed text is stored without emitting changed(), so an edit does not announce the whole
    // field list again.
    m_values.insert(key, text);
}

void AddNodeSheetModel::setChoice(const QString& key, const QString& option)
{
    // Searching the current type's fields limits this to its choice fields; a text field's key or
    // an unknown key changes nothing.
    for (const AddNodeField& field : fieldsOf(m_type)) {
        if (field.key != key || field.options.isEmpty())
            continue;
        const QStringList options = optionsOf(field);
        // Options are compared in their displayed form, the placeholder included. A text that is
        // not among them falls back to the first option, and changed() still goes out.
        m_choices.insert(key, options.contains(option) ? option : options.constFirst());
        Q_EMIT changed();
        return;
    }
}

// These setters only store the text: they neither trim nor check it and emit no changed().
// Trimming and checking of the name, server and port wait until buildNode().
#define KESTIVO_TEXT_SETTER(Setter, member)                                                                            \
    void AddNodeSheetModel::Setter(const QString& text)                                                                \
    {                                                                                                                  \
        member = text;                                                                                                 \
    }
KESTIVO_TEXT_SETTER(setPasteText, m_pasteText)
KESTIVO_TEXT_SETTER(setCustomName, m_customName)
KESTIVO_TEXT_SETTER(setName, m_name)
KESTIVO_TEXT_SETTER(setServer, m_server)
KESTIVO_TEXT_SETTER(setPort, m_port)
#undef KESTIVO_TEXT_SETTER

void AddNodeSheetModel::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    Q_EMIT changed();
}

void AddNodeSheetModel::dismissed()
{
    // Does not cancel a running add; it only makes the coroutines below leave the sheet and the
    // toasts alone when they resume.
    m_shown = false;
}

void AddNodeSheetModel::save()
{
    // The test works because saveNow() and parseNow() set busy before they first wait, so a second
    // press during either one is ignored.
    if (!m_busy)
        detachTask(saveNow());
}

void AddNodeSheetModel::parseAndAdd()
{
    if (!m_busy)
        detachTask(parseNow());
}

// A form error is reported before busy is set, so the sheet stays usable. After that the node goes
// to the notifier, and the answer either closes the sheet with a success toast or leaves it open
// for corrections.
QCoro::Task<> AddNodeSheetModel::saveNow()
{
    const AddNodeFormResult built = buildNode(m_type, m_name, m_server, m_port, m_values, m_choices);
    if (!built.node) {
        ZuviToast::error(built.error);
        co_return;
    }
    if (!m_notifier)
        co_return;
    setBusy(true);
    // Copied before the wait, since the name field can still be edited meanwhile and the toast
    // must name the node that was sent.
    const QString shownName = m_name.trimmed();
    bool added = false;
    try {
        added = co_await carryFlow(m_owner, m_notifier->addManual(*built.node));
    } catch (const OwnerGone&) {
        // Has to come before the general handler, which reads m_shown: this case passes on without
        // touching a member.
        throw;
    } catch (...) {
        // Busy is cleared before the exception goes on, since otherwise save() and parseAndAdd()
        // would refuse every later attempt on this sheet.
        if (m_shown)
            setBusy(false);
        throw;
    }
    // The sheet was dismissed during the wait, so there is nothing left to close and the outcome
    // is not announced.
    if (!m_shown)
        co_return;
    setBusy(false);
    if (added) {
        Q_EMIT closeRequested();
        ZuviToast::success(t("savedNodeName", { shownName }));
    } else {
        ZuviToast::error(t("nodeUnusableCheckFields"));
    }
}

QCoro::Task<> AddNodeSheetModel::parseNow()
{
    if (!m_notifier)
        co_return;
    setBusy(true);
    // The same text is needed again after the wait to explain a refusal, so it is copied here,
    // before the paste field can change.
    const QString text = m_pasteText;
    int count = 0;
    try {
        count = co_await carryFlow(m_owner, m_notifier->addFromLinks(text, m_customName));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        if (m_shown)
            setBusy(false);
        throw;
    }
    if (!m_shown)
        co_return;
    setBusy(false);
    // With nothing added, the links are scanned once more for the first unsupported one, whose
    // reason makes a more exact message than the general one. When at least one node was added,
    // links that did not make it are not mentioned.
    if (count < 1) {
        const auto refused = ShareLinkParser::firstUnsupported(text);
        ZuviToast::error(refused ? shareLinkReasonText(*refused) : t("noValidNodesParsed"));
        co_return;
    }
    Q_EMIT closeRequested();
    ZuviToast::success(t("nodesAddedCount", { count }));
}

} // namespace kestivo
