#pragma once

// A page model over one published panel value: what its QML binds for the
// spinner, the load-failure view, the stale-data strip and the bar's turning
// refresh. The page names the face of a shown value and keeps what it shows.

#include "views/usercentre/panel_value_view.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace kestivo {

/// A page derives from it by its qualified name, `kestivo::PanelValuePage`:
/// only so does QML's type information see the properties it inherits.
class PanelValuePage : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    /// "loading", "failed" or the page's face of a shown value.
    Q_PROPERTY(QString face READ face NOTIFY changed FINAL)
    Q_PROPERTY(bool loading READ loading NOTIFY changed FINAL)
    /// A reload failed while a value is shown.
    Q_PROPERTY(bool stale READ stale NOTIFY changed FINAL)
    Q_PROPERTY(kestivo::LoadFailedModel* loadFailed READ loadFailed NOTIFY changed FINAL)

public:
    ~PanelValuePage() override;

    QString face() const;
    bool loading() const { return m_view ? m_view->loading() : true; }
    bool stale() const { return m_view && m_view->stale(); }
    LoadFailedModel* loadFailed() const { return m_view ? m_view->loadFailed() : nullptr; }

    Q_INVOKABLE void refresh();

Q_SIGNALS:
    void changed();

protected:
    explicit PanelValuePage(QObject* parent);

    /// Starts reading the value; `show` gets each one that comes. Once, from
    /// the page's constructor, when what `show` fills exists.
    template <typename T> void showPanelValue(const PanelValueDeps<T>& deps, std::function<void(const T&)> show)
    {
        m_view = std::make_unique<PanelValueView<T>>(deps, this, std::move(show), [this] { Q_EMIT changed(); });
    }
    /// The face once a value is shown.
    virtual QString dataFace() const = 0;

private:
    std::unique_ptr<PanelValueState> m_view;
};

} // namespace kestivo
