#pragma once

// The stand-in panel as a process of its own, serving subscription bodies
// per token that a test sets.

#include "common/json.h"

#include <QProcess>
#include <QString>

namespace kestivo::test {

class SubscriptionPanel {
public:
    SubscriptionPanel();
    ~SubscriptionPanel();

    /// The subscription address of a token.
    QString url(const QString& token) const;
    /// Sets the token's answer (see the stand-in's subscription route).
    void set(const QString& token, Json settings) const;
    void preset(const QString& token, const char* name) const { set(token, Json { { "preset", name } }); }
    int downloads(const QString& token) const;

private:
    QProcess m_process;
    quint16 m_port = 0;
};

} // namespace kestivo::test
