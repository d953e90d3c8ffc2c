#pragma once

// A private desktop for one test: HOME and the XDG directories point into a
// temporary directory and GSettings keeps its values in a key file there, so
// that gsettings, xdg-mime and the autostart folder act on nothing real.

#include "desktop/command_runner.h"
#include "support/async_test.h"

#include <QByteArray>
#include <QList>
#include <QTemporaryDir>

#include <utility>

namespace kestivo::test {

class ScopedDesktopEnv {
public:
    ScopedDesktopEnv()
    {
        set("HOME", m_root.path());
        set("XDG_CONFIG_HOME", m_root.filePath(".config"));
        set("XDG_DATA_HOME", m_root.filePath(".local/share"));
        set("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
        set("GSETTINGS_BACKEND", "keyfile");
    }
    ~ScopedDesktopEnv()
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second)
                qputenv(it->first.constData(), *it->second);
            else
                qunsetenv(it->first.constData());
        }
    }
    ScopedDesktopEnv(const ScopedDesktopEnv&) = delete;
    ScopedDesktopEnv& operator=(const ScopedDesktopEnv&) = delete;

    QString path(const QString& relative = {}) const
    {
        return relative.isEmpty() ? m_root.path() : m_root.filePath(relative);
    }

    /// gsettings get, trimmed; "" when it fails.
    static QString gsettingsGet(const QString& schema, const QString& key)
    {
        const auto result = await(CommandRunner::run("gsettings", { "get", schema, key }));
        return result.succeeded() ? QString::fromUtf8(result.output).trimmed() : QString();
    }
    static bool gsettingsSet(const QString& schema, const QString& key, const QString& value)
    {
        return await(CommandRunner::run("gsettings", { "set", schema, key, value })).succeeded();
    }

private:
    void set(const char* name, const QString& value)
    {
        m_saved.append({ name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt });
        qputenv(name, value.toUtf8());
    }

    QTemporaryDir m_root;
    QList<std::pair<QByteArray, std::optional<QByteArray>>> m_saved;
};

} // namespace kestivo::test
