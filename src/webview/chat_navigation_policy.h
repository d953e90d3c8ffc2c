#pragma once

// Where the support chat's frames may go. The vendors' widgets live in frames
// of their own hosts, so a sub-frame goes wherever the web view's chat policy
// lets it. The page itself stays on the chat page's own origin (scheme, host
// and port): another port of this machine is another program's server, not
// the chat, and a move there is refused rather than sent to the browser. A
// web address elsewhere is for the browser; the panel sends it there only on
// the user's own click.

#include "desktop/web_view_environment.h"

#include <QUrl>

namespace kestivo {

class ChatNavigationPolicy {
public:
    /// chatPage: the address the panel loaded; empty before there is one.
    explicit ChatNavigationPolicy(QUrl chatPage);

    WebViewNavAction decide(const QUrl& target, bool mainFrame) const;
    /// Same scheme, host and port (the scheme's default when none is given).
    static bool sameOrigin(const QUrl& a, const QUrl& b);

private:
    QUrl m_chatPage;
};

} // namespace kestivo
