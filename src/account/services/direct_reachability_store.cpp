#include "account/services/direct_reachability_store.h"

#include "boardsdk/direct_reachability.h"

namespace kestivo::account {

void attachDirectReachabilityStore(std::shared_ptr<KeyValueStore> preferences)
{
    if (!preferences)
        return;
    const QString key = QString::fromLatin1(kDirectDeadKey);
    try {
        const auto stored = preferences->getString(key);
        if (stored && !stored->isEmpty())
            boardsdk::DirectReachability::restore(Json::parse(stored->toStdString()));
    } catch (...) {
        // Unreadable marks are dropped: the hosts are probed directly again.
    }
    boardsdk::DirectReachability::onChanged = [preferences, key](const Json& snapshot) {
        try {
            if (snapshot.empty())
                preferences->remove(key);
            else
                preferences->setString(key, QString::fromStdString(snapshot.dump()));
        } catch (...) {
            // A lost write only shortens what the next launch remembers.
        }
    };
}

} // namespace kestivo::account
