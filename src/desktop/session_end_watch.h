#pragma once

// The end of the user's session: the session manager's request to save
// (commitDataRequest) and logind's PrepareForShutdown. Either is reported
// once.

#include <QObject>

class QGuiApplication;

namespace kestivo {

class SessionEndWatch : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    /// Listens to the application's session manager and, when there is a
    /// system bus, to logind.
    void watch(QGuiApplication& app);

Q_SIGNALS:
    void sessionEnding();

private Q_SLOTS:
    void onPrepareForShutdown(bool starting);

private:
    void report();
    bool m_reported = false;
};

} // namespace kestivo
