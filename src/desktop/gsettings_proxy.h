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
    QCoro::Task<std::optional<bool>> withdrawServers(QStringList schemes) override;
    QCoro::Task<std::optional<OsProxy>> readOsSystemProxy() override;

    /// One program argument holds at most 128 KiB, its terminating zero
    /// included.
    static constexpr qsizetype kMaxArgumentBytes = 128 * 1024 - 1;

    /// ['a', 'b\'c'] in the settings' text form, at most maxBytes of UTF-8:
    /// the leading items that fit (their count in kept).
    static QString stringArrayLiteral(const QStringList& items, qsizetype maxBytes = kMaxArgumentBytes,
                                      qsizetype* kept = nullptr);
    /// The text of a printed string value ('x' or "x"); none when it is none.
    static std::optional<QString> parseStringLiteral(const QByteArray& printed);

private:
    static QCoro::Task<bool> set(QString schema, QString key, QString value);
    static QCoro::Task<std::optional<QByteArray>> get(QString schema, QString key);
};

} // namespace kestivo
