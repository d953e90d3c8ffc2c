#pragma once

// Favourite nodes per profile, by node name, kept in one preference entry
// ("node_favorites_v1": a JSON object of profile id -> list of names). A
// favourite whose node disappeared is dropped only after two checks in a
// row miss it; a re-imported subscription carries its favourites over.

#include "common/reactive.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace kestivo {

class KeyValueStore;

class NodeFavoritesStore {
public:
    static constexpr const char* kPreferenceKey = "node_favorites_v1";

    /// store: where the entry lives; empty: the process-wide store.
    explicit NodeFavoritesStore(std::function<std::shared_ptr<KeyValueStore>()> store = {});
    static NodeFavoritesStore& instance();

    /// Reads the stored favourites once; later calls find them read.
    QCoro::Task<> ensureLoaded();
    QCoro::Task<> toggle(std::optional<QString> profileId, QString name);
    QCoro::Task<> inherit(std::optional<QString> oldId, QString newId);
    QCoro::Task<> prune(std::optional<QString> profileId, QSet<QString> current);
    QCoro::Task<> removeProfile(QString profileId);

    bool isFavorite(const std::optional<QString>& profileId, const QString& name) const;
    QSet<QString> favoritesOf(const std::optional<QString>& profileId) const;
    /// Raised after every change the store makes.
    std::shared_ptr<reactive::Value<int>> changes() const { return m_changes; }

private:
    void load() const;
    void changed() const;
    QCoro::Task<> save();

    std::function<std::shared_ptr<KeyValueStore>()> m_store;
    mutable QHash<QString, QSet<QString>> m_favorites;
    QHash<QString, QSet<QString>> m_pruneSuspects;
    mutable bool m_loaded = false;
    std::shared_ptr<reactive::Source<int>> m_changes = reactive::Source<int>::make(0);
};

/// Nodes whose name contains the query (trimmed, case-blind; all for an
/// empty one), favourites first, each part in list order.
template <typename T>
QList<T> arrangeNodes(const std::function<QString(const T&)>& nameOf, const QSet<QString>& favorites,
                      const QList<T>& nodes, const QString& query = QString())
{
    const QString q = query.trimmed().toLower();
    QList<T> shown;
    for (const T& node : nodes)
        if (q.isEmpty() || nameOf(node).toLower().contains(q))
            shown.append(node);
    if (favorites.isEmpty())
        return shown;
    QList<T> first;
    QList<T> rest;
    for (const T& node : std::as_const(shown))
        (favorites.contains(nameOf(node)) ? first : rest).append(node);
    return first + rest;
}

} // namespace kestivo
