/*
 * Feeds a favourite star for the node name and profile id set on it. No favourite state is kept
 * here: favorite() and tooltip() ask the store at each read, and changed() makes bindings read
 * again after a change of name, profile, store or language.
 */
#include "views/proxies/node_favorite_star_model.h"

#include "app/nodes/node_favorites_store.h"
#include "common/async/detached_task.h"
#include "l10n/app_localizations.h"
#include "l10n/localization.h"

namespace kestivo {

NodeFavoriteStarModel::NodeFavoriteStarModel(QObject* parent)
    : NodeFavoriteStarModel(NodeFavoritesStore::instance(), parent)
{ }

NodeFavoriteStarModel::NodeFavoriteStarModel(NodeFavoritesStore& store, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_watch(reactive::watch(store.changes(), [this](const int&, const int&) { Q_EMIT changed(); }))
{
    // The tooltip is translated text, so a new language has to notify even though the favourite
    // itself is the same.
    connect(&Localization::instance(), &Localization::languageChanged, this, &NodeFavoriteStarModel::changed);
    detachTask(m_store.ensureLoaded());
}

void NodeFavoriteStarModel::setName(const QString& name)
{
    if (name == m_name)
        return;
    m_name = name;
    Q_EMIT changed();
}

void NodeFavoriteStarModel::setProfileId(const QString& id)
{
    if (id == m_profileId)
        return;
    m_profileId = id;
    Q_EMIT changed();
}

std::optional<QString> NodeFavoriteStarModel::currentProfile() const
{
    return m_profileId.isEmpty() ? std::nullopt : std::optional<QString>(m_profileId);
}

bool NodeFavoriteStarModel::favorite() const
{
    return m_store.isFavorite(currentProfile(), m_name);
}

QString NodeFavoriteStarModel::tooltip() const
{
    return appLocalizations().text(favorite() ? QStringLiteral("nodeFavoriteRemove")
                                              : QStringLiteral("nodeFavoriteAdd"));
}

void NodeFavoriteStarModel::toggle()
{
    // Nothing is emitted here; the star follows once the store reports the change through the
    // watched changes().
    detachTask(m_store.toggle(currentProfile(), m_name));
}

} // namespace kestivo
