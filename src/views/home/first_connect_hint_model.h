#pragma once

// The bubble over the connect control that says where to tap, until the
// user has connected once on this installation: connecting, tapping the
// bubble, or being found connected marks it done for good. Failures to read
// or write the mark are swallowed: the hint then stays hidden for now, or
// may come back at the next start.

#include "common/reactive.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace kestivo {

class Preferences;

class FirstConnectHintModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the account home")
    Q_PROPERTY(bool visible READ visible NOTIFY visibleChanged FINAL)

public:
    static inline const QString kDoneKey = QStringLiteral("first_connect_hint_done_v1");

    /// runTime: milliseconds since the connection started, none while
    /// disconnected.
    FirstConnectHintModel(Preferences& preferences, std::shared_ptr<reactive::Value<std::optional<qint64>>> runTime,
                          QObject* parent = nullptr);

    bool visible() const { return m_visible; }
    /// A tap on the bubble.
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void visibleChanged();

private:
    static QCoro::Task<> load(QPointer<FirstConnectHintModel> self);
    QCoro::Task<> markDone();

    Preferences& m_preferences;
    std::shared_ptr<reactive::Value<std::optional<qint64>>> m_runTime;
    reactive::Subscription m_watch;
    bool m_visible = false;
};

} // namespace kestivo
