/*
 * Turns changes in a directory of session files into logoff callbacks by comparing each new
 * listing with the names kept from the last one.
 */
#include "service/session_watcher.h"

#include <QDir>

namespace kestivo::helper {

SessionWatcher::SessionWatcher(const QString& directory, std::function<void(const QString&)> onLogoff, QObject* parent)
    : QObject(parent)
    , m_directory(directory)
    , m_onLogoff(std::move(onLogoff))
{
    // Listed before watching starts, so a session that ends in between is still known and is
    // reported at the next change.
    m_known = sessions();
    m_watcher.addPath(directory);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { rescan(); });
}

QSet<QString> SessionWatcher::sessions() const
{
    QSet<QString> names;
    const auto entries = QDir(m_directory).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : entries) {
        // "<id>.ref" files are logind's session references, not sessions.
        if (!name.endsWith(QStringLiteral(".ref")))
            names.insert(name);
    }
    return names;
}

void SessionWatcher::rescan()
{
    const QSet<QString> now = sessions();
    for (const QString& name : m_known) {
        if (!now.contains(name))
            m_onLogoff(name);
    }
    m_known = now;
}

} // namespace kestivo::helper
