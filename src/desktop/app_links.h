#pragma once

// The links that reach the running application (its start-up argument and
// those a later start hands over). A link is outside input: it is size
// bounded and must parse as an absolute URI before anyone sees it. Links that
// arrive while nobody listens wait, a few at most, for the first listener.

#include <QList>
#include <QObject>
#include <QUrl>

namespace kestivo {

class AppLinks : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype kMaxLinkLength = 8192;
    static constexpr qsizetype kMaxWaiting = 8;

    using QObject::QObject;

    /// The link as a parsed URI; none when it is too long, not a URI or has no scheme.
    static std::optional<QUrl> parseLink(const QString& text);

    /// Takes a link; false when it was refused.
    bool receive(const QString& text);
    /// Hands the waiting links to the listeners that are connected now.
    void flushWaiting();

Q_SIGNALS:
    void uriReceived(const QUrl& uri);

private:
    QList<QUrl> m_waiting;
};

/// The process-wide instance, created on first use.
AppLinks& appLinks();

} // namespace kestivo
