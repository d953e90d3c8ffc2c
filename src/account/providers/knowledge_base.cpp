/*
 * Reads knowledge base replies from the panel and hands them out as shared cached reads, one per
 * language tag and one per article id. The coroutines above the class make the requests; articles
 * and article wrap them in a PanelRead the first time a key is asked for and return the same one
 * afterwards. A watch on the user and subscription holders invalidates them all when the account
 * facts change.
 */
#include "account/providers/knowledge_base.h"

#include "account/services/board_sdk_provider.h"
#include "boardsdk/board_exceptions.h"
#include "boardsdk/board_sdk.h"

namespace kestivo::account {

namespace {

const QString kFetch = QStringLiteral("/user/knowledge/fetch");

std::shared_ptr<boardsdk::HttpService> readyHttp(boardsdk::BoardSDK& sdk)
{
    if (!sdk.isInitialized())
        throw boardsdk::ConfigException(QStringLiteral("BoardSDK is not initialized. Call initialize() first."));
    return sdk.httpService();
}

// For "en-US" an empty reply leads to a second request for zh-CN; if that is empty too, the first
// reply is returned. The tag is compared in lower case, so "zh-cn" and "zh-CN" both skip the
// second request. It is taken by value to survive the suspensions.
QCoro::Task<Json> loadArticles(boardsdk::BoardSDK& sdk, QString tag)
{
    auto http = readyHttp(sdk);
    const QString firstPath = kFetch + QStringLiteral("?language=") + tag;
    Json first = co_await http->getRequest(firstPath);
    if (KnowledgeBase::isEmptyReply(first) && tag.toLower() != QLatin1String("zh-cn")) {
        const QString secondPath = kFetch + QStringLiteral("?language=zh-CN");
        Json second = co_await http->getRequest(secondPath);
        if (!KnowledgeBase::isEmptyReply(second))
            co_return second;
    }
    co_return first;
}

QCoro::Task<Json> loadArticle(boardsdk::BoardSDK& sdk, qint64 id)
{
    auto http = readyHttp(sdk);
    const QString path = kFetch + QStringLiteral("?id=") + QString::number(id);
    Json article = co_await http->getRequest(path);
    co_return article;
}

/// The two account facts the cached articles depend on.
QString accountFacts(const std::optional<DomainUser>& user, const std::optional<DomainSubscription>& subscription)
{
    // The control character marks a missing user, so that it differs from a user with an empty
    // email.
    QString facts = user ? user->email : QStringLiteral("\x01");
    facts += QLatin1Char('\n');
    // Plan 3 without an expiry gives "3|null"; without a subscription the part after the newline
    // stays empty.
    if (subscription)
        facts += QString::number(subscription->planId) + QLatin1Char('|')
            + (subscription->expiredAt ? subscription->expiredAt->toIso8601String() : QStringLiteral("null"));
    return facts;
}

} // namespace

KnowledgeBase::KnowledgeBase(UserInfoHolder& user, SubscriptionInfoHolder& subscription)
{
    auto userNode = user.node();
    auto subscriptionNode = subscription.node();
    // Other changes to the user or subscription leave this text equal.
    auto facts = reactive::Computed<QString>::make([userNode, subscriptionNode](reactive::Reader& read) {
        return accountFacts(read(userNode), read(subscriptionNode));
    });
    m_accountWatch = reactive::watch(facts, [this](const QString&, const QString&) { forgetAll(); });
}

bool KnowledgeBase::isEmptyReply(const Json& reply)
{
    if (!reply.is_object())
        return true;
    const auto data = reply.find("data");
    if (data == reply.end() || data->is_null())
        return true;
    if (data->is_array())
        return data->empty();
    // {"data":{"data":[]}} counts as empty, while an object without an inner list, such as a
    // single article, does not.
    if (data->is_object()) {
        const auto inner = data->find("data");
        return inner != data->end() && inner->is_array() && inner->empty();
    }
    return false;
}

std::shared_ptr<PanelRead<Json>> KnowledgeBase::articles(const QString& languageTag)
{
    // Indexing creates a null slot for a new key, filled just below. Tags are compared exactly
    // here, so "en" and "EN" get separate reads.
    auto& slot = m_articles[languageTag];
    if (!slot)
        slot = PanelRead<Json>::make([languageTag](boardsdk::BoardSDK& sdk) { return loadArticles(sdk, languageTag); });
    return slot;
}

std::shared_ptr<PanelRead<Json>> KnowledgeBase::article(qint64 id)
{
    auto& slot = m_details[id];
    if (!slot)
        slot = PanelRead<Json>::make([id](boardsdk::BoardSDK& sdk) { return loadArticle(sdk, id); });
    return slot;
}

// Invalidates the reads but keeps them in the maps, so pages already holding one stay attached to
// the object that later calls return.
void KnowledgeBase::forgetAll()
{
    for (auto& [tag, holder] : m_articles)
        holder->invalidate();
    for (auto& [id, holder] : m_details)
        holder->invalidate();
}

} // namespace kestivo::account
