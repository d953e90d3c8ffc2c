#pragma once

// Notices users logging off: logind keeps one file per session in
// /run/systemd/sessions and removes it when the session ends.

#include <QFileSystemWatcher>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

namespace kestivo::helper {

class SessionWatcher : public QObject {
public:
    static QString defaultDirectory() { return QStringLiteral("/run/systemd/sessions"); }

    /// onLogoff gets the id of every session that ended while watching.
    SessionWatcher(const QString& directory, std::function<void(const QString&)> onLogoff, QObject* parent = nullptr);

private:
    QSet<QString> sessions() const;
    void rescan();

    QString m_directory;
    std::function<void(const QString&)> m_onLogoff;
    QFileSystemWatcher m_watcher;
    QSet<QString> m_known;
};

} // namespace kestivo::helper
