#pragma once

// The route picker shared by the proxies pages' bar and the home's pill: the
// selected line's name, the rows of the sheet (the default route, then the
// lines with their hosts masked), and the pick. The list of lines is taken
// when the sheet opens; a stored line is reconciled with it first.

#include "common/async/owner_token.h"
#include "common/reactive.h"
#include "common/required.h"
#include "models/node_line.h"

#include <QColor>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>

namespace kestivo {

class NodeLineNotifier;

class NodeLinePickerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made with the page that shows it")
    Q_PROPERTY(bool available READ available NOTIFY changed FINAL)
    Q_PROPERTY(QString currentName READ currentName NOTIFY changed FINAL)
    Q_PROPERTY(QString currentHost READ currentHost NOTIFY changed FINAL)
    /// The sheet's rows: {title, subtitle, host}; the default route's host is "".
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged FINAL)
    Q_PROPERTY(bool sheetOpen READ sheetOpen NOTIFY sheetChanged FINAL)

public:
    struct Deps {
        NodeLineNotifier& notifier;
        /// The lines the remote configuration offers now.
        Required<QList<NodeLine>()> lines;
        /// A success toast.
        Required<void(const QString&)> toast;
        /// Calls back, while the context lives, when the remote
        /// configuration changed (the list may have).
        Required<void(QObject* context, std::function<void()> changed)> watchLines;
    };
    explicit NodeLinePickerModel(Deps deps, QObject* parent = nullptr);

    bool available() const { return !m_deps.lines().isEmpty(); }
    QString currentName() const;
    QString currentHost() const;
    QVariantList rows() const;
    bool sheetOpen() const { return m_sheetOpen; }

    /// Reconciles the stored line with the current list, then opens the
    /// sheet on that list.
    Q_INVOKABLE void openSheet();
    Q_INVOKABLE void closeSheet();
    /// The row of host ("" for the default route) was tapped.
    Q_INVOKABLE void pick(const QString& host);
    /// The accent for texts and marks drawn on the background.
    Q_INVOKABLE QColor accent(const QColor& background, qreal tint = 0, int themeRevision = 0) const;
    /// The accent at tint over the background.
    Q_INVOKABLE QColor tinted(const QColor& background, qreal tint, int themeRevision = 0) const;

    QCoro::Task<> showSheet();
    QCoro::Task<> pickLine(std::optional<NodeLine> line);

Q_SIGNALS:
    void changed();
    void rowsChanged();
    void sheetChanged();

private:
    Deps m_deps;
    QList<NodeLine> m_sheetLines;
    bool m_sheetOpen = false;
    reactive::Subscription m_watch;
    OwnerToken m_owner;
};

} // namespace kestivo
