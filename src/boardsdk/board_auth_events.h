#pragma once

// Process-wide broadcast of the panel's rejection of the session token; the
// sign-in layer answers it by signing the user out.

#include <QObject>

namespace kestivo::boardsdk {

class BoardAuthEvents : public QObject {
    Q_OBJECT
public:
    static BoardAuthEvents& instance();
    /// Sends one event unless the broadcast is closed.
    static void notifyUnauthorized();
    void close() { m_closed = true; }

Q_SIGNALS:
    void onUnauthorized();

private:
    bool m_closed = false;
};

} // namespace kestivo::boardsdk
