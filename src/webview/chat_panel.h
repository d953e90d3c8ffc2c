#pragma once

// The support chat's side panel: a title bar with a close button over a body
// that follows the chat page's state (a progress indicator until the address
// is known, the web view with a progress indicator over it while it loads,
// an error view with retry). The panel is docked to the right edge of the
// main window, inside it, below its title band, over the window's dimmed
// dialog backdrop. One web
// view lives for the whole process: closing the panel only hides it, so a
// reopening within the same chat session shows the conversation as it was;
// a new session (another channel or visitor, or a retry) gets a fresh page
// in a fresh memory-only profile, so nothing of one visitor's chat reaches
// the next or stays on disk.

#include "account/panel/chat_identity.h"
#include "account/panel/customer_service_helper.h"
#include "views/chat/chat_page_model.h"
#include "webview/webview_module.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QLabel;
class QStackedLayout;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;
class QWindow;

namespace kestivo {

class ChatBusyIndicator;

class ChatPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 420;

    explicit ChatPanel(ChatPanelWiring wiring);
    ~ChatPanel() override;

    /// Opens the panel on one channel's chat; an open chat is closed first.
    void open(const account::ChatPageParameters& parameters);
    /// Closes the panel; the web view and its page stay.
    void closePanel();

    ChatPageModel* model() const { return m_model; }
    QWebEngineView* webView() const { return m_view; }
    /// The body's visible state, for tests: "progress", "web", "error".
    QString face() const;
    bool progressShown() const;
    QString errorText() const;
    void retry();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sync();
    /// The texts in the language chosen now, the colours of the theme now.
    void refresh();
    void usePage(const QString& keepAliveId);
    void dock();
    /// Whether the user clicked or typed in the panel just now; a second
    /// call for the same action says no.
    bool takeUserAction();

    ChatPanelWiring m_wiring;
    QPointer<ChatPageModel> m_model;
    bool m_barrier = false;
    QPointer<QWindow> m_host;
    QStackedLayout* m_body = nullptr;
    QWidget* m_progressFace = nullptr;
    QWidget* m_webFace = nullptr;
    QWidget* m_errorFace = nullptr;
    QLabel* m_error = nullptr;
    QLabel* m_title = nullptr;
    QAbstractButton* m_close = nullptr;
    QAbstractButton* m_retry = nullptr;
    ChatBusyIndicator* m_overlay = nullptr;
    QWebEngineView* m_view = nullptr;
    QWebEngineProfile* m_profile = nullptr;
    QWebEnginePage* m_page = nullptr;
    QString m_keepAliveId;
    QUrl m_loaded;
    /// The user's last click or key in the panel; one trip to the browser
    /// may follow it.
    QElapsedTimer m_sinceUserAction;
};

/// Makes the panel the support chat's: the panel and the web view's
/// availability. Undone when the panel goes.
std::unique_ptr<ChatPanel> installChatPanel(ChatPanelWiring wiring);

} // namespace kestivo
