/*
 * Parses texts into URIs and emits them, queueing them while the signal has no receiver.
 * Connecting does not release the queue by itself; flushWaiting has to be called afterwards.
 */
#include "desktop/app_links.h"

#include <QMetaMethod>

namespace kestivo {

std::optional<QUrl> AppLinks::parseLink(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > kMaxLinkLength)
        return std::nullopt;
    const QUrl uri(trimmed, QUrl::StrictMode);
    if (!uri.isValid() || uri.scheme().isEmpty() || uri.isRelative())
        return std::nullopt;
    return uri;
}

bool AppLinks::receive(const QString& text)
{
    const auto uri = parseLink(text);
    if (!uri)
        return false;
    if (!isSignalConnected(QMetaMethod::fromSignal(&AppLinks::uriReceived))) {
        // A full queue refuses the newcomer and keeps the older links: the ninth one gets false.
        if (m_waiting.size() >= kMaxWaiting)
            return false;
        m_waiting.append(*uri);
        return true;
    }
    Q_EMIT uriReceived(*uri);
    return true;
}

void AppLinks::flushWaiting()
{
    if (!isSignalConnected(QMetaMethod::fromSignal(&AppLinks::uriReceived)))
        return;
    // The list is emptied before the first emit, so a slot that calls receive or flushWaiting
    // neither repeats a link nor changes the list being walked.
    const auto waiting = std::exchange(m_waiting, {});
    for (const QUrl& uri : waiting)
        Q_EMIT uriReceived(uri);
}

AppLinks& appLinks()
{
    static AppLinks* instance = new AppLinks(); // lives to the end of the process
    return *instance;
}

} // namespace kestivo
