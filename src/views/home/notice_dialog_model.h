#pragma once

// The notice dialog: pages through a list of notices, each with its title, its
// time and its content (filtered rich text without images). Remote images
// appear only after the user asks for them. Opened from the start-up pop-up,
// it carries a footer with two choices that apply when the dialog closes,
// however it is closed.

#include "account/models/domain_notice.h"

#include <QObject>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace kestivo {

namespace account {
class NoticeNotifier;
}

struct NoticeDialogOptions {
    /// Clamped to the list.
    int initialIndex = 0;
    std::function<void(int)> onPageChanged;
    bool showSuppressTodayFooter = false;
    /// Opens an address outside; null: the system's handler.
    std::function<bool(const QUrl&)> opener;
};

class NoticeDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the notice openers")
    Q_PROPERTY(int count READ count CONSTANT FINAL)
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY currentIndexChanged FINAL)
    /// One map a notice: id, title, time, html, images (http(s) addresses).
    Q_PROPERTY(QVariantList pages READ pages NOTIFY pagesChanged FINAL)
    Q_PROPERTY(bool showFooter READ showFooter CONSTANT FINAL)
    Q_PROPERTY(bool dontShowAgain READ dontShowAgain WRITE setDontShowAgain NOTIFY choicesChanged FINAL)
    Q_PROPERTY(bool suppressToday READ suppressToday WRITE setSuppressToday NOTIFY choicesChanged FINAL)
    Q_PROPERTY(bool imagesShown READ imagesShown NOTIFY imagesShownChanged FINAL)

public:
    NoticeDialogModel(std::shared_ptr<account::NoticeNotifier> store, QList<account::DomainNotice> notices,
                      NoticeDialogOptions options, QObject* parent = nullptr);

    int count() const { return int(m_notices.size()); }
    int currentIndex() const { return m_currentIndex; }
    void setCurrentIndex(int index);
    QVariantList pages() const { return m_pages; }
    bool showFooter() const { return m_options.showSuppressTodayFooter; }
    bool dontShowAgain() const { return m_dontShowAgain; }
    void setDontShowAgain(bool value);
    bool suppressToday() const { return m_suppressToday; }
    void setSuppressToday(bool value);
    bool imagesShown() const { return m_imagesShown; }

    Q_INVOKABLE void previous() { setCurrentIndex(m_currentIndex - 1); }
    Q_INVOKABLE void next() { setCurrentIndex(m_currentIndex + 1); }
    /// The user asked to see the images of the notices.
    Q_INVOKABLE void showImages();
    /// A tapped link: opened outside when it is safe, else the
    /// "Can't open this link" toast.
    Q_INVOKABLE void openLink(const QString& address);
    /// Applies the checked choices once, the never-again one to the notice
    /// on screen only: the footer's button, and the dialog's closing however
    /// it closed.
    Q_INVOKABLE void confirm();

Q_SIGNALS:
    void currentIndexChanged();
    void pagesChanged();
    void choicesChanged();
    void imagesShownChanged();

private:
    void render();

    std::shared_ptr<account::NoticeNotifier> m_store;
    QList<account::DomainNotice> m_notices;
    NoticeDialogOptions m_options;
    QVariantList m_pages;
    int m_currentIndex = 0;
    bool m_dontShowAgain = false;
    bool m_suppressToday = false;
    bool m_imagesShown = false;
    bool m_applied = false;
};

/// Shows the dialog over the current page and ends when it closes. Does
/// nothing for an empty list.
QCoro::Task<> showNoticeDialog(std::shared_ptr<account::NoticeNotifier> store, QList<account::DomainNotice> notices,
                               NoticeDialogOptions options);

} // namespace kestivo
