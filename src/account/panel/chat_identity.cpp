/*
 * Collects what is known about the signed-in user and renders it for three support-chat widgets.
 * buildChatIdentity merges the account sources into one ChatIdentity; chatwootIdentityJs and
 * crispIdentityJs turn it into scripts, and buildSalesmartlyLoginInfo into a JSON object. Without
 * an email there is no identity, and the renderers then return an empty script or none. Text from
 * the account enters the scripts through jsStringLiteral.
 */
#include "account/panel/chat_identity.h"

#include <QStringList>

#include <algorithm>

namespace kestivo::account {

namespace {

// Blank text counts as missing, but the winner is returned untrimmed. Order in the list is
// priority.
std::optional<QString> firstNonEmpty(std::initializer_list<const std::optional<QString>*> candidates)
{
    for (const auto* candidate : candidates) {
        if (*candidate && !(*candidate)->trimmed().isEmpty())
            return **candidate;
    }
    return std::nullopt;
}

QString attributesObject(const ChatIdentity& identity)
{
    QStringList members;
    for (const auto& [key, value] : identity.attributes())
        members << jsStringLiteral(key) + u':' + jsStringLiteral(value);
    return u'{' + members.join(u',') + u'}';
}

} // namespace

// Whole amounts carry no decimals and trailing zeros go: 1200 gives ¥12, 1250 gives ¥12.5 and 1205
// gives ¥12.05.
QString formatYuan(qint64 cents)
{
    if (cents % 100 == 0)
        return QStringLiteral("¥%1").arg(cents / 100);
    QString text = QString::number(double(cents) / 100.0, 'f', 2);
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return u'¥' + text;
}

// Leaves out unset fields and an empty plan. description() applies the same conditions in the same
// order, so a new field has to be added to both.
QList<std::pair<QString, QString>> ChatIdentity::attributes() const
{
    QList<std::pair<QString, QString>> list;
    if (plan && !plan->isEmpty())
        list.append({ QStringLiteral("plan"), *plan });
    if (expiry)
        list.append({ QStringLiteral("expiry"), *expiry });
    if (balance)
        list.append({ QStringLiteral("balance"), *balance });
    if (remaining)
        list.append({ QStringLiteral("remaining"), *remaining });
    return list;
}

QString ChatIdentity::description() const
{
    QStringList parts;
    if (plan && !plan->isEmpty())
        parts << QStringLiteral("套餐:") + *plan;
    if (expiry)
        parts << QStringLiteral("到期:") + *expiry;
    if (balance)
        parts << QStringLiteral("余额:") + *balance;
    if (remaining)
        parts << QStringLiteral("剩余流量:") + *remaining;
    return parts.join(QStringLiteral(" | "));
}

std::optional<ChatIdentity> buildChatIdentity(const ChatIdentitySources& sources)
{
    // The user record wins over the subscription, and that over the session.
    const auto email = firstNonEmpty({ &sources.userEmail, &sources.subscriptionEmail, &sources.sessionEmail });
    if (!email)
        return std::nullopt;
    ChatIdentity identity;
    identity.email = *email;
    if (sources.hasSubscription) {
        if (sources.expiry && sources.expiry->isValid()) {
            // Month and day are not zero-padded, so March appears as 3.
            identity.expiry = QStringLiteral("%1/%2/%3")
                                  .arg(sources.expiry->year())
                                  .arg(sources.expiry->month())
                                  .arg(sources.expiry->day());
        }
        // A total of zero means no share can be shown. The clamp keeps overuse at 0.0%; a
        // usedShare of 0.25 with "7.5 GB" left gives "7.5GB (75.0%)".
        if (sources.traffic && sources.traffic->total > 0) {
            const double left = std::clamp((1.0 - sources.traffic->usedShare) * 100.0, 0.0, 100.0);
            QString text = sources.traffic->remainingText;
            text.remove(u' ');
            identity.remaining = text + QStringLiteral(" (") + QString::number(left, 'f', 1) + QStringLiteral("%)");
        }
        identity.plan = sources.planName;
    }
    // Outside the subscription block, so the balance is shown for users without a plan as well.
    if (sources.balanceCents)
        identity.balance = formatYuan(*sources.balanceCents);
    return identity;
}

// Returns the text with its quotes. JSON alone is not enough inside a page: a closing script tag
// would end the script element, and older JavaScript engines treat U+2028 and U+2029 as line ends
// within a string.
QString jsStringLiteral(const QString& text)
{
    QString json = QString::fromStdString(Json(text.toStdString()).dump());
    json.replace(QStringLiteral("</"), QStringLiteral("<\\/"));
    json.replace(QChar(0x2028), QStringLiteral("\\u2028"));
    json.replace(QChar(0x2029), QStringLiteral("\\u2029"));
    return json;
}

QString chatwootIdentityJs(const std::optional<ChatIdentity>& identity)
{
    if (!identity)
        return {};
    const QString email = jsStringLiteral(identity->email);
    // One arg() call fills all three placeholders and does not rescan what it inserts, so a %1
    // inside the email stays as it is. The attributes are filled in separately for the same
    // reason.
    QString script = QStringLiteral("try { if (window.$chatwoot) { window.$chatwoot.setUser(%1, {\"email\": %1, "
                                    "\"name\": %1});")
                         .arg(email);
    if (!identity->attributes().isEmpty())
        script += QStringLiteral(" window.$chatwoot.setCustomAttributes(%1);").arg(attributesObject(*identity));
    script += QStringLiteral(" } } catch (e) {}");
    return script;
}

// Unlike the Chatwoot script, which does nothing if its widget is absent, this one waits: it tries
// at once, then up to 40 more times 300 ms apart, about 12 seconds in all.
QString crispIdentityJs(const std::optional<ChatIdentity>& identity)
{
    if (!identity)
        return {};
    const QString email = jsStringLiteral(identity->email);
    QString pushes = QStringLiteral("window.$crisp.push([\"set\",\"user:email\",[%1]]);"
                                    "window.$crisp.push([\"set\",\"user:nickname\",[%1]]);")
                         .arg(email);
    const auto attributes = identity->attributes();
    if (!attributes.isEmpty()) {
        QStringList pairs;
        for (const auto& [key, value] : attributes)
            pairs << u'[' + jsStringLiteral(key) + u',' + jsStringLiteral(value) + u']';
        // Crisp expects a list of key-value pairs wrapped in an argument list, hence the nested
        // brackets.
        pushes += QStringLiteral("window.$crisp.push([\"set\",\"session:data\",[[%1]]]);").arg(pairs.join(u','));
    }
    return QStringLiteral("(function(){var tries=0;function run(){if(window.$crisp&&typeof window.$crisp.push"
                          "==='function'){try{%1}catch(e){}return;}if(tries++<40){setTimeout(run,300);}}run();})();")
        .arg(pushes);
}

std::optional<Json> buildSalesmartlyLoginInfo(const std::optional<ChatIdentity>& identity)
{
    if (!identity)
        return std::nullopt;
    const std::string email = identity->email.toStdString();
    Json info { { "user_id", email }, { "user_name", email }, { "email", email } };
    const QString description = identity->description();
    // The key is left out rather than sent empty.
    if (!description.isEmpty())
        info["description"] = description.toStdString();
    return info;
}

} // namespace kestivo::account
