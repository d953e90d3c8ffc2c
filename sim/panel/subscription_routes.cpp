/*
 * Serves one subscription document per token and lets control requests change what a token gets.
 * Both sides meet in m_feeds: control() sets a token's feed, and serve() reads it and counts the
 * download. The subscriber callback is asked on each download, so account figures and the token's
 * validity are current. serve() does not wait out a delay itself but hands it over in the answer.
 */
#include "subscription_routes.h"

#include <QUrlQuery>

namespace sim {

namespace {

// Builds a YAML configuration with count nodes, numbered from 1 on ports from 20001: a count of 2
// gives "Node 1" on 20001 and "Node 2" on 20002.
QByteArray nodeLines(int count)
{
    QByteArray text = "proxies:\n";
    for (int i = 1; i <= count; ++i)
        text += "  - {name: \"Node " + QByteArray::number(i) + "\", type: ss, server: 127.0.0.1, port: "
            + QByteArray::number(20000 + i) + ", cipher: aes-128-gcm, password: node-secret}\n";
    text += "proxy-groups:\n  - name: Proxy\n    type: select\n    proxies: [";
    // The group refers to nodes by name, so these names have to match the ones written above.
    for (int i = 1; i <= count; ++i)
        text += (i > 1 ? ", " : "") + QByteArray("\"Node ") + QByteArray::number(i) + "\"";
    text += "]\nrules:\n  - MATCH,Proxy\n";
    return text;
}

} // namespace

SubscriptionRoutes::SubscriptionRoutes(QString apiPrefix,
                                       std::function<std::optional<Account>(const QString& token)> subscriber)
    : m_apiPrefix(std::move(apiPrefix))
    , m_subscriber(std::move(subscriber))
{ }

QByteArray SubscriptionRoutes::userInfoOf(const Account& account)
{
    // A panel writes an account that never expires with an empty expiry.
    return "upload=" + QByteArray::number(account.upload) + "; download=" + QByteArray::number(account.download)
        + "; total=" + QByteArray::number(account.transferEnable)
        + "; expire=" + (account.expiredAt ? QByteArray::number(account.expiredAt) : QByteArray());
}

std::optional<QByteArray> SubscriptionRoutes::preset(const QString& name)
{
    if (name == QLatin1String("nodes"))
        return nodeLines(2);
    if (name == QLatin1String("changed"))
        return nodeLines(3);
    if (name == QLatin1String("core-rejected")) {
        // Two groups of one name: the text reads as a configuration, the core refuses it.
        QByteArray text = nodeLines(2);
        // The group list ends right before "rules:", so text put in front of that line becomes one
        // more group.
        text.replace("rules:\n", "  - {name: Proxy, type: select, proxies: [\"Node 1\"]}\nrules:\n");
        return text;
    }
    if (name == QLatin1String("share-links"))
        return QByteArray("vless://00000000-0000-0000-0000-000000000001@node1.example:443?security=tls#Node%201\n"
                          "trojan://node-secret@node2.example:443#Node%202\n")
            .toBase64();
    if (name == QLatin1String("no-nodes"))
        return QByteArray(
            "proxy-groups:\n  - {name: Proxy, type: select, proxies: [DIRECT]}\nrules:\n  - MATCH,Proxy\n");
    return std::nullopt;
}

std::optional<DocumentAnswer> SubscriptionRoutes::serve(const QHttpServerRequest& request)
{
    if (request.url().path() != m_apiPrefix + QLatin1String("/client/subscribe"))
        return std::nullopt;
    const QString token = QUrlQuery(request.url()).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    DocumentAnswer answer;
    // Calling an empty std::function would throw; without a callback, no token belongs to an
    // account.
    const std::optional<Account> account = m_subscriber ? m_subscriber(token) : std::nullopt;
    const bool accountToken = account.has_value();
    auto it = m_feeds.find(token);
    // Only an account's token gets a default feed. An unknown token leaves no entry behind, and a
    // feed set by a control request is kept as it is.
    if (it == m_feeds.end() && accountToken) {
        SubscriptionFeed feed;
        feed.body = nodeLines(2);
        feed.accountDefault = true;
        it = m_feeds.insert(token, feed);
    }
    // A token the account replaced is refused, as a panel does.
    if (token.isEmpty() || it == m_feeds.end() || (it->accountDefault && !accountToken)) {
        // A feed set through control() is served even when no account has the token; a default
        // feed works only while the account still has it. Refused downloads return before the
        // counter.
        answer.reply = PanelReply::json(403, Json { { "message", "token is error" } });
        return answer;
    }
    // Downloads answered with a failure status count too, and they are delayed like the others.
    ++it->downloads;
    answer.delayMs = it->delayMs;
    if (it->failStatus != 0) {
        answer.reply = PanelReply::htmlPage(it->failStatus, QStringLiteral("subscription unavailable"));
        // Tested for being set, not for having text: an empty failBody gives an empty body, an
        // unset one keeps the page.
        if (it->failBody) {
            answer.reply.contentType = "text/plain; charset=utf-8";
            answer.reply.body = *it->failBody;
        }
        return answer;
    }
    answer.reply.status = 200;
    answer.reply.contentType = "text/yaml; charset=utf-8";
    answer.reply.body = it->body;
    const QString flag = QUrlQuery(request.url()).queryItemValue(QStringLiteral("flag"));
    // The body is base64-encoded, XORed with the repeating key and encoded again, as XOR can yield
    // bytes that are not text. With body "A" and key "k", "QQ==" turns into "::VV" and goes out as
    // "OjpWVg==". A client decodes, XORs and decodes again. The test for an empty key also keeps
    // the modulo below from dividing by zero.
    if (!it->encryptKey.isEmpty() && flag == QLatin1String("zuvi")) {
        QByteArray mixed = it->body.toBase64();
        for (qsizetype i = 0; i < mixed.size(); ++i)
            mixed[i] = char(mixed[i] ^ it->encryptKey[i % it->encryptKey.size()]);
        const QByteArray sealed = mixed.toBase64();
        answer.reply.contentType = "text/plain; charset=utf-8";
        answer.reply.body
            = it->wrapData ? QByteArray::fromStdString(Json { { "data", sealed.toStdString() } }.dump()) : sealed;
    }
    if (!it->fileName.isEmpty())
        answer.reply.headers.append(
            std::pair<QByteArray, QByteArray>("content-disposition", "attachment; filename=\"" + it->fileName + "\""));
    // The first source that exists wins: the text set for the feed, then the account's current
    // figures, then a fixed total of 10737418240 bytes, which is 10 * 1024^3. A feed set by a
    // control request still shows the account's figures if its token belongs to one.
    const QByteArray userInfo = it->userInfo ? *it->userInfo
        : account                            ? userInfoOf(*account)
                                             : QByteArrayLiteral("upload=0; download=0; total=10737418240; expire=0");
    answer.reply.headers.append(std::pair<QByteArray, QByteArray>("subscription-userinfo", userInfo));
    answer.reply.headers.append(std::pair<QByteArray, QByteArray>("profile-title", "Stand-in"));
    return answer;
}

std::optional<PanelReply> SubscriptionRoutes::control(const QString& path, const QHttpServerRequest& request)
{
    if (path != QLatin1String("/_sim/subscription"))
        return std::nullopt;
    if (request.method() != QHttpServerRequest::Method::Post) {
        const QString token = request.query().queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
        // value() returns a default feed for an unknown token, so it reports 0 and no entry is
        // added.
        return PanelReply::json(200, Json { { "downloads", m_feeds.value(token).downloads } });
    }
    const Json body = Json::parse(request.body().toStdString(), nullptr, false);
    if (!body.is_object() || !body.contains("token") || !body.at("token").is_string())
        return PanelReply::json(400, Json { { "message", "needs a token" } });
    // Creates the feed or reuses the one there, so members left out of the request keep their
    // earlier values and the download count runs on.
    SubscriptionFeed& feed = m_feeds[QString::fromStdString(body.at("token").get<std::string>())];
    // From here on the feed no longer depends on an account having the token.
    feed.accountDefault = false;
    // Here and below, a member of the wrong type is passed over without an error.
    if (auto it = body.find("body"); it != body.end() && it->is_string())
        feed.body = QByteArray::fromStdString(it->get<std::string>());
    // Handled after "body", so a preset wins when a request carries both.
    if (auto it = body.find("preset"); it != body.end() && it->is_string()) {
        const auto text = preset(QString::fromStdString(it->get<std::string>()));
        if (!text)
            return PanelReply::json(400, Json { { "message", "unknown preset" } });
        feed.body = *text;
    }
    // Once set, this text hides the account's figures on later downloads, even if it is empty.
    if (auto it = body.find("userInfo"); it != body.end() && it->is_string())
        feed.userInfo = QByteArray::fromStdString(it->get<std::string>());
    if (auto it = body.find("failStatus"); it != body.end() && it->is_number_integer())
        feed.failStatus = it->get<int>();
    if (auto it = body.find("failBody"); it != body.end() && it->is_string())
        feed.failBody = QByteArray::fromStdString(it->get<std::string>());
    if (auto it = body.find("fileName"); it != body.end() && it->is_string())
        feed.fileName = QByteArray::fromStdString(it->get<std::string>());
    if (auto it = body.find("encryptKey"); it != body.end() && it->is_string())
        feed.encryptKey = QByteArray::fromStdString(it->get<std::string>());
    if (auto it = body.find("wrapData"); it != body.end() && it->is_boolean())
        feed.wrapData = it->get<bool>();
    if (auto it = body.find("delayMs"); it != body.end() && it->is_number_integer())
        feed.delayMs = it->get<int>();
    return PanelReply::json(200, Json { { "status", "ok" } });
}

} // namespace sim
