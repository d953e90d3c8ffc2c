#pragma once

// The panel's knowledge base: the article list per language (falling back to
// the Chinese articles when a language has none) and single articles. Each
// result stays cached for the life of the application, until the signed-in
// account or its subscription changes.

#include "account/providers/panel_read.h"
#include "account/providers/session_holders.h"
#include "common/holder_container.h"
#include "common/json.h"

#include <map>
#include <memory>

namespace kestivo::account {

class KnowledgeBase {
public:
    KnowledgeBase(UserInfoHolder& user, SubscriptionInfoHolder& subscription);

    /// The reply of "/user/knowledge/fetch?language=" and the tag (the
    /// zh-CN reply when the tag's is empty and that one is not).
    std::shared_ptr<PanelRead<Json>> articles(const QString& languageTag);
    /// The reply of "/user/knowledge/fetch?id=" and the identifier.
    std::shared_ptr<PanelRead<Json>> article(qint64 id);

    /// Empty: not an object, no "data", an empty list under "data", or an
    /// object under "data" holding an empty list under its own "data".
    static bool isEmptyReply(const Json& reply);

private:
    void forgetAll();

    std::map<QString, std::shared_ptr<PanelRead<Json>>> m_articles;
    std::map<qint64, std::shared_ptr<PanelRead<Json>>> m_details;
    reactive::Subscription m_accountWatch;
};

inline const Provider<KnowledgeBase> knowledgeBaseProvider { "knowledgeBaseProvider", [](HolderContainer& c) {
                                                                return std::make_shared<KnowledgeBase>(
                                                                    c.get(userInfoProvider),
                                                                    c.get(subscriptionInfoProvider));
                                                            } };

} // namespace kestivo::account
