/*
 * Keeps the favourite sets in memory and treats the preference entry as their backing copy. The
 * public methods first go through load(), which reads the entry once per object, on first use. A
 * method that alters the sets then raises changed() and awaits save(), so watchers hear of the
 * change before it is written. Save() rewrites the whole entry from memory.
 */
#include "app/nodes/node_favorites_store.h"

#include "common/json.h"
#include "common/storage/key_value_store.h"

namespace kestivo {

NodeFavoritesStore::NodeFavoritesStore(std::function<std::shared_ptr<KeyValueStore>()> store)
    : m_store(store ? std::move(store) : [] { return KeyValueStore::shared(); })
{ }

NodeFavoritesStore& NodeFavoritesStore::instance()
{
    static NodeFavoritesStore store;
    return store;
}

void NodeFavoritesStore::load() const
{
    if (m_loaded)
        return;
    // Set before the read, so a reader called from changed() below returns at once instead of
    // loading again.
    m_loaded = true;
    QHash<QString, QSet<QString>> stored;
    const auto store = m_store();
    const auto text = store ? store->getString(QString::fromLatin1(kPreferenceKey)) : std::nullopt;
    // Parsing runs without exceptions: broken text gives a discarded value, which is not an
    // object, so nothing is taken from it. Comments in the text are skipped.
    const Json value = text ? Json::parse(text->toStdString(), nullptr, false, true) : Json();
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!it->is_array())
                continue;
            QSet<QString> names;
            for (const Json& name : *it)
                if (name.is_string())
                    names.insert(QString::fromStdString(name.get<std::string>()));
            if (!names.isEmpty())
                stored.insert(QString::fromStdString(it.key()), names);
        }
    }
    // Changes made before the read win over what was stored.
    for (auto it = m_favorites.cbegin(); it != m_favorites.cend(); ++it)
        stored.insert(it.key(), it.value());
    m_favorites = std::move(stored);
    changed();
}

QCoro::Task<> NodeFavoritesStore::ensureLoaded()
{
    load();
    co_return;
}

void NodeFavoritesStore::changed() const
{
    m_changes->set(m_changes->get() + 1);
}

// The text is built in full before the first suspension, so it is one consistent picture of the
// favourites. Names are sorted because set order varies between runs.
QCoro::Task<> NodeFavoritesStore::save()
{
    Json value = Json::object();
    for (auto it = m_favorites.cbegin(); it != m_favorites.cend(); ++it) {
        if (it->isEmpty())
            continue;
        QStringList names(it->begin(), it->end());
        names.sort();
        Json list = Json::array();
        for (const QString& name : std::as_const(names))
            list.push_back(name.toStdString());
        value[it.key().toStdString()] = std::move(list);
    }
    const auto store = m_store();
    if (!store)
        co_return;
    const QString key = QString::fromLatin1(kPreferenceKey);
    const QString text = QString::fromStdString(value.dump());
    try {
        co_await store->writeString(key, text);
    } catch (...) {
        // The favourites in memory stay; the next save writes them.
    }
}

QCoro::Task<> NodeFavoritesStore::toggle(std::optional<QString> profileId, QString name)
{
    if (!profileId || name.isEmpty())
        co_return;
    load();
    // The subscript creates an empty set for a new profile; a set left empty by the removal is
    // dropped again below.
    QSet<QString>& names = m_favorites[*profileId];
    if (!names.remove(name))
        names.insert(name);
    if (names.isEmpty())
        m_favorites.remove(*profileId);
    changed();
    co_await save();
}

QCoro::Task<> NodeFavoritesStore::inherit(std::optional<QString> oldId, QString newId)
{
    if (!oldId || *oldId == newId)
        co_return;
    load();
    // Copies only into a profile that has no favourites yet, so choices already made under the new
    // id are not overwritten. The old id keeps its own entry.
    if (m_favorites.value(*oldId).isEmpty() || !m_favorites.value(newId).isEmpty())
        co_return;
    m_favorites.insert(newId, m_favorites.value(*oldId));
    changed();
    co_await save();
}

// An empty current list is taken as no answer, not as every node being gone.
QCoro::Task<> NodeFavoritesStore::prune(std::optional<QString> profileId, QSet<QString> current)
{
    if (!profileId || current.isEmpty())
        co_return;
    load();
    if (!m_favorites.contains(*profileId))
        co_return;
    // With favourites {A, B} and current {B}, the first call makes A a suspect and removes
    // nothing; a second such call confirms A and removes it. If A is back in between, missing is
    // empty and the count starts over.
    QSet<QString> missing = m_favorites.value(*profileId) - current;
    const QSet<QString> confirmed = missing & m_pruneSuspects.value(*profileId);
    m_pruneSuspects.insert(*profileId, missing - confirmed);
    if (confirmed.isEmpty())
        co_return;
    QSet<QString>& names = m_favorites[*profileId];
    names -= confirmed;
    if (names.isEmpty())
        m_favorites.remove(*profileId);
    changed();
    co_await save();
}

QCoro::Task<> NodeFavoritesStore::removeProfile(QString profileId)
{
    load();
    // Suspects go even when the profile has no favourites, so a later profile with this id starts
    // with a clean count.
    m_pruneSuspects.remove(profileId);
    if (!m_favorites.remove(profileId))
        co_return;
    changed();
    co_await save();
}

bool NodeFavoritesStore::isFavorite(const std::optional<QString>& profileId, const QString& name) const
{
    load();
    return profileId && m_favorites.value(*profileId).contains(name);
}

QSet<QString> NodeFavoritesStore::favoritesOf(const std::optional<QString>& profileId) const
{
    load();
    return profileId ? m_favorites.value(*profileId) : QSet<QString>();
}

} // namespace kestivo
