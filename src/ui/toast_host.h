#pragma once

// The state of the toast layer the overlay host draws: at most one current
// message and one pending dismissal. The overlay registers it while it is on
// screen; messages sent while none is registered are not shown.

#include "ui/zuvi_toast.h"

#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class QQmlEngine;
class QJSEngine;

namespace kestivo {

/// Runs one dismissal after a delay; replaced in tests.
class ToastClock {
public:
    virtual ~ToastClock() = default;
    virtual void start(int ms, std::function<void()> fire) = 0;
    virtual void cancel() = 0;
};

class ToastHost : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool showing READ showing NOTIFY currentChanged FINAL)
    Q_PROPERTY(QString text READ text NOTIFY currentChanged FINAL)
    /// 0 info, 1 success, 2 error.
    Q_PROPERTY(int kind READ kind NOTIFY currentChanged FINAL)
    Q_PROPERTY(int sequence READ sequence NOTIFY currentChanged FINAL)

public:
    static ToastHost* instance();
    static ToastHost* create(QQmlEngine*, QJSEngine*);
    /// The host on screen, or null.
    static ToastHost* registered();

    /// The overlay host calls these when it appears and goes away.
    Q_INVOKABLE void attach();
    Q_INVOKABLE void detach();
    /// A tap on a card: dismisses it while it is still the current one.
    Q_INVOKABLE void dismissIfCurrent(int sequence);

    void push(const ToastEntry& entry);
    void dismiss();
    const std::optional<ToastEntry>& current() const { return m_current; }

    bool showing() const { return m_current.has_value(); }
    QString text() const { return m_current ? m_current->text : QString(); }
    int kind() const;
    int sequence() const { return m_sequence; }

    void setClock(std::unique_ptr<ToastClock> clock);

Q_SIGNALS:
    void currentChanged();

private:
    ToastHost();

    std::unique_ptr<ToastClock> m_clock;
    std::optional<ToastEntry> m_current;
    int m_sequence = 0;
    bool m_attached = false;
};

} // namespace kestivo
