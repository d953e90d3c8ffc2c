#pragma once

// The one-line notice strip of the account home: rotates through the titles
// of the banner's notices, 4 s after each slide-in (the title leaves
// downwards, then the next one slides in from below), opens the notices on a
// tap and, while a single notice shows, lets the user close it for good.
// Absent while the notices load or when there are none. Titles are shown as
// plain text.

#include "account/models/domain_notice.h"
#include "common/async/scheduler.h"
#include "common/reactive.h"

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace kestivo {

namespace account {
class NoticeNotifier;
}

struct NoticeBannerDeps {
    std::shared_ptr<account::NoticeNotifier> store;
    Scheduler* scheduler = &Scheduler::system();
    /// Opens the notice dialog at an index.
    // optional: the shared notice dialog when empty (tests watch what opens)
    std::function<QCoro::Task<>(QList<account::DomainNotice>, int)> openDialog = {};
};

class NoticeBannerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the account home")
    Q_PROPERTY(bool shown READ shown NOTIFY changed FINAL)
    Q_PROPERTY(QString title READ title NOTIFY changed FINAL)
    Q_PROPERTY(int index READ index NOTIFY changed FINAL)
    Q_PROPERTY(int count READ count NOTIFY changed FINAL)
    /// Exactly one notice: the close button shows.
    Q_PROPERTY(bool canClose READ canClose NOTIFY changed FINAL)
    /// The current title is sliding out; the next one follows after slideMs.
    Q_PROPERTY(bool leaving READ leaving NOTIFY leavingChanged FINAL)
    Q_PROPERTY(int slideMs READ slideMs CONSTANT FINAL)
    /// Whether the banner can be seen: its page on top in a window that is
    /// shown. The rotation waits while it cannot, so a connected client in
    /// the tray or on another tab does not slide titles nobody sees.
    Q_PROPERTY(bool onScreen READ onScreen WRITE setOnScreen NOTIFY onScreenChanged FINAL)

public:
    static constexpr std::chrono::milliseconds kRotation { 4000 };
    /// One slide, out or in.
    static constexpr std::chrono::milliseconds kSlide { 300 };

    explicit NoticeBannerModel(NoticeBannerDeps deps, QObject* parent = nullptr);
    ~NoticeBannerModel() override;

    bool shown() const { return m_shown; }
    QString title() const;
    int index() const { return m_titles.isEmpty() ? 0 : m_index % int(m_titles.size()); }
    int count() const { return int(m_titles.size()); }
    bool canClose() const { return m_titles.size() == 1; }
    bool onScreen() const { return m_onScreen; }
    bool leaving() const { return m_leaving; }
    int slideMs() const { return int(kSlide.count()); }
    /// Back on screen, the next title comes a whole period later.
    void setOnScreen(bool onScreen);

    /// After the first frame: an unforced fetch.
    Q_INVOKABLE void start();
    Q_INVOKABLE void dismiss();
    /// A tap on the title: the dialog at the current title.
    Q_INVOKABLE void openNotices();

    /// The slide's curve (quadratic in and out) from its progress (0 to 1) to
    /// the share of the way travelled, and back. The strip animates only the
    /// stretch of a slide in which the title shows, on this same curve, so no
    /// frame is drawn while the title is wholly outside its clip.
    Q_INVOKABLE qreal slideEase(qreal progress) const;
    Q_INVOKABLE qreal slideProgressAt(qreal travelled) const;

Q_SIGNALS:
    void changed();
    void onScreenChanged();
    void leavingChanged();

private:
    void sync();
    void restartRotation();
    /// The slid-out title gives way to the next one.
    void advance();
    void stopLeaving();

    NoticeBannerDeps m_deps;
    reactive::Subscription m_watch;
    QStringList m_titles;
    bool m_shown = false;
    bool m_onScreen = true;
    int m_index = 0;
    bool m_leaving = false;
    std::shared_ptr<ScheduledCall> m_tick;
    std::shared_ptr<ScheduledCall> m_advance;
};

} // namespace kestivo
