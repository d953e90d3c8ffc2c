#pragma once

// "Invite Link": one code's register link, shown whole and copied on demand.

#include "common/required.h"
#include "state/app_controller_port.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace kestivo {

struct InviteLinkDeps {
    Required<void(QString text)> copy;
    Required<void(QString text, ToastKind kind)> toast;
    Required<bool(QObject* model)> close;
};

class InviteLinkDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the invitation page")
    Q_PROPERTY(QString link READ link CONSTANT FINAL)

public:
    InviteLinkDialogModel(QString link, InviteLinkDeps deps, QObject* parent = nullptr)
        : QObject(parent)
        , m_link(std::move(link))
        , m_deps(std::move(deps))
    { }

    QString link() const { return m_link; }
    /// "Copy link": copies, says so and closes.
    Q_INVOKABLE void copy();
    Q_INVOKABLE void close();

private:
    QString m_link;
    InviteLinkDeps m_deps;
};

} // namespace kestivo
