/*
 * Covers notices from raw text to screen: first the functions that choose a renderer, format
 * times, build style sheets and clean markup, then the banner and dialog models, by themselves and
 * drawn in QML. In NoticeViews a NoticePanelDouble answers the store's fetch, the store's lists
 * feed a model, and model calls, taps or swipes change the store, which the tests read back. Model
 * timing runs on a manual clock while QML animations run in real time, so the drawn tests use
 * both. Tests that draw a local model drop the QML root before that model goes.
 */
#include "account/providers/notice_notifier.h"
#include "common/localized_text_source.h"
#include "common/text_keys.h"
#include "l10n/localization.h"
#include "support/async_test.h"
#include "support/manual_scheduler.h"
#include "support/qt_printers.h"
#include "support/quick_harness.h"
#include "ui/dialog_service.h"
#include "ui/theme.h"
#include "ui/toast_host.h"
#include "ui/zuvi_ui_skin.h"
#include "views/home/notice_banner_model.h"
#include "views/home/notice_content.h"
#include "views/home/notice_dialog_model.h"
#include "views/notice_panel_fixture.h"
#include "views/views_state_fixture.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QQmlProperty>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

namespace kestivo::test {
namespace {

using namespace std::chrono_literals;
using account::DomainNotice;
using account::NoticeNotifier;

// The exact spelling decides: <br /> with a blank counts as HTML but <br/> does not, and <b> or
// <i> leave the text as markdown. Upper-case <P> counts like <p>.
TEST(NoticeContent, RendererFollowsTheTagsFound)
{
    struct Case {
        const char* text;
        NoticeRenderType type;
    };
    for (const auto& c : std::initializer_list<Case> {
             { "<p>hello</p>", NoticeRenderType::html },
             { "line<br />next", NoticeRenderType::html },
             { "<a href=\"https://x.test\">x</a>", NoticeRenderType::html },
             { "<P>upper</P>", NoticeRenderType::html },
             { "<b>bold</b> and <i>it</i>", NoticeRenderType::markdown },
             { "line<br/>next", NoticeRenderType::markdown },
             { "   ", NoticeRenderType::markdown },
             { "# Title\n\n- item", NoticeRenderType::markdown },
         })
        EXPECT_EQ(detectNoticeContentType(QString::fromUtf8(c.text)), c.type) << c.text;
}

TEST(NoticeContent, TimesInEveryForm)
{
    // Epoch values print in the machine's own time zone, so the expected text is worked out from
    // the same instant instead of being written as a literal. The same number in seconds and in
    // milliseconds must give the same text.
    const QDateTime local = QDateTime::fromSecsSinceEpoch(1741338300); // 2025-03-07 09:05 UTC
    const QString expected = local.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    EXPECT_EQ(formatNoticeTime(qint64(1741338300)), expected);
    EXPECT_EQ(formatNoticeTime(qint64(1741338300000)), expected);
    EXPECT_EQ(formatNoticeTime(local), expected);
    // Text forms keep the clock time they carry, with or without the Z, so these can be literals:
    // 09:05 stays 09:05 in whatever zone the test runs.
    EXPECT_EQ(formatNoticeTime(QStringLiteral("2025-03-07T09:05:00Z")), QStringLiteral("2025-03-07 09:05"));
    EXPECT_EQ(formatNoticeTime(QStringLiteral("2025-03-07T09:05:00")), QStringLiteral("2025-03-07 09:05"));
    // Text that is no date comes back as it is; the unknown-time wording is for a missing value.
    EXPECT_EQ(formatNoticeTime(QStringLiteral("yesterday")), QStringLiteral("yesterday"));
    EXPECT_EQ(formatNoticeTime(QVariant()), localizedText(msg::unknownTime));
}

TEST(NoticeContent, StylesFollowTheScheme)
{
    // The value is ARGB: the alpha 80 is dropped and A1, B2, C3 remain, in lower case. The next
    // check shows one-digit parts padded, 1 becoming 01.
    EXPECT_EQ(NoticeHtmlStyles::colorToHex(QColor::fromRgba(0x80A1B2C3)), QStringLiteral("#a1b2c3"));
    EXPECT_EQ(NoticeHtmlStyles::colorToHex(QColor(1, 2, 3)), QStringLiteral("#010203"));
    ColorScheme light;
    light.onSurface = 0xFF111111;
    light.primary = 0xFF2255EE;
    light.outline = 0xFF777777;
    // Copied before `light` gets its secondary colour further down, so `dark` stays without one
    // and shows the fallback.
    ColorScheme dark = light;
    dark.onSurface = 0xFFEEEEEE;
    const QString css = NoticeHtmlStyles::styleSheet(light);
    EXPECT_TRUE(css.contains(QStringLiteral("h1 { font-size: 22.0px; font-weight: bold; color: #111111;")));
    EXPECT_TRUE(css.contains(QStringLiteral("h4 { font-size: 14.0px; font-weight: bold;")));
    EXPECT_TRUE(css.contains(QStringLiteral("h5 { font-size: 14.0px; font-weight: 600;")));
    EXPECT_TRUE(css.contains(QStringLiteral("a { color: #2255ee; text-decoration: underline; }")));
    EXPECT_TRUE(css.contains(QStringLiteral("hr { border: none; border-top: 1px solid #777777;")));
    // no tertiary or highest container: secondary and surface stand in
    light.secondary = 0xFF00AA00;
    // The padding in the searched text ties the colour to one rule of the sheet; the colour alone
    // could be found elsewhere.
    EXPECT_TRUE(NoticeHtmlStyles::styleSheet(light).contains(QStringLiteral("color: #00aa00; padding: 2px 4px")));
    EXPECT_TRUE(NoticeHtmlStyles::styleSheet(dark).contains(QStringLiteral("color: #eeeeee")));
    // A sheet is built from the scheme it is given, so nothing of the light one made just before
    // may turn up in it.
    EXPECT_FALSE(NoticeHtmlStyles::styleSheet(dark).contains(QStringLiteral("#111111")));
    EXPECT_TRUE(NoticeMarkdownStyles::getNoticeContentStyle(dark).contains(QStringLiteral("h5 { font-size: 14.0px; "
                                                                                          "font-weight: 600;")));
}

// %1 takes a port. The renderer test puts in 9, since it only compares strings; the dialog test
// puts in the port of its ImageHost, so that a fetch would be counted.
const char* const kHostileHtml = "<h2>升级公告</h2><script>window.hit=1</script>"
                                 "<p onclick=\"x()\">点我 <a href=\"javascript:alert(1)\">link</a></p>"
                                 "<img src=\"http://127.0.0.1:%1/html.png\" onerror=\"alert(2)\">"
                                 "<div style=\"background-image:url(http://127.0.0.1:%1/bg.png)\">bg</div>";
const char* const kHostileMarkdown
    = "## Markdown 公告\n\n"
      "<image src=\"http://127.0.0.1:%1/raw.png\" onerror=\"alert(3)\">\n\n"
      "<b onmouseover=\"alert(6)\">hover</b> <iframe src=\"http://127.0.0.1:%1/frame\"></iframe>\n\n"
      "<script>alert(4)</script>\n\n"
      "![pic](http://127.0.0.1:%1/md.png) [bad](javascript:alert(5)) "
      "[ok](https://example.com/)\n";

TEST(NoticeContent, HostileContentKeepsNoActiveMarkupAndNoImage)
{
    for (const char* source : { kHostileHtml, kHostileMarkdown }) {
        const RenderedNotice out = renderNoticeContent(QString::fromUtf8(source).arg(9), ColorScheme {});
        // The bare words `script` and `alert` also catch a script whose tags were removed but
        // whose text stayed behind as content.
        for (const char* bad : { "script", "onerror", "onclick", "javascript", "<img", "url(http", "alert" })
            EXPECT_FALSE(out.html.contains(QLatin1String(bad), Qt::CaseInsensitive)) << bad << "\n"
                                                                                     << out.html.toStdString();
        // The HTML has an <img> and a CSS background yet offers one image; the markdown has an
        // <image>, a markdown picture and a frame yet offers two. So not every address in the
        // source becomes an offer.
        EXPECT_EQ(out.images.size(), source == kHostileHtml ? 1 : 2) << out.images.join(u' ').toStdString();
        for (const QString& image : out.images)
            EXPECT_TRUE(image.startsWith(QStringLiteral("http://127.0.0.1:9/")));
    }
    // The other half of the rule: cleaning must leave an ordinary web link usable, beside the
    // javascript one that it drops.
    const RenderedNotice markdown = renderNoticeContent(QString::fromUtf8(kHostileMarkdown).arg(9), ColorScheme {});
    EXPECT_TRUE(markdown.html.contains(QStringLiteral("href=\"https://example.com/\"")));
    // only web images are ever offered
    EXPECT_TRUE(renderNoticeContent(QStringLiteral("<p>x</p><img src=\"file:///etc/x.png\"><img src=\"/rel.png\">"),
                                    ColorScheme {})
                    .images.isEmpty());
    // Empty content is no special case and goes the way of text without known tags.
    EXPECT_EQ(renderNoticeContent(QString(), ColorScheme {}).type, NoticeRenderType::markdown);
}

/// A loopback image host that counts its requests.
class ImageHost {
public:
    // The PNG is encoded once, here, and every answered request gets the same bytes whatever path
    // it names. Tests need the count, not the picture.
    ImageHost()
    {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        QBuffer buffer(&m_png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            // Connections that arrive together are taken in one go, so none is left without its
            // handlers.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // A chunk without the blank line that ends a request head is passed over, so a
                    // head arriving in pieces is not counted once for each piece.
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    ++requests;
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\nContent-Length: "
                                  + QByteArray::number(m_png.size()) + "\r\n\r\n" + m_png);
                    // Qt closes the socket only after the pending bytes are written, so the
                    // picture is not cut short.
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // Port 0 lets the system choose a free one, which port() then reports.
        m_server.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return m_server.serverPort(); }
    int requests = 0;

private:
    QTcpServer m_server;
    QByteArray m_png;
};

class NoticeViews : public ViewsStateFixture {
protected:
    // Every call gives a new store over the same `noticePrefs`, so a second store shows which
    // marks the first one really kept.
    std::shared_ptr<NoticeNotifier> makeStore() { return panel.store(noticePrefs, clock); }

    static boardsdk::NoticeModel notice(qint64 id, QString title, QString content)
    {
        boardsdk::NoticeModel m;
        m.id = id;
        m.title = std::move(title);
        m.content = std::move(content);
        m.show = true;
        // The same fixed instant as in the time tests, so the date in a picture does not change
        // from run to run.
        m.createdAt = 1741338300;
        m.updatedAt = 1741338300;
        return m;
    }

    void TearDown() override
    {
        ViewsStateFixture::TearDown();
        // The language is set on a process-wide instance, and useSkin() makes it Chinese; left so,
        // it would leak into the tests that follow.
        Localization::instance().applyLanguageSetting(QStringLiteral("en"));
    }

    /// The shipped skin, in Chinese.
    void useSkin(bool dark)
    {
        Localization::instance().applyLanguageSetting(QStringLiteral("zh_CN"));
        ZuviUi::overrideIdForTesting(QStringLiteral("ios"));
        Theme::instance()->setDark(dark);
        Theme::instance()->refresh();
    }

    /// The strip over `banner`, in the shipped skin; its sliding title.
    QQuickItem* showBanner(NoticeBannerModel& banner)
    {
        // The QML names bannerModel, so the model has to be exposed before the page is loaded.
        expose(QStringLiteral("bannerModel"), &banner);
        useSkin(false);
        if (!load("Rectangle { NoticeBanner { width: parent.width; model: bannerModel } }", QSize(390, 72)))
            return nullptr;
        return find("notice-banner-text");
    }

    /// A visible item of that name whose centre is inside the window.
    QQuickItem* onScreen(const char* name) const
    {
        // The pager keeps neighbouring pages alive, so one object name can stand for several
        // items. The walk goes through the whole tree and takes the one whose centre lies in the
        // window: in a window 420 wide, a button centred at x = 630 belongs to the next page.
        std::vector<QQuickItem*> todo { root.get() };
        while (!todo.empty()) {
            QQuickItem* item = todo.back();
            todo.pop_back();
            if (item->objectName() == QLatin1String(name) && item->isVisible()) {
                const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
                if (QRectF(QPointF(0, 0), QSizeF(window->size())).contains(centre))
                    return item;
            }
            // Hidden items are walked into as well. In Qt isVisible() also takes the parents into
            // account, so their children are turned down by the check above.
            for (QQuickItem* child : item->childItems())
                todo.push_back(child);
        }
        return nullptr;
    }

    /// A store that has fetched these notices from the panel.
    std::shared_ptr<NoticeNotifier> storeWith(QList<boardsdk::NoticeModel> notices)
    {
        // Replaces what the panel answers for later fetches too. The fetch is awaited, so the
        // lists are filled when the store is returned.
        panel.answer = std::move(notices);
        auto store = makeStore();
        await(store->fetchNotices());
        return store;
    }

    /// Draws `dialog` under the shipped skin, by default over a dimmed page,
    /// once its opening has settled.
    bool showDialog(NoticeDialogModel& dialog, bool dark = false,
                    const QByteArray& page = "Rectangle { color: '#61000000'\n"
                                             "  NoticeDetailDialog { anchors.fill: parent; model: dialogModel } }")
    {
        expose(QStringLiteral("dialogModel"), &dialog);
        useSkin(dark);
        if (!load(page, QSize(420, 760)))
            return false;
        // Real time, as the opening is a QML animation; `clock` has no hold on it.
        settle(350);
        return true;
    }

    NoticePanelDouble panel;
    ManualScheduler clock;
    // `dir` comes from the base class, so it exists before this initialiser runs.
    std::shared_ptr<KeyValueStore> noticePrefs = KeyValueStore::open(dir.filePath(QStringLiteral("notice.json")));
};

TEST_F(NoticeViews, BannerHidesWhileLoadingRotatesSeveralAndClosesASingleOne)
{
    auto store = makeStore();
    QList<DomainNotice> opened;
    int openedAt = -1;
    NoticeBannerDeps deps;
    deps.store = store;
    deps.scheduler = &clock;
    deps.openDialog = [&](QList<DomainNotice> notices, int index) -> QCoro::Task<> {
        opened = notices;
        openedAt = index;
        co_return;
    };
    NoticeBannerModel banner(deps);
    // The asterisks are markdown in a title: the strip shows "公告 1" without them.
    for (int i = 1; i <= 5; ++i)
        panel.answer.append(notice(i, QStringLiteral("**公告** %1").arg(i), QStringLiteral("x")));
    // Held, the first fetch stays open long enough to see that the strip is hidden meanwhile.
    panel.hold = true;
    banner.start();
    EXPECT_FALSE(banner.shown());
    panel.gate->complete(true);
    ASSERT_TRUE(waitUntil([&] { return banner.shown(); }));
    EXPECT_EQ(banner.title(), QStringLiteral("公告 1"));
    EXPECT_FALSE(banner.canClose());
    // One step is the 4 s wait and then the slide. Two steps lead from the first title to the
    // third, so the dialog is opened at index 2.
    clock.advance(4s + NoticeBannerModel::kSlide);
    clock.advance(4s + NoticeBannerModel::kSlide);
    EXPECT_EQ(banner.title(), QStringLiteral("公告 3"));
    banner.openNotices();
    EXPECT_EQ(openedAt, 2);
    EXPECT_EQ(opened.size(), 5);

    // a new fetch hides the strip until it ends
    panel.hold = true;
    // The old gate is already complete and would let the next request straight through; a new one
    // is needed to hold it.
    panel.gate = Completer<bool>::create();
    panel.answer = { notice(9, QStringLiteral("只有一条"), QStringLiteral("x")) };
    // Kept without awaiting: the fetch is now standing at the gate, and awaiting it here would
    // never end.
    auto refetch = store->fetchNotices(true);
    EXPECT_FALSE(banner.shown());
    panel.gate->complete(true);
    await(std::move(refetch));
    EXPECT_TRUE(banner.shown());
    EXPECT_TRUE(banner.canClose());
    const QString single = banner.title();
    // Two whole periods, in which a single notice must not move.
    clock.advance(8s);
    EXPECT_EQ(banner.title(), single);
    banner.dismiss();
    EXPECT_FALSE(banner.shown());
    // Read through a second store over the same prefs, so the dismissal has left the first store's
    // memory.
    EXPECT_EQ(makeStore()->state().bannerDismissedIds, QList<qint64>({ 9 }));
}

TEST_F(NoticeViews, BannerRotationWaitsWhileOffScreenAndResumesAWholePeriodLater)
{
    NoticeBannerDeps deps;
    deps.store = storeWith({ notice(1, QStringLiteral("一"), QStringLiteral("x")),
                             notice(2, QStringLiteral("二"), QStringLiteral("x")),
                             notice(3, QStringLiteral("三"), QStringLiteral("x")) });
    deps.scheduler = &clock;
    NoticeBannerModel banner(deps);
    // The store was filled before the model was made, so the banner shows without start().
    ASSERT_TRUE(banner.shown());
    int changes = 0;
    QObject::connect(&banner, &NoticeBannerModel::changed, [&] { ++changes; });

    clock.advance(3s);
    banner.setOnScreen(false);
    // Fifteen periods' worth of time, none of which may count or be made up for later.
    clock.advance(60s);
    EXPECT_EQ(banner.index(), 0);
    EXPECT_EQ(changes, 0);

    banner.setOnScreen(true);
    // The 3 s from before the pause are forgotten: with these the total on screen is 6 s, yet the
    // title stays. The 1 s that follows completes a fresh period of 4 s.
    clock.advance(3s);
    EXPECT_EQ(banner.index(), 0);
    clock.advance(1s + NoticeBannerModel::kSlide);
    EXPECT_EQ(banner.index(), 1);
    // Set again to the same value, the running period is kept.
    banner.setOnScreen(true);
    clock.advance(4s + NoticeBannerModel::kSlide);
    EXPECT_EQ(banner.index(), 2);
}

TEST_F(NoticeViews, BannerTitleLeavesBeforeTheNextComesAndIsNeverLeftOut)
{
    NoticeBannerDeps deps;
    auto store = storeWith({ notice(1, QStringLiteral("一"), QStringLiteral("x")),
                             notice(2, QStringLiteral("二"), QStringLiteral("x")),
                             notice(3, QStringLiteral("三"), QStringLiteral("x")) });
    deps.store = store;
    deps.scheduler = &clock;
    NoticeBannerModel banner(deps);
    ASSERT_TRUE(banner.shown());
    const auto slide = NoticeBannerModel::kSlide;

    // the tick starts the slide-out; the next title comes when it ends
    clock.advance(4s);
    EXPECT_TRUE(banner.leaving());
    EXPECT_EQ(banner.title(), QStringLiteral("一"));
    // One millisecond short of the end, so the check pins the change to the moment the slide ends
    // and not merely to some time before.
    clock.advance(slide - 1ms);
    EXPECT_TRUE(banner.leaving());
    clock.advance(1ms);
    EXPECT_FALSE(banner.leaving());
    EXPECT_EQ(banner.title(), QStringLiteral("二"));
    // the next slide-out comes 4 s after this slide-in began
    clock.advance(4s - 1ms);
    EXPECT_FALSE(banner.leaving());
    clock.advance(1ms);
    EXPECT_TRUE(banner.leaving());

    // hidden while the title is out: the next one is in place at once
    banner.setOnScreen(false);
    EXPECT_FALSE(banner.leaving());
    EXPECT_EQ(banner.title(), QStringLiteral("三"));
    clock.advance(60s);
    EXPECT_EQ(banner.title(), QStringLiteral("三"));
    // It is not only the title that stands still: no timer is left waiting, so a hidden banner
    // causes no wake-ups.
    EXPECT_EQ(clock.pending(), 0u);

    // new notices while the title is out: the index stays and its title
    // comes back in
    banner.setOnScreen(true);
    // Starts a slide-out from 三, the last of three, just before the list grows.
    clock.advance(4s);
    ASSERT_TRUE(banner.leaving());
    panel.answer
        = { notice(1, QStringLiteral("一"), QStringLiteral("x")), notice(2, QStringLiteral("二"), QStringLiteral("x")),
            notice(3, QStringLiteral("三"), QStringLiteral("x")),
            notice(4, QStringLiteral("四"), QStringLiteral("x")) };
    await(store->fetchNotices(true));
    EXPECT_FALSE(banner.leaving());
    EXPECT_EQ(banner.title(), QStringLiteral("三"));
    clock.advance(4s - 1ms);
    EXPECT_FALSE(banner.leaving());
    EXPECT_EQ(banner.title(), QStringLiteral("三"));
    // The index stayed at 2 through the fetch, so the next title is the new fourth one. With the
    // old list of three it would have gone round to the first.
    clock.advance(1ms + slide);
    EXPECT_EQ(banner.title(), QStringLiteral("四"));
}

TEST_F(NoticeViews, TheSameTitleAgainSlidesBackIn)
{
    // Both titles read the same, so the text in the strip does not change between them. A slide
    // that waited for a change of text would never bring the title back.
    NoticeBannerDeps deps;
    deps.store = storeWith({ notice(1, QStringLiteral("维护"), QStringLiteral("x")),
                             notice(2, QStringLiteral("维护"), QStringLiteral("y")) });
    deps.scheduler = &clock;
    NoticeBannerModel banner(deps);
    // Declared after `banner` and so run before it is destroyed: the QML root goes while its model
    // still exists, also when an ASSERT leaves the test early. The later tests with a local model
    // do the same.
    const auto bannerFirst = qScopeGuard([this] { root.reset(); });
    QQuickItem* title = showBanner(banner);
    ASSERT_NE(title, nullptr);
    // Polls in real time, because `clock` moves the model while the title itself is moved by a QML
    // animation.
    const auto reaches = [title](qreal y) { return waitUntil([title, y] { return qAbs(title->y() - y) < 0.01; }); };
    // The slide stops where the title's letters leave the clip (above where
    // its line's box does) and starts again from there: no frame is drawn
    // that shows no part of them.
    const qreal hidden = title->height() * title->property("hiddenTravel").toReal();
    // The stop lies between half the title's height and the point where the line's box has left.
    // With a height of 40 and a content height of 20 that would be more than 20 and less than 30.
    ASSERT_LT(hidden, (title->height() + title->property("contentHeight").toReal()) / 2);
    ASSERT_GT(hidden, title->height() / 2);
    ASSERT_TRUE(reaches(0));
    clock.advance(4s);
    EXPECT_TRUE(reaches(hidden));
    auto* slideOut = title->findChild<QObject*>(QStringLiteral("notice-banner-slide-out"));
    ASSERT_NE(slideOut, nullptr);
    EXPECT_TRUE(waitUntil([slideOut] { return !slideOut->property("running").toBool(); }));
    // The slide-out covers only part of the full way, so it must be done before the model changes
    // the title; otherwise the title would change while still moving.
    EXPECT_LT(slideOut->property("duration").toInt(), NoticeBannerModel::kSlide.count());
    EXPECT_NEAR(title->y(), hidden, 0.01);
    clock.advance(NoticeBannerModel::kSlide);
    EXPECT_EQ(banner.index(), 1);
    // The way back may start from the stop or nearer, but not from farther out, where nothing of
    // the letters would be seen.
    EXPECT_LE(title->y(), hidden + 0.01);
    EXPECT_TRUE(reaches(0));
}

TEST_F(NoticeViews, TheBannerSlideCurveAndItsInverseMeetAtEveryStretch)
{
    NoticeBannerDeps deps;
    deps.store = storeWith({});
    deps.scheduler = &clock;
    NoticeBannerModel banner(deps);
    // The values fit 2t² up to the middle and its mirror image after it: 2 × 0.25² = 0.125 and 1 −
    // 2 × 0.25² = 0.875. Each row is read both ways, which checks the inverse with the same
    // numbers.
    const struct {
        qreal progress;
        qreal travelled;
    } cases[] = { { 0, 0 }, { 0.25, 0.125 }, { 0.5, 0.5 }, { 0.75, 0.875 }, { 1, 1 } };
    for (const auto& c : cases) {
        EXPECT_NEAR(banner.slideEase(c.progress), c.travelled, 1e-9) << c.progress;
        EXPECT_NEAR(banner.slideProgressAt(c.travelled), c.progress, 1e-9) << c.travelled;
    }
    // Outside 0 to 1 both functions hold at the nearer end instead of running on.
    EXPECT_EQ(banner.slideEase(-1), 0);
    EXPECT_EQ(banner.slideProgressAt(2), 1);

    // The strip writes the curve out for its frames: it is the same one,
    // both ways.
    deps.store = storeWith({ notice(1, QStringLiteral("维护"), QStringLiteral("x")) });
    NoticeBannerModel shown(deps);
    const auto bannerFirst = qScopeGuard([this] { root.reset(); });
    QQuickItem* title = showBanner(shown);
    ASSERT_NE(title, nullptr);
    // The opening slide has to be over first, since the loop below sets the phase by hand.
    ASSERT_TRUE(waitUntil([title] { return qAbs(title->y()) < 0.01; }));
    for (const bool outward : { false, true }) {
        title->setProperty("outward", outward);
        for (const qreal phase : { -0.5, 0.0, 0.1, 0.25, 0.5, 0.6, 0.9, 1.0, 1.5 }) {
            title->setProperty("phase", phase);
            // Travel is the distance from rest, so inwards it is what remains of the way: at phase
            // 0.25 it is 0.125 going out and 0.875 coming in. The phases −0.5 and 1.5 check that
            // the strip holds at the ends as well.
            const qreal eased = shown.slideEase(phase);
            EXPECT_NEAR(title->property("travel").toReal(), outward ? eased : 1 - eased, 1e-9)
                << phase << (outward ? " out" : " in");
        }
    }
}

TEST_F(NoticeViews, FooterChoicesApplyWhenAppliedAndOnlyToThePageShown)
{
    auto store = makeStore();
    QList<DomainNotice> notices;
    // Gives the ids 11, 12 and 13, so an id cannot be mistaken for a page index.
    for (int i = 1; i <= 3; ++i)
        notices.append(account::mapNotice(notice(10 + i, QStringLiteral("t"), QStringLiteral("c"))));
    NoticeDialogOptions options;
    // Past the end on purpose: the dialog falls back to the last page, index 2, and previous()
    // then reports page 1.
    options.initialIndex = 99;
    options.showSuppressTodayFooter = true;
    QList<int> pages;
    options.onPageChanged = [&](int page) { pages.append(page); };
    {
        // The inner scope destroys this model with both boxes ticked and confirm() not called.
        NoticeDialogModel dialog(store, notices, options);
        EXPECT_EQ(dialog.currentIndex(), 2);
        dialog.previous();
        EXPECT_EQ(pages, QList<int>({ 1 }));
        dialog.setDontShowAgain(true);
        dialog.setSuppressToday(true);
        // gone without a dialog closing: nothing applies
    }
    EXPECT_EQ(store->state().popupDismissedIds, QList<qint64>());
    EXPECT_FALSE(store->state().suppressedAutoPopupDate.has_value());

    options.initialIndex = 1;
    NoticeDialogModel dialog(store, notices, options);
    dialog.setDontShowAgain(true);
    dialog.setSuppressToday(true);
    dialog.confirm();
    // Index 1 holds notice 12. The choice covers that page alone, although the dialog lists three.
    EXPECT_EQ(store->state().popupDismissedIds, QList<qint64>({ 12 }));
    // makeStore() passes no date function, so the store takes its day from its default and the
    // test compares with the real one.
    const QString today = account::noticeDayString(QDate::currentDate());
    EXPECT_EQ(store->state().suppressedAutoPopupDate, today);
    // Both choices reach the file (and no write is still under way when the
    // test ends).
    EXPECT_TRUE(waitUntil([&] {
        QFile file(dir.filePath(QStringLiteral("notice.json")));
        // On an early poll the file may not be there yet; the empty array then simply means
        // another try.
        const QByteArray kept = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        return kept.contains(today.toUtf8()) && kept.contains("\"12\"");
    }));
}

TEST_F(NoticeViews, HostileNoticeRunsNothingFetchesNothingUntilAskedAndItsLinkOpensNothing)
{
    ImageHost host;
    const QString port = QString::number(host.port());
    // One notice for each renderer, so both kinds of content are drawn by the dialog.
    auto store = storeWith({ notice(1, QStringLiteral("HTML"), QString::fromUtf8(kHostileHtml).arg(port)),
                             notice(2, QStringLiteral("Markdown"), QString::fromUtf8(kHostileMarkdown).arg(port)) });
    QList<QUrl> opened;
    NoticeDialogOptions options;
    // Takes the place of opening a browser and keeps what it was asked to open; true reports
    // success.
    options.opener = [&](const QUrl& url) {
        opened.append(url);
        return true;
    };
    NoticeDialogModel dialog(store, store->state().visibleForBanner(), options);
    const auto viewFirst = qScopeGuard([this] { root.reset(); });
    ASSERT_TRUE(showDialog(dialog));
    EXPECT_EQ(host.requests, 0);
    grab(QStringLiteral("notice_dialog_hostile_html"));
    dialog.next();
    // Long enough for the page turn to end and for a fetch started by the second page to reach the
    // host.
    settle(500);
    EXPECT_EQ(host.requests, 0);
    grab(QStringLiteral("notice_dialog_hostile_markdown"));

    ToastHost::instance()->attach();
    dialog.openLink(QStringLiteral("javascript:alert(1)"));
    ASSERT_TRUE(waitUntil([] { return ToastHost::instance()->showing(); }));
    EXPECT_EQ(ToastHost::instance()->text(), localizedText(msg::openLinkFailed));
    // The link was turned down before the opener was asked, so the toast is not the result of a
    // failed opening.
    EXPECT_TRUE(opened.isEmpty());
    dialog.openLink(QStringLiteral("https://example.com/"));
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));

    // Both notices offer images, so the button may exist on both pages; onScreen() takes the one
    // on the page being shown.
    QQuickItem* showImages = onScreen("notice-show-images");
    ASSERT_NE(showImages, nullptr);
#ifdef __SANITIZE_ADDRESS__
    // Qt's software scene graph keeps the textures of pictures drawn in a
    // window that closes; that leak is Qt's, not the notice's.
    __lsan_disable();
    // Enabling must pair with the disable above on every way out, including a failed check, or
    // leaks in later tests would go unreported.
    struct Reenable {
        ~Reenable() { __lsan_enable(); }
    } reenable;
#endif
    tap(showImages);
    EXPECT_TRUE(dialog.imagesShown());
    // The markdown page offers two images, so two requests show that the one tap fetched them
    // both.
    EXPECT_TRUE(waitUntil([&] { return host.requests >= 2; }, 10s));
    settle(200);
    grab(QStringLiteral("notice_dialog_images_shown"));
    ToastHost::instance()->detach();
    root.reset();
    // One more frame lets the scene graph free the pictures' textures, which
    // it would not do for a window closed straight away.
    settle(100);
    window->grabWindow();
    settle(50);
}

TEST_F(NoticeViews, GrabsInLightAndDark)
{
    // Between them the notices bring a heading, lists, links, code, quotes and a table into the
    // pictures, one written in HTML and the other in markdown.
    auto store = storeWith({
        notice(1, QStringLiteral("**系统维护通知**:本周六凌晨两点至四点进行服务器升级,期间可能短暂断线"),
               QStringLiteral("<h3>维护时间</h3><p>周六 02:00 – 04:00(北京时间)。</p>"
                              "<ul><li>节点将轮流重启</li><li>订阅地址不变</li></ul>"
                              "<p>详情见 <a href=\"https://example.com/status\">状态页</a>,"
                              "或 <code>ping status</code>。</p><blockquote>感谢理解。</blockquote>")),
        notice(2, QStringLiteral("新年优惠"),
               QStringLiteral("## 新年优惠\n\n全部套餐 **八折**,截止 *1 月 31 日*。\n\n"
                              "| 套餐 | 原价 | 折后 |\n|---|---|---|\n| 月付 | 20 | 16 |\n| 年付 | 200 | 160 |\n\n"
                              "> 名额有限\n\n```\n优惠码 NY2026\n```\n")),
    });
    for (bool dark : { false, true }) {
        const QString suffix = dark ? QStringLiteral("_dark") : QStringLiteral("_light");
        // The banner is built and loaded after this, so that it is drawn with the colours of this
        // round.
        useSkin(dark);
        NoticeBannerDeps deps;
        deps.store = store;
        deps.scheduler = &clock;
        NoticeBannerModel banner(deps);
        const auto bannerFirst = qScopeGuard([this] { root.reset(); });
        expose(QStringLiteral("bannerModel"), &banner);
        ASSERT_TRUE(load("Rectangle { color: Theme.shellBackground\n"
                         "  NoticeBanner { x: 16; y: 16; width: parent.width - 32; model: bannerModel } }",
                         QSize(390, 72)));
        settle(400);
        grab(QStringLiteral("notice_banner") + suffix);
        // Removes the banner's page before the dialog takes its place. The guards then find
        // nothing left to do; they matter when an ASSERT leaves the round early.
        root.reset();

        NoticeDialogOptions options;
        options.showSuppressTodayFooter = true;
        NoticeDialogModel dialog(store, store->state().visibleForPopup(), options);
        const auto viewFirst = qScopeGuard([this] { root.reset(); });
        ASSERT_TRUE(showDialog(dialog, dark));
        settle(50);
        grab(QStringLiteral("notice_dialog_html") + suffix);
        dialog.next();
        settle(500);
        grab(QStringLiteral("notice_dialog_markdown") + suffix);
        root.reset();
        settle(50);
    }
}

// Turning the pages keeps the card's height (a long notice scrolls inside
// it), and its button is a primary button like every other: the same fill
// and the same light ink, in light and dark.
TEST_F(NoticeViews, PagesKeepTheCardHeightAndTheButtonIsAPrimaryButton)
{
    QString longText;
    for (int i = 1; i <= 40; ++i)
        longText += QStringLiteral("<p>第 %1 段:节点将轮流重启,订阅地址不变。</p>").arg(i);
    // The long notice stands between two short ones, so a card that followed its content would
    // both grow and shrink on the way.
    auto store
        = storeWith({ notice(31, QStringLiteral("短"), QStringLiteral("a")), notice(32, QStringLiteral("长"), longText),
                      notice(33, QStringLiteral("中"), QStringLiteral("b\n\nc\n\nd")) });
    for (const bool dark : { false, true }) {
        SCOPED_TRACE(dark ? "dark" : "light");
        NoticeDialogOptions options;
        options.showSuppressTodayFooter = true;
        NoticeDialogModel dialog(store, store->state().visibleForPopup(), options);
        const auto viewFirst = qScopeGuard([this] { root.reset(); });
        // The plain Button is never seen. It is loaded beside the dialog so that its colours can
        // be read in the same theme, and the test needs no fill colour of its own.
        ASSERT_TRUE(showDialog(dialog, dark,
                               "Rectangle { color: '#61000000'\n"
                               "  NoticeDetailDialog { anchors.fill: parent; model: dialogModel }\n"
                               "  Button { objectName: 'reference-primary'; visible: false; text: 'x' } }"));
        QQuickItem* card = find("notice-dialog");
        ASSERT_NE(card, nullptr);
        const qreal height = card->height();
        // Starts at 1 because the height was taken on the first page; three notices make two
        // turns.
        for (int page = 1; page < dialog.count(); ++page) {
            dialog.next();
            settle(500);
            EXPECT_EQ(card->height(), height) << "page " << page + 1;
        }
        // A card of constant height could still be too tall: the forty paragraphs have to scroll
        // inside it, not push it past the window.
        EXPECT_LE(card->height(), window->height());

        QQuickItem* confirm = find("notice-confirm");
        QQuickItem* reference = find("reference-primary");
        ASSERT_TRUE(confirm && reference);
        EXPECT_EQ(confirm->property("inkColor").value<QColor>(), QColor(Qt::white));
        EXPECT_EQ(confirm->property("inkColor").value<QColor>(), reference->property("inkColor").value<QColor>());
        EXPECT_EQ(confirm->property("fillColor").value<QColor>(), reference->property("fillColor").value<QColor>());
    }
}

TEST_F(NoticeViews, FooterRowsToggleOnATapAndTheButtonAppliesThem)
{
    auto store = storeWith({ notice(21, QStringLiteral("一"), QStringLiteral("a")),
                             notice(22, QStringLiteral("二"), QStringLiteral("b")) });
    NoticeDialogOptions options;
    options.showSuppressTodayFooter = true;
    NoticeDialogModel dialog(store, store->state().visibleForPopup(), options);
    const auto viewFirst = qScopeGuard([this] { root.reset(); });
    ASSERT_TRUE(showDialog(dialog));
    // One tap leaves the first row ticked; the two taps on the other row tick it and clear it
    // again.
    tap(find("notice-dont-show-again"));
    tap(find("notice-suppress-today"));
    tap(find("notice-suppress-today"));
    EXPECT_TRUE(dialog.dontShowAgain());
    EXPECT_FALSE(dialog.suppressToday());
    tap(find("notice-next"));
    EXPECT_EQ(dialog.currentIndex(), 1);
    tap(find("notice-confirm"));
    ASSERT_TRUE(waitUntil([&] { return !store->state().popupDismissedIds.isEmpty(); }));
    // The row was ticked on notice 21, but the button applies it to the page then shown, so 22 is
    // what is kept.
    EXPECT_EQ(store->state().popupDismissedIds, QList<qint64>({ 22 }));
    EXPECT_FALSE(store->state().suppressedAutoPopupDate.has_value());
}

// As the start-up pop-up opens, in the dialog layer over the home: its
// footer rows tick where they are tapped and leave it open, and neither they
// nor its close button reach the home's controls beneath.
TEST_F(NoticeViews, OverTheHomeTheFooterRowsTickAndNoTapReachesTheHome)
{
    auto store = storeWith({ notice(61, QStringLiteral("一"), QStringLiteral("a")),
                             notice(62, QStringLiteral("二"), QStringLiteral("b")) });
    useSkin(false);
    // The home's rows and its connect hint take taps with tap handlers.
    ASSERT_TRUE(load("OverlayHost {\n"
                     "  Rectangle { id: home; objectName: 'home'; anchors.fill: parent; property int reached: 0\n"
                     "    TapHandler { onTapped: home.reached++ } } }",
                     QSize(420, 760)));
    // Looks the item up on every call and reads the count from QML, where each tap that gets
    // through adds one.
    const auto reached = [this] { return find("home")->property("reached").toInt(); };
    NoticeDialogOptions options;
    options.showSuppressTodayFooter = true;
    // The task ends when the dialog closes, so it is kept and awaited after the closing tap.
    // Awaiting it here would block the test.
    auto shown = showNoticeDialog(store, store->state().visibleForPopup(), options);
    settle(400);
    auto* dialogs = DialogService::instance();
    ASSERT_TRUE(dialogs->open());
    // showNoticeDialog makes the model itself, so the test reaches it through the dialog service.
    auto* dialog = qobject_cast<NoticeDialogModel*>(dialogs->model());
    ASSERT_NE(dialog, nullptr);

    tap(find("notice-suppress-today"));
    tap(find("notice-dont-show-again"));
    tap(find("notice-dont-show-again"));
    // An ASSERT, because `dialog` is read next and a closed pop-up may have taken its model with
    // it.
    ASSERT_TRUE(dialogs->open()) << "a tap on a footer row closed the pop-up";
    EXPECT_TRUE(dialog->suppressToday());
    EXPECT_FALSE(dialog->dontShowAgain());
    tap(find("notice-confirm"));
    await(std::move(shown));
    EXPECT_EQ(store->state().suppressedAutoPopupDate, account::noticeDayString(QDate::currentDate()));
    EXPECT_EQ(store->state().popupDismissedIds, QList<qint64>());

    // The mark for today holds back the automatic pop-up; a dialog asked for directly opens all
    // the same.
    auto again = showNoticeDialog(store, store->state().visibleForPopup(), options);
    settle(400);
    ASSERT_TRUE(dialogs->open());
    tap(find("notice-dialog-close"));
    await(std::move(again));
    // The home was loaded once, so this count covers the taps of both openings.
    EXPECT_EQ(reached(), 0) << "a tap on the pop-up reached the home beneath";
}

// A tick the user sees is kept however the pop-up goes: its close button and
// Esc apply the footer's choices as its button does.
TEST_F(NoticeViews, TheFootersTicksApplyHoweverThePopupCloses)
{
    useSkin(false);
    ASSERT_TRUE(load("OverlayHost { Rectangle { anchors.fill: parent } }", QSize(420, 760)));
    const std::vector<std::pair<const char*, std::function<void()>>> closings {
        { "close button", [this] { tap(find("notice-dialog-close")); } },
        { "Esc", [this] { pressKey(Qt::Key_Escape); } },
    };
    for (const auto& [way, close] : closings) {
        SCOPED_TRACE(way);
        auto store = storeWith({ notice(71, QStringLiteral("一"), QStringLiteral("a")) });
        // The store is new, but its marks come from prefs shared by both rounds. This makes sure
        // that what is found at the end was set in this round.
        ASSERT_FALSE(store->state().suppressedAutoPopupDate.has_value());
        NoticeDialogOptions options;
        options.showSuppressTodayFooter = true;
        auto shown = showNoticeDialog(store, store->state().visibleForPopup(), options);
        settle(400);
        ASSERT_TRUE(DialogService::instance()->open());
        tap(find("notice-suppress-today"));
        tap(find("notice-dont-show-again"));
        close();
        await(std::move(shown));
        EXPECT_FALSE(DialogService::instance()->open());
        EXPECT_EQ(store->state().suppressedAutoPopupDate, account::noticeDayString(QDate::currentDate()));
        EXPECT_EQ(store->state().popupDismissedIds, QList<qint64>({ 71 }));
        // The next way starts from no choices at all.
        settle(400);
        // Without this the Esc round would begin with notice 71 already dismissed and the day
        // already silenced, and it would prove nothing.
        await(store->clearNoticeUserStateOnLogout());
    }
}

TEST_F(NoticeViews, ASwipeTurnsThePageAndTheCounterDotsAndCallbackFollow)
{
    auto store = storeWith({ notice(31, QStringLiteral("第一条"), QStringLiteral("<p>一</p>")),
                             notice(32, QStringLiteral("第二条"), QStringLiteral("二")),
                             notice(33, QStringLiteral("第三条"), QStringLiteral("三")) });
    QList<int> pageChanges;
    NoticeDialogOptions options;
    options.onPageChanged = [&pageChanges](int index) { pageChanges.append(index); };
    NoticeDialogModel dialog(store, store->state().visibleForPopup(), options);
    const auto viewFirst = qScopeGuard([this] { root.reset(); });
    ASSERT_TRUE(showDialog(dialog));
    auto* pager = find("notice-pager");
    ASSERT_NE(pager, nullptr);
    // Drags use window coordinates. They run between points 30 px inside the pager's edges at mid
    // height, so press and release both land on the pager.
    const QRectF area = pager->mapRectToScene(pager->boundingRect());
    const QPointF right(area.right() - 30, area.center().y());
    const QPointF left(area.left() + 30, area.center().y());
    const auto counter = [this] { return find("notice-dialog-counter")->childItems().at(0)->property("text"); };
    // The pages in the scene: at rest only the one shown, not the one the
    // list keeps ready beside it.
    const auto shownPages = [pager] {
        QStringList titles;
        // The list's content item may hold other children than pages; those without a `page`
        // property are left out.
        for (QQuickItem* page : pager->property("contentItem").value<QQuickItem*>()->childItems()) {
            if (page->isVisible() && page->property("page").isValid())
                titles << page->property("page").toMap().value(QStringLiteral("title")).toString();
        }
        return titles;
    };
    EXPECT_EQ(shownPages(), QStringList { QStringLiteral("第一条") });

    quick::dragAlong(*window, right, left, 12, 600);
    EXPECT_EQ(dialog.currentIndex(), 1);
    EXPECT_EQ(shownPages(), QStringList { QStringLiteral("第二条") });
    EXPECT_EQ(counter().toString(), QStringLiteral("2 / 3"));
    EXPECT_TRUE(find("notice-previous")->isEnabled());
    quick::dragAlong(*window, right, left, 12, 600);
    EXPECT_EQ(dialog.currentIndex(), 2);
    EXPECT_FALSE(find("notice-next")->isEnabled());
    // Past the last page the pager bounces back.
    quick::dragAlong(*window, right, left, 12, 600);
    EXPECT_EQ(dialog.currentIndex(), 2);
    quick::dragAlong(*window, left, right, 12, 600);
    EXPECT_EQ(dialog.currentIndex(), 1);
    // Four drags but three entries: the one past the last page bounced and reported nothing.
    EXPECT_EQ(pageChanges, QList<int>({ 1, 2, 1 }));

    // The buttons and a swipe move the same pager; on the way both pages
    // are drawn.
    tap(find("notice-next"));
    // Stops part-way through the turn, when the old and the new page are both in view; the next
    // wait lets it finish.
    settle(120);
    EXPECT_EQ(shownPages().size(), 2);
    settle(400);
    EXPECT_EQ(dialog.currentIndex(), 2);
    EXPECT_EQ(shownPages(), QStringList { QStringLiteral("第三条") });
    quick::dragAlong(*window, left, right, 12, 600);
    EXPECT_EQ(dialog.currentIndex(), 1);
    EXPECT_EQ(pageChanges, QList<int>({ 1, 2, 1, 2, 1 }));
}

TEST_F(NoticeViews, ClosingConfirmingOrLosingTheDialogTakesTheKeyboardFocusAway)
{
    auto store = storeWith({ notice(41, QStringLiteral("一"), QStringLiteral("a")) });
    NoticeDialogOptions options;
    options.showSuppressTodayFooter = true;
    NoticeDialogModel dialog(store, store->state().visibleForPopup(), options);
    const auto viewFirst = qScopeGuard([this] { root.reset(); });
    // A text field of the page under the dialog holds the keyboard.
    ASSERT_TRUE(showDialog(dialog, false,
                           "Item {\n"
                           "  TextInput { objectName: 'field'; width: 100; height: 20; focus: true }\n"
                           "  Loader { objectName: 'holder'; anchors.fill: parent\n"
                           "    sourceComponent: NoticeDetailDialog { model: dialogModel } } }"));
    // The field belongs to the page, not to the dialog, so it stays alive when the holder drops
    // the dialog below.
    auto* field = find("field");
    ASSERT_NE(field, nullptr);
    const auto typing = [field] { return field->hasActiveFocus(); };
    ASSERT_TRUE(typing());

    // The model is the test's own and no dialog service takes the dialog away, so it is still
    // there for the second tap further down.
    tap(find("notice-dialog-close"));
    EXPECT_FALSE(typing()) << "the header's close button";

    field->forceActiveFocus();
    ASSERT_TRUE(typing());
    tap(find("notice-confirm"));
    EXPECT_FALSE(typing()) << "the footer's button";

    // However it goes, a moment after the dialog has gone the focus goes too.
    field->forceActiveFocus();
    ASSERT_TRUE(typing());
    // Destroys the dialog without any of its buttons, while the model and the field stay.
    find("holder")->setProperty("active", false);
    // The focus leaves a little after the dialog does, so the result is polled for and not read at
    // once.
    settle(10);
    EXPECT_TRUE(waitUntil([&] { return !typing(); }));
}

} // namespace
} // namespace kestivo::test
