#pragma once

// What a node's favourite star shows: whether the node is a favourite of the
// profile and the matching tooltip; a tap toggles it. The page binds the
// node name and the current profile id.

#include "common/reactive.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestivo {

class NodeFavoritesStore;

class NodeFavoriteStarModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed FINAL)
    /// Empty: no current profile, nothing is a favourite.
    Q_PROPERTY(QString profileId READ profileId WRITE setProfileId NOTIFY changed FINAL)
    Q_PROPERTY(bool favorite READ favorite NOTIFY changed FINAL)
    Q_PROPERTY(QString tooltip READ tooltip NOTIFY changed FINAL)

public:
    /// The process-wide favourites.
    explicit NodeFavoriteStarModel(QObject* parent = nullptr);
    NodeFavoriteStarModel(NodeFavoritesStore& store, QObject* parent);

    QString name() const { return m_name; }
    void setName(const QString& name);
    QString profileId() const { return m_profileId; }
    void setProfileId(const QString& id);
    bool favorite() const;
    QString tooltip() const;

    Q_INVOKABLE void toggle();

Q_SIGNALS:
    void changed();

private:
    std::optional<QString> currentProfile() const;

    NodeFavoritesStore& m_store;
    QString m_name;
    QString m_profileId;
    reactive::Subscription m_watch;
};

} // namespace kestivo
