#pragma once

// The desktop proxy through GNOME's proxy settings (org.gnome.system.proxy),
// changed and read with the gsettings tool and a fixed argument list. The
// bypass list is written as a quoted string array, so no entry can change
// what the command sets.

#include "desktop/proxy_platform.h"

namespace kestivo {

class GsettingsProxy : public ProxyPlatform {
public:
    QCoro::Task<std::optional<bool>> startProxy(int port, QStringList bypassDomains) override;
    QCoro::Task<std::optional<bool>> stopProxy() override;
    QCoro::Task<std::optional<OsProxy>> readOsSystemProxy() override;

    /// ['a', 'b\'c'] in the settings' text form.
    static QString stringArrayLiteral(const QStringList& items);
    /// The text of a printed string value ('x' or "x"); none when it is none.
    static std::optional<QString> parseStringLiteral(const QByteArray& printed);

private:
    static QCoro::Task<bool> set(QString schema, QString key, QString value);
    static QCoro::Task<std::optional<QByteArray>> get(QString schema, QString key);
};

} // namespace kestivo
