#pragma once

// What the window's own header and frame show and do: maximised and
// always-on-top as the window reports them (read back after every change),
// minimise, maximise, close through the shell, moving and resizing by the
// system, and the compact-view switch. The skin's accent and corner radius
// and the narrow-layout flag are set by the shell.

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace kestivo {

class Window;

class WindowChrome : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the shell for its window")
    Q_PROPERTY(bool maximized READ maximized NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool alwaysOnTop READ alwaysOnTop NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool mobileView READ mobileView NOTIFY lookChanged FINAL)
    Q_PROPERTY(bool dark READ dark NOTIFY lookChanged FINAL)
    Q_PROPERTY(QColor accent READ accent NOTIFY lookChanged FINAL)
    Q_PROPERTY(qreal tabRadius READ tabRadius NOTIFY lookChanged FINAL)
    Q_PROPERTY(qreal headerHeight READ headerHeight CONSTANT FINAL)
    /// What a screen reader calls the header's buttons and the compact-view
    /// tab, in the interface language; maximise reads "restore" while the
    /// window is maximised.
    Q_PROPERTY(QString pinName READ pinName NOTIFY namesChanged FINAL)
    Q_PROPERTY(QString minimizeName READ minimizeName NOTIFY namesChanged FINAL)
    Q_PROPERTY(QString maximizeName READ maximizeName NOTIFY namesChanged FINAL)
    Q_PROPERTY(QString closeName READ closeName NOTIFY namesChanged FINAL)
    Q_PROPERTY(QString compactViewName READ compactViewName NOTIFY namesChanged FINAL)

public:
    /// close: the shell's close path (back or exit).
    WindowChrome(Window& window, std::function<void()> close, QObject* parent = nullptr);

    bool maximized() const { return m_maximized; }
    bool alwaysOnTop() const { return m_alwaysOnTop; }
    bool mobileView() const { return m_mobileView; }
    bool dark() const { return m_dark; }
    QColor accent() const { return m_accent; }
    qreal tabRadius() const { return m_tabRadius; }
    qreal headerHeight() const;
    QString pinName() const;
    QString minimizeName() const;
    QString maximizeName() const;
    QString closeName() const;
    QString compactViewName() const;

    /// The shell's look: narrow layout, dark theme, the accent (after the
    /// skin's recolouring) and the tab's corner radius.
    void setLook(bool mobileView, bool dark, const QColor& accent, qreal tabRadius);

    Q_INVOKABLE void toggleAlwaysOnTop();
    Q_INVOKABLE void minimize();
    Q_INVOKABLE void toggleMaximize();
    Q_INVOKABLE void close();
    Q_INVOKABLE void startMove();
    /// edges: Qt::Edges of the handle.
    Q_INVOKABLE void startResize(int edges);
    Q_INVOKABLE void toggleCompactView();
    /// Reads maximised and always-on-top from the window.
    Q_INVOKABLE void refresh();

Q_SIGNALS:
    void stateChanged();
    void lookChanged();
    void namesChanged();

private:
    QWindow* native() const;

    Window& m_window;
    std::function<void()> m_close;
    bool m_maximized = false;
    bool m_alwaysOnTop = false;
    bool m_mobileView = false;
    bool m_dark = false;
    QColor m_accent { 0xFF29C9F2u };
    qreal m_tabRadius = 11;
};

} // namespace kestivo
