#pragma once

// The logic of the page that edits an ordered list of texts. It keeps no
// list of its own: it shows `items` and hands every changed list to its
// owner through `changeRequested`, which stores it and sets `items` again.

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kestivo {

class ListInputModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged FINAL)
    // String lists are declared as QList<QString>, the same type: QML tooling
    // matches that spelling, not QStringList, with list<string>.
    Q_PROPERTY(QList<QString> items READ items WRITE setItems NOTIFY itemsChanged FINAL)

public:
    using QObject::QObject;

    QString title() const { return m_title; }
    void setTitle(const QString& title);
    QStringList items() const { return m_items; }
    void setItems(const QStringList& items);

    /// Moves the entry at `from` to `to` (a position in the list without it).
    Q_INVOKABLE void reorder(int from, int to);
    /// Removes the first entry equal to `entry` (the list is reported even
    /// when there is none).
    Q_INVOKABLE void remove(const QString& entry);
    /// Asks for a new entry, appended at the end.
    Q_INVOKABLE void add();
    /// Asks for a replacement of `entry`.
    Q_INVOKABLE void edit(const QString& entry);

    /// A candidate is refused when another entry equals it exactly (the
    /// entry being edited may stay as it is).
    static std::optional<QString> uniqueness(const QStringList& items, const QString& candidate,
                                             const std::optional<QString>& editing);

Q_SIGNALS:
    void titleChanged();
    void itemsChanged();
    void changeRequested(const QStringList& items);

private:
    void ask(std::optional<QString> editing);

    QString m_title;
    QStringList m_items;
};

} // namespace kestivo
