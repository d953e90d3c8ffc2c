#pragma once

// microsocks, a real SOCKS5 server from Debian, on a free 127.0.0.1 port.

#include <QProcess>
#include <QStringList>

namespace kestivo::test {

class Microsocks {
public:
    /// extraArgs as microsocks takes them: "-u"/"-P" for a user and password,
    /// "-b" for the address its outgoing connections leave from.
    explicit Microsocks(QStringList extraArgs = {});
    ~Microsocks();
    int port() const { return m_port; }

    static QStringList credentials(const QString& user, const QString& password)
    {
        return { QStringLiteral("-u"), user, QStringLiteral("-P"), password };
    }

private:
    QProcess m_process;
    int m_port = 0;
};

} // namespace kestivo::test
