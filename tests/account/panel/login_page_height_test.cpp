// The sign-in page in short windows, under every skin's sign-in layout:
// with the failure banner up, every control is in view in the default-size
// window, and in a shorter one the page scrolls to the rest.

#include "l10n/localization.h"
#include "login_page_fixture.h"
#include "support/async_test.h"
#include "support/quick_harness.h"
#include "ui/theme.h"

using namespace kestivo;
using kestivo::test::waitUntil;
using namespace std::chrono_literals;

namespace {

// The page's height in a 720 and a 600 px high window, below the window's
// 40 px header.
constexpr int kDefaultWindowPage = 720 - 40;
constexpr int kShortWindowPage = 600 - 40;

// The sign-in button is not listed because its name depends on the layout; the test takes it from
// the parameter.
const char* const kControls[] = {
    "login-email", "login-password", "login-remember", "login-forgot-link", "login-banner", "login-register-link",
};

// One run of the test. `skin` is applied as the skin id even when `bare` is set, but then the
// BareSkin override decides the layout: { "classic", true } draws the page's default layout.
struct SignInLayout {
    const char* skin;
    /// A skin without a sign-in page of its own: the page's default layout.
    bool bare = false;
    /// The item holding the sign-in button.
    const char* submit = "login-submit";
};

// GoogleTest finds this by argument lookup and prints the name instead of the struct's raw bytes.
void PrintTo(const SignInLayout& layout, std::ostream* out)
{
    *out << (layout.bare ? "default" : layout.skin);
}

class LoginPageHeight : public test::LoginPageFixture, public ::testing::WithParamInterface<SignInLayout> {
protected:
    void TearDown() override
    {
        // The skin override and the language are process-wide. Putting them back here also covers
        // a test that a failed assertion ended early.
        ZuviUi::overrideSkinForTesting(nullptr);
        Localization::instance().applyLanguageSetting(QStringLiteral("en"));
        LoginPageFixture::TearDown();
    }

    // Shows the page and brings it to its final failed state: the start fails by itself, the
    // diagnosis begins, and the offline verdict ends it with the banner up.
    void showFailed(const char* language)
    {
        Localization::instance().applyLanguageSetting(QString::fromLatin1(language));
        auto d = deps();
        d.openRegister = [this]() -> QCoro::Task<> {
            ++registers;
            co_return;
        };
        d.openForgotPassword = []() -> QCoro::Task<> { co_return; };
        auto owned = std::make_unique<LoginPageModel>(std::move(d));
        auto* model = owned.get();
        ASSERT_NO_FATAL_FAILURE(show(std::move(owned)));
        // Without this wait the next one could pass at once, before the diagnosis had even begun.
        ASSERT_TRUE(waitUntil([&] { return model->diagnosisRunning(); }, 10s));
        diagnosis->complete(NetDiagnosis { NetVerdict::offline, {} });
        ASSERT_TRUE(waitUntil([&] { return !model->diagnosisRunning(); }));
        settle(100);
        ASSERT_NE(find("login-banner"), nullptr);
    }

    void resizePage(int height)
    {
        // The root item got its size from a plain setSize call and does not follow the window, so
        // both are resized.
        window->resize(400, height);
        root->setSize(QSizeF(400, height));
        settle(100);
    }

    static QQuickItem* scrollerOf(QQuickItem* item)
    {
        // Starts with the item itself and gives null when no ancestor scrolls or the item is null.
        // The class is matched by name because Qt keeps its header private.
        while (item && !item->inherits("QQuickFlickable"))
            item = item->parentItem();
        return item;
    }

    /// Whether the item lies whole inside the part of the page its scroller
    /// shows, and inside the window.
    ::testing::AssertionResult inView(const char* name) const
    {
        QQuickItem* item = find(name);
        if (!item)
            return ::testing::AssertionFailure() << name << " not shown";
        QQuickItem* scroller = scrollerOf(item);
        if (!scroller)
            return ::testing::AssertionFailure() << name << " has no scroller";
        // Both rectangles are in scene coordinates, so the scroll position is already counted. If
        // the visible part is 0..560, an item at 500..544 passes and one at 530..574 fails, since
        // its lower edge is cut off.
        const QRectF shown = scroller->mapRectToScene(QRectF(0, 0, scroller->width(), scroller->height()))
                                 .intersected(QRectF(QPointF(0, 0), window->size()));
        const QRectF at = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        if (shown.contains(at))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << name << " spans " << at.top() << ".." << at.bottom()
                                             << ", the page shows " << shown.top() << ".." << shown.bottom();
    }

    /// Drags the page up in the margin beside the form until it moves no
    /// more.
    void scrollToEnd()
    {
        QQuickItem* scroller = scrollerOf(find("login-register-link"));
        ASSERT_NE(scroller, nullptr);
        const QRectF area = scroller->mapRectToScene(QRectF(0, 0, scroller->width(), scroller->height()));
        // An unchanged contentY after a drag means the end is reached, or that the page had
        // nothing to scroll. With an area of 0..560 the pointer goes from y 540 to y 20. Ten drags
        // are the limit, so the loop ends in any case.
        for (int i = 0; i < 10; ++i) {
            const double before = scroller->property("contentY").toDouble();
            test::quick::dragAlong(*window, QPointF(6, area.bottom() - 20), QPointF(6, area.top() + 20), 12, 400);
            if (scroller->property("contentY").toDouble() == before)
                return;
        }
    }

    // Runs on through both languages, so the test compares it with the count from just before the
    // tap.
    int registers = 0;
};

TEST_P(LoginPageHeight, EveryControlIsInViewOrScrollsIntoView)
{
    // Static because the override is cleared in TearDown, after the test body and its locals are
    // gone.
    static const test::BareSkin bare;
    skinId = QString::fromLatin1(GetParam().skin);
    if (GetParam().bare)
        ZuviUi::overrideSkinForTesting(&bare);
    // The default layout gets its own tag, so its pictures do not overwrite those of the classic
    // skin.
    const QString tag = QLatin1String(GetParam().bare ? "default" : GetParam().skin);
    for (const char* language : { "en", "zh_CN" }) {
        SCOPED_TRACE(language);
        // showPage() reads the size when it creates the window, so it is set before the page is
        // shown.
        windowSize = QSize(400, kDefaultWindowPage);
        ASSERT_NO_FATAL_FAILURE(showFailed(language));
        for (const char* control : kControls)
            EXPECT_TRUE(inView(control));
        EXPECT_TRUE(inView(GetParam().submit));
        grabBoth(QStringLiteral("login-height-%1-%2-720").arg(tag, QLatin1String(language)));

        resizePage(kShortWindowPage);
        EXPECT_TRUE(inView("login-email"));
        ASSERT_NO_FATAL_FAILURE(scrollToEnd());
        grabBoth(QStringLiteral("login-height-%1-%2-600").arg(tag, QLatin1String(language)));
        // Only the lowest controls are checked here; the upper ones may have scrolled out by now.
        for (const char* control : { GetParam().submit, "login-register-link" })
            EXPECT_TRUE(inView(control));
        const int before = registers;
        tap(find("login-register-link"));
        EXPECT_EQ(registers, before + 1);

        // Clears the page for the next language, items first as in the fixture's TearDown. The
        // completer is replaced because one that is already complete would end the next diagnosis
        // at once.
        root.reset();
        engine.reset();
        window.reset();
        shown.reset();
        diagnosis = Completer<NetDiagnosis>::create();
    }
}

// Test names must be unique within the suite. "classic" appears twice, and the bare entry is named
// "default" to keep them apart.
INSTANTIATE_TEST_SUITE_P(Skins, LoginPageHeight,
                         ::testing::Values(SignInLayout { "ios" }, SignInLayout { "plain" }, SignInLayout { "orb" },
                                           SignInLayout { "aurora" }, SignInLayout { "brand" },
                                           SignInLayout { "classic", false, "classic-login-button" },
                                           SignInLayout { "classic", true }),
                         [](const auto& info) { return std::string(info.param.bare ? "default" : info.param.skin); });

} // namespace
