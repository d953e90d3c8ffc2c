#pragma once

// The home's routing-mode control: the current mode of the user's core
// configuration patch, the three modes with their names and icons, and the
// change, which always goes through the controller. The sheet applies every
// choice (the current one again re-pushes the configuration); a skin's own
// binding ignores a choice of the mode already in force.

#include "enum/enums.h"
#include "state/holders/app_config_notifier.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace kestivo {

class OutboundModeModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the account home")
    /// "rule", "global" or "direct".
    Q_PROPERTY(QString mode READ mode NOTIFY changed FINAL)
    Q_PROPERTY(QString modeName READ modeName NOTIFY changed FINAL)
    Q_PROPERTY(QString caption READ caption NOTIFY changed FINAL)
    /// One map a mode, in the order rule, global, direct: mode, name, icon,
    /// current.
    Q_PROPERTY(QVariantList modes READ modes NOTIFY changed FINAL)

public:
    OutboundModeModel(PatchClashConfig& patch, std::function<void(Mode)> changeMode, QObject* parent = nullptr);

    QString mode() const;
    QString modeName() const;
    QString caption() const;
    QVariantList modes() const;

    /// A tile of the sheet: applied even when it is the current mode.
    Q_INVOKABLE void chooseFromSheet(const QString& mode);
    /// A skin's own control: the current mode again changes nothing.
    Q_INVOKABLE void bindingChange(const QString& mode);

    static QString modeIcon(Mode mode);

Q_SIGNALS:
    void changed();

private:
    Mode current() const { return m_mode->get(); }
    void apply(Mode mode, const QString& from);

    std::shared_ptr<reactive::Value<Mode>> m_mode;
    std::function<void(Mode)> m_changeMode;
    reactive::Subscription m_watch;
};

} // namespace kestivo
