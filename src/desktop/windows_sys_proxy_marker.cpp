/*
 * Keeps one registry value, named after the executable, that holds the local proxy address this
 * program set. A caller can read current(), change the marker with set() or clear(), and hand the
 * earlier reading to restore() to return to it.
 */
#include "desktop/windows_sys_proxy_marker.h"

#include "desktop/registry.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace kestivo {

QString markerValueName(const QString& executablePath)
{
    const QString fileName = QFileInfo(executablePath).fileName();
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // No dot gives -1 and a leading dot gives 0; both keep the whole name. "my.app.exe" is cut at
    // the last dot, to "my.app".
    if (dot <= 0)
        return fileName;
    return fileName.left(dot);
}

WindowsSysProxyMarker::WindowsSysProxyMarker(Registry* registry, QString executablePath)
    : m_registry(registry)
    , m_executablePath(std::move(executablePath))
{ }

QString WindowsSysProxyMarker::address(int port)
{
    return QStringLiteral("127.0.0.1:") + QString::number(port);
}

QString WindowsSysProxyMarker::valueName() const
{
    return markerValueName(m_executablePath.isEmpty() ? QCoreApplication::applicationFilePath() : m_executablePath);
}

Registry& WindowsSysProxyMarker::store() const
{
    return m_registry ? *m_registry : registry();
}

void WindowsSysProxyMarker::set(int port) const
{
    store().writeString(kKey, valueName(), address(port));
}

std::optional<QString> WindowsSysProxyMarker::current() const
{
    return store().readString(kKey, valueName());
}

void WindowsSysProxyMarker::clear() const
{
    store().deleteValue(kKey, valueName());
}

void WindowsSysProxyMarker::restore(const std::optional<QString>& marked) const
{
    // None deletes the value, so a later current() finds it missing again.
    if (marked)
        store().writeString(kKey, valueName(), *marked);
    else
        clear();
}

} // namespace kestivo
