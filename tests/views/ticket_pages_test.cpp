// The ticket pages' view models with their panel calls, picker and clock set
// by the test, and the pages, the sheet and the bars grabbed.

#include "common/async/completer.h"
#include "l10n/localization.h"
#include "support/async_test.h"
#include "support/loopback_http_fixture.h"
#include "support/qt_printers.h"
#include "support/quick_harness.h"
#include "ui/theme.h"
#include "ui/zuvi_ui_skin.h"
#include "usercentre/imgbb_service.h"
#include "views/usercentre/create_ticket_sheet_model.h"
#include "views/usercentre/ticket_detail_page_model.h"
#include "views/usercentre/ticket_page_model.h"
#include "views/views_state_fixture.h"

#include <QBuffer>
#include <QImage>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

using boardsdk::TicketDetailModel;
using boardsdk::TicketMessageModel;
using boardsdk::TicketModel;

// Drives the ticket list, the new-ticket sheet and the conversation through fakes. A test sets the
// panel's values and answers in the fixture, builds a model from the fixture's deps and runs its
// coroutines. It then checks what the fakes recorded, or loads the QML over the model and looks at
// the items and pixels. A page must go before the model it shows, so root is reset first wherever
// the model is a local. Message and update times are counted back from this fixed local noon, so a
// label such as "13:00" for 23 hours earlier does not depend on the machine's time zone.
const DateTime kNow = DateTime::fromQDateTime(QDateTime(QDate(2024, 5, 10), QTime(12, 0), Qt::LocalTime));

// The 64-bit parameter keeps the product in range: 40 days are 3,456,000 seconds, or
// 3,456,000,000,000 microseconds, far beyond 32 bits.
DateTime ago(qint64 seconds)
{
    return DateTime::fromMicrosecondsSinceEpoch(kNow.microsecondsSinceEpoch() - seconds * 1000 * 1000);
}

// Stands in for one panel read. A test pushes loading, value or error states into the node, and
// models built from deps() see them. The invalidate callback captures this, so the fake has to
// stay in place, neither moved nor destroyed, while a model uses it.
template <typename T> struct FakeValue {
    std::shared_ptr<reactive::Source<AsyncValue<T>>> node = reactive::Source<AsyncValue<T>>::make();
    // Counts the requests to read again. Nothing is reread by itself: the node keeps its state
    // until the test sets another one.
    int invalidations = 0;

    void loading() { node->set(AsyncValue<T> {}); }
    void value(const T& value) { node->set(AsyncValue<T> { false, value, nullptr }); }
    // The error state carries no value, even right after value(). A page that still shows its old
    // list after this has kept that list by other means than this state.
    void fail(const char* text)
    {
        node->set(AsyncValue<T> { false, std::nullopt, std::make_exception_ptr(std::runtime_error(text)) });
    }
    // The future gives a default T, not what the node holds, so a test's data has to go through
    // value().
    PanelValueDeps<T> deps()
    {
        return PanelValueDeps<T> {
            .node = node,
            .future = []() -> QCoro::Task<T> { co_return T {}; },
            .invalidate = [this] { ++invalidations; },
            // Finds nothing wrong: the page keeps the read's own reason.
            .diagnose = []() -> QCoro::Task<NetDiagnosis> { co_return NetDiagnosis {}; },
        };
    }
};

// secondsAgo is the age of the last update; creation is put an hour earlier, so a label made from
// the wrong one of the two times shows. With 5 * 60 the list must say "5 min ago", not something
// over an hour.
TicketModel ticket(qint64 id, const char* subject, qint64 status, qint64 reply, qint64 level, qint64 secondsAgo)
{
    TicketModel t;
    t.id = id;
    t.subject = QString::fromUtf8(subject);
    t.status = status;
    t.replyStatus = reply;
    t.level = level;
    t.createdAt = ago(secondsAgo + 3600);
    t.updatedAt = ago(secondsAgo);
    return t;
}

// One ticket for each status label: 42 is open with reply status 1 ("Replied"), 41 open with 0
// ("Awaiting reply"), and 40 has status 1, which reads "Closed" although its reply status is 1
// too. The first subject is long enough to overflow a card's line, and the second mixes scripts.
QList<TicketModel> sampleTickets()
{
    return { ticket(42,
                    "Slow nodes in the evening, every day after eight, on every line we tried so far, and on "
                    "both networks at home and at work",
                    0, 1, 2, 5 * 60),
             ticket(41, "无法连接 Tokyo 01", 0, 0, 1, 3 * 3600), ticket(40, "Invoice", 1, 1, 0, 40 * 86400) };
}

// Only the side, the text and the time are set; the other fields keep their defaults.
TicketMessageModel message(bool isMe, const QString& text, qint64 secondsAgo)
{
    TicketMessageModel m;
    m.isMe = isMe;
    m.message = text;
    m.createdAt = ago(secondsAgo);
    return m;
}

// A conversation of three messages that ends with the user's own, so a model reading it waits for
// the staff; answered() adds the reply that lifts this. The picture's address goes into a markdown
// image line of the staff's message, the only image line here.
TicketDetailModel detail(qint64 status, const QString& picture)
{
    TicketDetailModel d;
    d.id = 42;
    d.subject = QStringLiteral("Slow nodes in the evening");
    d.status = status;
    d.replyStatus = 1;
    // A fixed date rather than one counted from kNow, so the page's creation label is
    // "2024-03-07".
    d.createdAt = DateTime::fromQDateTime(QDateTime(QDate(2024, 3, 7), QTime(9, 5), Qt::LocalTime));
    // Oldest first, 25 hours, 23 hours and 10 minutes before kNow. The first two fall on either
    // side of 24 hours, where the time label changes its form.
    d.messages
        = { message(true, QStringLiteral("Tokyo 01 is slow after 20:00."), 25 * 3600),
            message(false, QStringLiteral("We moved you to a less busy line.\n![image](") + picture + u')', 23 * 3600),
            message(true, QStringLiteral("Thanks, see https://speed.test/run/1"), 600) };
    return d;
}

// Holds the fakes and the switches that steer them. The deps functions hand out callbacks that
// capture this and read the switches when called, so a test can change an answer between two calls
// on the same model. Calls are recorded in events, uploads and toasts. GoogleTest builds a new
// fixture for each test, so switches never leak from one test to the next, but a loop within a
// test has to clear the records itself.
class TicketPages : public ViewsStateFixture {
protected:
    // The page goes first, while the base fixture is still up. Language and theme belong to
    // process-wide singletons that outlive the fixture, so they are put back to English and light
    // for the tests that follow.
    void TearDown() override
    {
        root.reset();
        ViewsStateFixture::TearDown();
        Localization::instance().applyLanguageSetting(QStringLiteral("en"));
        Theme::instance()->setDark(false);
    }
    // Sets the whole look before a page is loaded. The refresh comes last, when language, skin and
    // darkness are all in place.
    void look(bool dark, const QString& language)
    {
        Localization::instance().applyLanguageSetting(language);
        ZuviUi::overrideIdForTesting(QStringLiteral("ios"));
        Theme::instance()->setDark(dark);
        Theme::instance()->refresh();
    }
    // Shared by the sheet and the conversation. Its toasts go to toasts alone, so a failed upload
    // leaves no entry in events.
    ImageAttachDeps imageDeps()
    {
        return ImageAttachDeps {
            .apiKey = [this] { return apiKey; },
            .pick = [this]() -> QCoro::Task<std::optional<QString>> { co_return std::optional<QString>(picked); },
            .upload = [this](QString key, QString path) -> QCoro::Task<QString> {
                // Recorded before the outcome is known, so uploads counts failed attempts as well.
                uploads << key + u' ' + path;
                // With a gate set, the upload hangs until the test completes it, and the gate's
                // address is the answer; uploadError is not looked at. Nothing captured is used
                // after the await: a coroutine lambda's captures live in the closure, which may
                // have gone with its model by then.
                if (uploadGate) {
                    const QString url = co_await uploadGate->future();
                    co_return url;
                }
                if (!uploadError.isEmpty())
                    throw usercentre::ImageUploadError(uploadError);
                // Numbered by the uploads so far: the first after a clear gives 1.png, the next
                // 2.png. Tests rely on this to tell which image was removed.
                co_return QStringLiteral("https://i.test/%1.png").arg(uploads.size());
            },
            .toast = [this](QString text, ToastKind kind) { toasts << std::make_pair(text, kind); },
        };
    }
    // The create call, both callbacks and the toasts all write to events, so a test can check
    // their order and not just that they happened.
    CreateTicketDeps sheetDeps()
    {
        return CreateTicketDeps {
            .ensureReady = []() -> QCoro::Task<> { co_return; },
            .create = [this](QString subject, QString text, int level) -> QCoro::Task<bool> {
                // Subject and text are put in by one arg call, so a "%1" typed in the subject
                // would not be taken as a place for the text.
                events << QStringLiteral("create %1 %2: %3").arg(level).arg(subject, text);
                // As with the upload gate, the answer comes from the test, and createThrows and
                // createAnswer are passed over.
                if (createGate) {
                    const bool answer = co_await createGate->future();
                    co_return answer;
                }
                if (createThrows)
                    throw std::runtime_error("Connection refused");
                co_return createAnswer;
            },
            .onCreated = [this] { events << QStringLiteral("created"); },
            .close = [this] { events << QStringLiteral("closed"); },
            .toast =
                [this](QString text, ToastKind kind) {
                    // Recorded twice: in events for the order among the other calls, in toasts for
                    // tests that look at messages only.
                    events << QStringLiteral("toast ") + text;
                    toasts << std::make_pair(text, kind);
                },
            .images = imageDeps(),
        };
    }
    // Reads the conversation fake and the fixed clock. Unlike the sheet's, these toasts stay out
    // of events, so an empty events list means that neither reply nor close was called.
    TicketDetailDeps detailDeps()
    {
        return TicketDetailDeps {
            .ticketId = 42,
            .ticket = conversation.deps(),
            .ensureReady = []() -> QCoro::Task<> { co_return; },
            .reply = [this](qint64 id, QString text) -> QCoro::Task<bool> {
                // Logged before the throw or the answer, so a failed attempt still leaves its
                // entry.
                events << QStringLiteral("reply %1: %2").arg(id).arg(text);
                if (replyThrows)
                    throw std::runtime_error("Connection refused");
                co_return replyAnswer;
            },
            .close = [this](qint64 id) -> QCoro::Task<bool> {
                events << QStringLiteral("close %1").arg(id);
                if (closeThrows)
                    throw std::runtime_error("Connection refused");
                co_return true;
            },
            .confirmClose
            = [this]() -> QCoro::Task<std::optional<bool>> { co_return std::optional<bool>(confirmation); },
            .toast = [this](QString text, ToastKind kind) { toasts << std::make_pair(text, kind); },
            // Links are the page's: the conversation's tests tap none.
            .openLink = [](QString) {},
            .images = imageDeps(),
            .now = [] { return kNow; },
        };
    }
    // Opening a ticket or the sheet is only recorded here; no second page is built.
    TicketPageDeps listDeps()
    {
        return TicketPageDeps {
            .tickets = tickets.deps(),
            .openTicket = [this](qint64 id) -> QCoro::Task<> {
                // Stays suspended until the test completes detailLeft, which plays the user
                // leaving the conversation. The list's reread has to wait for that moment.
                events << QStringLiteral("open %1").arg(id);
                co_await detailLeft->future();
            },
            .openNewTicket =
                [this](std::function<void()> onCreated) {
                    events << QStringLiteral("sheet");
                    // Kept so that the test can report a created ticket itself, at the time it
                    // chooses.
                    created = std::move(onCreated);
                },
            .now = [] { return kNow; },
        };
    }
    // Drops the kinds, which the tests here do not compare.
    QStringList toastTexts() const
    {
        QStringList texts;
        for (const auto& [text, kind] : toasts)
            texts << text;
        return texts;
    }

    FakeValue<QList<TicketModel>> tickets;
    FakeValue<TicketDetailModel> conversation;
    QString apiKey = QStringLiteral("host-key");
    // What the picker returns; nullopt means the user cancelled.
    std::optional<QString> picked = QStringLiteral("/tmp/shot.png");
    // Empty lets an ungated upload succeed; other text is thrown as an ImageUploadError.
    QString uploadError;
    // Null makes uploads finish at once. A gate that was completed answers at once as well, so a
    // test that needs a pending upload makes a new one.
    std::shared_ptr<Completer<QString>> uploadGate;
    QStringList uploads;
    bool createAnswer = true;
    bool createThrows = false;
    std::shared_ptr<Completer<bool>> createGate;
    bool replyAnswer = true;
    bool replyThrows = false;
    bool closeThrows = false;
    std::optional<bool> confirmation = true;
    // Made up front, unlike the other gates, because the list's openTicket awaits it without
    // checking for null.
    std::shared_ptr<Completer<bool>> detailLeft = Completer<bool>::create();
    // Empty until the page asks for the new-ticket sheet.
    std::function<void()> created;
    QStringList events;
    QList<std::pair<QString, ToastKind>> toasts;
};

// Runs each case on a new sheet and compares the recorded calls in order. Blank input stops before
// create; a successful create is followed by created, closed and the toast; a refusal or an error
// gives one toast and leaves the sheet open.
TEST_F(TicketPages, SubmitChecksTheInputAndCarriesTheImagesAsLines)
{
    Localization::instance().applyLanguageSetting(QStringLiteral("en"));
    struct Case {
        const char* name;
        const char* title;
        const char* content;
        int images; // uploaded; the first is removed again when 3
        bool answer;
        bool throws;
        // Expected prefixes, not whole texts: the toast for a thrown error goes on after
        // "Submission failed: ".
        QStringList events;
    };
    const QString line1 = QStringLiteral("![image](https://i.test/1.png)");
    const QString line2 = QStringLiteral("![image](https://i.test/2.png)");
    const QString line3 = QStringLiteral("![image](https://i.test/3.png)");
    // Title and text arrive trimmed, and the image lines follow the text, one per line. " Broken
    // \n" with images 2 and 3 becomes "Broken", line2 and line3; an image without text gives its
    // line alone, with no newline before it.
    const Case cases[] = {
        { "blank title", "   ", "Text", 0, true, false, { "toast Title and content can't be empty" } },
        { "nothing to say", "Title", "  ", 0, true, false, { "toast Title and content can't be empty" } },
        { "image alone",
          " Title ",
          "",
          1,
          true,
          false,
          { "create 2 Title: " + line1, "created", "closed", "toast Ticket submitted" } },
        { "text and images, one removed",
          "Title",
          " Broken \n",
          3,
          true,
          false,
          { "create 2 Title: Broken\n" + line2 + u'\n' + line3, "created", "closed", "toast Ticket submitted" } },
        { "refused",
          "Title",
          "Text",
          0,
          false,
          false,
          { "create 2 Title: Text", "toast Submission failed, please try again later" } },
        { "failed", "Title", "Text", 0, true, true, { "create 2 Title: Text", "toast Submission failed: " } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        // Also starts the image numbers again, so each case's first upload is 1.png as in line1.
        uploads.clear();
        createAnswer = c.answer;
        createThrows = c.throws;
        CreateTicketSheetModel sheet(sheetDeps());
        EXPECT_EQ(sheet.priority(), 1);
        sheet.setPriority(2);
        // Out of range and ignored: the expected calls all say "create 2", from the line before.
        sheet.setPriority(5);
        sheet.setTitle(QString::fromUtf8(c.title));
        sheet.setContent(QString::fromUtf8(c.content));
        for (int i = 0; i < c.images; ++i)
            await(sheet.attach()->run());
        // Removing index 0 of three leaves 2.png and 3.png, so the test sees both that the right
        // one goes and that the order holds.
        if (c.images == 3)
            sheet.removeImage(0);
        await(sheet.submit());
        // Has to stop the test on a mismatch, since the loop below indexes c.events by the size of
        // events.
        ASSERT_EQ(events.size(), c.events.size()) << events.join(u'|').toStdString();
        for (qsizetype i = 0; i < events.size(); ++i)
            EXPECT_TRUE(events[i].startsWith(c.events[i])) << events[i].toStdString();
        // The busy flag is down again after a success, a refusal, an error and input that never
        // got as far as a request.
        EXPECT_FALSE(sheet.submitting());
        // Every refusal keeps what was typed.
        EXPECT_EQ(sheet.title(), QString::fromUtf8(c.title));
    }
}

// Destroys the sheet while a request hangs on its gate, then lets the request finish. The
// coroutine has to notice that its model is gone and end without callbacks or toasts.
TEST_F(TicketPages, ASheetClosedDuringARequestHearsNothingOfIt)
{
    auto sheet = std::make_unique<CreateTicketSheetModel>(sheetDeps());
    sheet->setTitle(QStringLiteral("Title"));
    sheet->setContent(QStringLiteral("Text"));
    createGate = Completer<bool>::create();
    // Runs as far as the gate before it returns, which is why submitting() is already true on the
    // next line. The task is kept so that it can be awaited after the sheet is gone.
    auto submit = sheet->submit();
    EXPECT_TRUE(sheet->submitting());
    sheet.reset();
    createGate->complete(true);
    await(std::move(submit));
    // The call made before the closing is all there is: a success that comes late must not report
    // created, close anything or show a toast.
    EXPECT_EQ(events, QStringList({ "create 1 Title: Text" }));

    // The same for a hanging upload. The completed createGate plays no part, as this sheet never
    // submits.
    sheet = std::make_unique<CreateTicketSheetModel>(sheetDeps());
    uploadGate = Completer<QString>::create();
    auto upload = sheet->attach()->run();
    EXPECT_TRUE(sheet->attach()->uploading());
    sheet.reset();
    uploadGate->complete(QStringLiteral("https://i.test/late.png"));
    await(std::move(upload));
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(TicketPages, TheSheetFadingOutAfterItsModelWentSaysNothing)
{
    // The sheet service drops the model as the sheet starts to fade.
    auto sheet = std::make_unique<CreateTicketSheetModel>(sheetDeps());
    // The QML gets a bare pointer that the test deletes below while the item is still on screen.
    expose(QStringLiteral("sheetModel"), sheet.get());
    ASSERT_TRUE(load("Rectangle { color: Theme.surface; CreateTicketSheet { width: parent.width; "
                     "model: sheetModel } }",
                     QSize(390, 520)));
    settle(100);
    // The bindings run again with no model behind them. One that reads a property without checking
    // for null would log a TypeError, which the warnings check catches.
    sheet.reset();
    settle(100);
    EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();
}

// Each failure gives exactly one toast and adds no image; a cancelled picker gives none. The
// host's reason is shown after "Image upload failed: " as it came, even when it is that same
// phrase again.
TEST_F(TicketPages, ImageAttachRefusalsAndFailures)
{
    Localization::instance().applyLanguageSetting(QStringLiteral("en"));
    struct Case {
        const char* name;
        const char* key;
        bool cancelled;
        const char* error;
        const char* toast; // null: none
    };
    const Case cases[] = {
        { "no key", "", false, "", "Image upload is not configured, please contact the admin" },
        { "cancelled", "host-key", true, "", nullptr },
        { "host 400", "host-key", false, "Upload failed (HTTP 400)", "Image upload failed: Upload failed (HTTP 400)" },
        { "too large", "host-key", false, "Image must be 5 MB or smaller",
          "Image upload failed: Image must be 5 MB or smaller" },
        { "refused bare", "host-key", false, "Image upload failed", "Image upload failed: Image upload failed" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        toasts.clear();
        uploads.clear();
        apiKey = QString::fromLatin1(c.key);
        picked = c.cancelled ? std::nullopt : std::optional<QString>(QStringLiteral("/tmp/shot.png"));
        uploadError = QString::fromUtf8(c.error);
        CreateTicketSheetModel sheet(sheetDeps());
        // Without a key the control counts as unavailable, yet run() still answers with a toast
        // instead of doing nothing.
        EXPECT_EQ(sheet.attach()->available(), !apiKey.isEmpty());
        await(sheet.attach()->run());
        EXPECT_EQ(toastTexts(), c.toast ? QStringList({ QString::fromUtf8(c.toast) }) : QStringList());
        EXPECT_TRUE(sheet.imageUrls().isEmpty());
        EXPECT_FALSE(sheet.attach()->uploading());
        // A missing key and a cancelled picker both stop before the host is called; the host's
        // refusals come after one call.
        EXPECT_EQ(uploads.size(), (c.cancelled || apiKey.isEmpty()) ? 0 : 1);
    }
}

// The image line is added to the reply as it stands when the upload ends, not as it stood at the
// start.
TEST_F(TicketPages, AnUploadedImageJoinsTheReplyTextAsItIsThen)
{
    conversation.value(detail(0, QStringLiteral("https://i.test/staff.png")));
    TicketDetailPageModel page(detailDeps());
    await(page.attach()->run());
    // An empty reply gets the line alone, without a newline in front.
    EXPECT_EQ(page.replyText(), QStringLiteral("![image](https://i.test/1.png)"));

    page.setReplyText(QStringLiteral("See\n"));
    uploadGate = Completer<QString>::create();
    auto upload = page.attach()->run();
    // Typed while the picture was on its way: kept, the line after it.
    page.setReplyText(QStringLiteral("See\nmore"));
    // The text in between does not end in a newline, so one is put before the image line. Working
    // from the earlier "See\n" would have lost "more".
    uploadGate->complete(QStringLiteral("https://i.test/2.png"));
    await(std::move(upload));
    EXPECT_EQ(page.replyText(), QStringLiteral("See\nmore\n![image](https://i.test/2.png)"));
}

/// The sample conversation with the staff's answer last.
TicketDetailModel answered(qint64 status)
{
    // The added message is 300 seconds old, newer than the user's last at 600, so the staff have
    // the last word by time as well as by position.
    TicketDetailModel d = detail(status, QStringLiteral("https://i.test/staff.png"));
    d.messages << message(false, QStringLiteral("Is it better now?"), 300);
    return d;
}

// Takes one model through a blank, a refused, a failed and a successful reply, and then through
// closing. Switches are flipped between the calls, so each step starts from the state the last one
// left.
TEST_F(TicketPages, RepliesAndClosing)
{
    Localization::instance().applyLanguageSetting(QStringLiteral("en"));
    conversation.value(answered(0));
    TicketDetailPageModel page(detailDeps());
    EXPECT_FALSE(page.waitingForStaff());
    EXPECT_EQ(page.face(), QStringLiteral("ticket"));
    EXPECT_FALSE(page.closed());

    // Nothing is left after trimming, so reply is not called.
    page.setReplyText(QStringLiteral(" \n\t "));
    await(page.sendSteps());
    EXPECT_TRUE(events.isEmpty());

    page.setReplyText(QStringLiteral("  It is fine now \n"));
    replyAnswer = false;
    await(page.sendSteps());
    EXPECT_EQ(toastTexts(), QStringList({ "Reply failed, please try again later" }));
    // Kept exactly as typed, outer spaces included: trimming applies to what is sent, not to the
    // field.
    EXPECT_EQ(page.replyText(), QStringLiteral("  It is fine now \n"));
    replyAnswer = true;
    replyThrows = true;
    await(page.sendSteps());
    EXPECT_TRUE(toastTexts().last().startsWith(QStringLiteral("Reply failed: ")));
    EXPECT_EQ(page.replyText(), QStringLiteral("  It is fine now \n"));
    // Neither failure changed anything on the panel, so neither asks for a new read.
    EXPECT_EQ(conversation.invalidations, 0);
    replyThrows = false;
    // Success sends the trimmed text, empties the field and asks for one new read.
    await(page.sendSteps());
    EXPECT_EQ(events.last(), QStringLiteral("reply 42: It is fine now"));
    EXPECT_TRUE(page.replyText().isEmpty());
    EXPECT_EQ(conversation.invalidations, 1);
    EXPECT_FALSE(page.sending());

    toasts.clear();
    events.clear();
    // A declined confirmation ends it before the panel is called.
    confirmation = false;
    await(page.closeSteps());
    EXPECT_TRUE(events.isEmpty());
    confirmation = true;
    closeThrows = true;
    await(page.closeSteps());
    EXPECT_TRUE(toastTexts().last().startsWith(QStringLiteral("Operation failed: ")));
    EXPECT_FALSE(page.closed());
    closeThrows = false;
    await(page.closeSteps());
    // The fake still holds status 0, as invalidate only counts. So the model has to remember the
    // successful close itself rather than wait for the new read.
    EXPECT_TRUE(page.closed());
    EXPECT_EQ(toastTexts().last(), QStringLiteral("Ticket closed"));
    // One from the sent reply and one from the successful close; the close that threw added none.
    EXPECT_EQ(conversation.invalidations, 2);

    // Closed on the panel: closed on opening.
    conversation.value(detail(1, QStringLiteral("https://i.test/staff.png")));
    TicketDetailPageModel closed(detailDeps());
    EXPECT_TRUE(closed.closed());
    EXPECT_EQ(closed.status(), QStringLiteral("Closed"));
}

// Checks the rule in the model first, then in the bar in three languages, and then its lifting
// when an answer arrives at the same model.
TEST_F(TicketPages, AReplyWaitsUntilTheStaffHaveAnswered)
{
    // The conversation ends with the user's own message: the panel would
    // refuse another, so the bar says so and nothing is sent.
    conversation.value(detail(0, QStringLiteral("https://i.test/staff.png")));
    TicketDetailPageModel model(detailDeps());
    EXPECT_TRUE(model.waitingForStaff());
    model.setReplyText(QStringLiteral("Any news?"));
    await(model.sendSteps());
    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(toasts.isEmpty());
    EXPECT_EQ(model.replyText(), QStringLiteral("Any news?")) << "what was typed stays for later";

    for (const char* language : { "en", "zh_CN", "ru" }) {
        Localization::instance().applyLanguageSetting(QString::fromLatin1(language));
        // Declared after the model, so it runs earlier on leaving the scope, also when an ASSERT
        // returns. The page must not outlive the model it is bound to.
        const auto viewFirst = qScopeGuard([this] { root.reset(); });
        expose(QStringLiteral("pageModel"), &model);
        ASSERT_TRUE(load("TicketDetailPage { model: pageModel }", QSize(390, 700)));
        settle(100);
        // Guards the lookups below, which use the items without checking for null.
        ASSERT_TRUE(find("ticket-reply-hint") && find("ticket-send") && find("ticket-reply"));
        EXPECT_TRUE(find("ticket-reply-hint")->isVisible()) << language;
        EXPECT_EQ(find("ticket-reply-hint")->property("text").toString(),
                  Localization::instance().t("ticketAwaitingReply"))
            << language;
        EXPECT_FALSE(find("ticket-send")->isEnabled()) << language;
        EXPECT_FALSE(find("ticket-reply")->isVisible()) << language;
        // Tapped in spite of being disabled, to show that the tap does not reach reply.
        tap(find("ticket-send"));
        settle(50);
        EXPECT_TRUE(events.isEmpty()) << language;
        if (QString::fromLatin1(language) == QLatin1String("ru"))
            grab(QStringLiteral("tickets_waiting_for_staff"));
    }
    Localization::instance().applyLanguageSetting(QStringLiteral("en"));

    // The staff's answer arrives: the bar opens and the kept text goes.
    conversation.value(answered(0));
    EXPECT_FALSE(model.waitingForStaff());
    await(model.sendSteps());
    EXPECT_EQ(events, QStringList({ "reply 42: Any news?" }));
    {
        const auto viewFirst = qScopeGuard([this] { root.reset(); });
        expose(QStringLiteral("pageModel"), &model);
        ASSERT_TRUE(load("TicketDetailPage { model: pageModel }", QSize(390, 700)));
        settle(100);
        EXPECT_TRUE(find("ticket-send")->isEnabled());
        EXPECT_TRUE(find("ticket-reply")->isVisible());
        EXPECT_EQ(find("ticket-reply-hint")->property("text").toString(), QStringLiteral("Type your reply..."));
    }
    // A ticket without messages has nothing to wait for.
    TicketDetailModel empty = answered(0);
    empty.messages.clear();
    conversation.value(empty);
    EXPECT_FALSE(model.waitingForStaff());
}

// Checks the rows handed to QML. A message with an image line gets html and a list of images; one
// without has empty html, so its own text is shown as it is.
TEST_F(TicketPages, MessagesShowTheirSideTimeAndOnlyImageLinesAsMarkdown)
{
    Localization::instance().applyLanguageSetting(QStringLiteral("en"));
    TicketDetailModel d = detail(0, QStringLiteral("https://i.test/staff.png"));
    // One image line followed by a script tag, an image tag with a handler and a javascript link,
    // to see what of them gets into the html.
    d.messages << message(
        false,
        QStringLiteral("![x](https://i.test/y.png)<script>alert(1)</script><img src=x onerror=alert(2)>"
                       "[open](javascript:alert(3))"),
        60);
    conversation.value(d);
    TicketDetailPageModel page(detailDeps());
    EXPECT_EQ(page.subject(), QStringLiteral("Slow nodes in the evening"));
    EXPECT_EQ(page.number(), QStringLiteral("#42"));
    EXPECT_EQ(page.created(), QStringLiteral("2024-03-07"));
    // Open with reply status 1, the same label the list gives such a ticket.
    EXPECT_EQ(page.status(), QStringLiteral("Replied"));
    const QVariantList rows = page.messages();
    ASSERT_EQ(rows.size(), 4);
    const QVariantMap own = rows[0].toMap();
    EXPECT_TRUE(own.value("own").toBool());
    EXPECT_TRUE(own.value("html").toString().isEmpty());
    // 25 hours old, so the date comes with the time. The staff's message below is 23 hours old and
    // shows "13:00" alone, though it too was written on 9 May: the 24 hours decide, not the
    // calendar day.
    EXPECT_EQ(own.value("time"), QStringLiteral("5/9 11:00"));

    const QVariantMap staff = rows[1].toMap();
    EXPECT_FALSE(staff.value("own").toBool());
    // The picture moves to the images list and leaves the html, so showing the text cannot load
    // it.
    EXPECT_EQ(staff.value("images").toStringList(), QStringList({ "https://i.test/staff.png" }));
    EXPECT_TRUE(staff.value("html").toString().contains(QStringLiteral("less busy line")));
    EXPECT_FALSE(staff.value("html").toString().contains(QStringLiteral("<img")));
    EXPECT_EQ(staff.value("time"), QStringLiteral("13:00"));

    // An address without an image line stays plain, untappable text.
    EXPECT_TRUE(rows[2].toMap().value("html").toString().isEmpty());

    const QString hostile = rows[3].toMap().value("html").toString();
    // Looks for the bare word, so a tag that was merely escaped would fail too: its name would
    // still be in the string.
    EXPECT_FALSE(hostile.contains(QStringLiteral("script"))) << hostile.toStdString();
    EXPECT_FALSE(hostile.contains(QStringLiteral("javascript"))) << hostile.toStdString();
    EXPECT_FALSE(hostile.contains(QStringLiteral("onerror"))) << hostile.toStdString();
    EXPECT_EQ(rows[3].toMap().value("images").toStringList(), QStringList({ "https://i.test/y.png" }));
}

// Counts real requests on a local server. Before the tap there must be none; after it, only the
// picture from the image line, never the address inside the plain message's img tag.
TEST_F(TicketPages, PicturesAreFetchedOnlyAfterShowImagesAndMarkupIsNeverGuessed)
{
    // Declared before the server, whose handler refers to it, so it is destroyed after the server.
    QByteArray png;
    {
        QImage image(QSize(4, 4), QImage::Format_RGB32);
        image.fill(Qt::red);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    // Gives the same picture for whichever path is asked, so an unwanted fetch would succeed and
    // be seen in the list of requests.
    test::LoopbackHttpServer host([&](const test::SeenRequest&) { return test::CannedReply { 200, png }; });
    ASSERT_TRUE(host.start());
    TicketDetailModel d = detail(0, host.url(QStringLiteral("127.0.0.1"), QStringLiteral("/staff.png")).toString());
    // A plain message that looks like markup stays the text it is.
    d.messages << message(false,
                          QStringLiteral("<img src=\"")
                              + host.url(QStringLiteral("127.0.0.1"), QStringLiteral("/raw.png")).toString()
                              + QStringLiteral("\"> <b>bold</b>"),
                          60);
    conversation.value(d);
    TicketDetailPageModel model(detailDeps());
    const auto viewFirst = qScopeGuard([this] { root.reset(); });
    expose(QStringLiteral("pageModel"), &model);
    ASSERT_TRUE(load("TicketDetailPage { model: pageModel }", QSize(390, 700)));
    // Leaves time for an early fetch to arrive; without it the empty list would prove little.
    settle(500);
    EXPECT_TRUE(host.requests().isEmpty());
    EXPECT_EQ(find("ticket-bubble-picture"), nullptr);
    // Asked for in the bubble that has a picture, only there.
    const QString askName = QStringLiteral("ticket-show-images");
    // Counts visible buttons only. Of the four messages one has an image line, and the one with a
    // raw img tag must not offer the button.
    ASSERT_EQ(quick::countItems(window->contentItem(), askName, quick::Visibility::visibleOnly), 1);
    QQuickItem* ask = quick::findItem(window->contentItem(), askName, quick::Visibility::visibleOnly);

    QMetaObject::invokeMethod(ask, "clicked");
    EXPECT_TRUE(model.imagesShown());
    ASSERT_TRUE(waitUntil([&] { return !host.requests().isEmpty(); }));
    EXPECT_FALSE(ask->isVisible());
    // Any request for /raw.png here would mean that the plain message had been read as markup.
    for (const test::SeenRequest& request : host.requests())
        EXPECT_EQ(request.target, QByteArray("/staff.png"));
}

// Samples the grabbed pixels of one bubble for each picture size and side. The middle and the
// points near both sides must be red, the outermost corners not.
TEST_F(TicketPages, ABubblesPictureFillsItsFrameWithRoundCornersLikeTheBubble)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A one-pixel-wide picture cropped at its own size is cut to less than a
    // pixel: it used to leave the frame empty with no error shown.
    for (const QSize size : { QSize(320, 200), QSize(1, 1), QSize(1, 40) }) {
        const QString picture = dir.filePath(QStringLiteral("red-%1x%2.png").arg(size.width()).arg(size.height()));
        QImage image(size, QImage::Format_RGB32);
        // One flat colour, so scaling and cropping cannot change what a point inside should look
        // like.
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(picture));
        for (bool own : { false, true }) {
            SCOPED_TRACE(QStringLiteral("%1 %2x%3")
                             .arg(own ? "own" : "staff")
                             .arg(size.width())
                             .arg(size.height())
                             .toStdString());
            // The outer parentheses make this a JavaScript object rather than a block when QML
            // evaluates it. The address is encoded, so the path cannot end the quoted string
            // early.
            const QByteArray message = "({ own: " + QByteArray(own ? "true" : "false")
                + ", text: 'Look', html: 'Look', time: '12:00', images: ['" + QUrl::fromLocalFile(picture).toEncoded()
                + "'] })";
            ASSERT_TRUE(load("Rectangle { color: Theme.bgTop; TicketBubble { width: 390; imagesShown: true; message: "
                                 + message + " } }",
                             QSize(390, 300)));
            settle(500);
            QQuickItem* frame = find("ticket-bubble-picture");
            // Has to stop the test here, as the sampling below works from the frame.
            ASSERT_NE(frame, nullptr);
            const QImage shot = window->grabWindow();
            // Turns a point in the frame into a pixel of the grab. Scene coordinates serve as
            // pixel positions, which holds at a device pixel ratio of 1.
            const auto at
                = [&](qreal x, qreal y) { return shot.pixelColor(frame->mapToScene(QPointF(x, y)).toPoint()); };
            const qreal w = frame->width();
            const qreal h = frame->height();
            // Eight pixels from each side at half height, clear of the rounded corners: a picture
            // that keeps its narrow shape would miss these points.
            for (const QPointF& inside : { QPointF(w / 2, h / 2), QPointF(8, h / 2), QPointF(w - 8, h / 2) })
                EXPECT_EQ(at(inside.x(), inside.y()), QColor(Qt::red)) << inside.x() << "," << inside.y();
            // One pixel in from each corner, where a square picture would still show red.
            for (const QPointF& corner : { QPointF(1, 1), QPointF(w - 1, 1), QPointF(1, h - 1), QPointF(w - 1, h - 1) })
                EXPECT_NE(at(corner.x(), corner.y()), QColor(Qt::red)) << corner.x() << "," << corner.y();
            root.reset();
            // A frame without the picture, so the window does not go with
            // its texture still drawn (the renderer would keep it to exit).
            settle(100);
        }
    }
}

TEST_F(TicketPages, ALongSubjectLeavesTheConversationItsRoom)
{
    TicketDetailModel d = detail(0, QStringLiteral("https://i.test/staff.png"));
    // Eleven characters repeated 60 times, 660 in all and without spaces, so lines can only break
    // between characters.
    d.subject = QStringLiteral("节点连接不上请帮忙看看").repeated(60);
    d.messages.removeAt(1); // no picture to fetch
    conversation.value(d);
    TicketDetailPageModel model(detailDeps());
    const auto viewFirst = qScopeGuard([this] { root.reset(); });
    expose(QStringLiteral("pageModel"), &model);
    ASSERT_TRUE(load("TicketDetailPage { model: pageModel }", QSize(390, 700)));
    settle(300);
    QQuickItem* messages = find("ticket-messages");
    ASSERT_NE(messages, nullptr);
    // At least half of the 700-pixel page must be left for the messages, however long the subject
    // is.
    EXPECT_GT(messages->height(), 700 / 2);
    grab(QStringLiteral("tickets_long_subject"));
}

// The view must be at its end both when the messages are there from the start and when they arrive
// in a page already showing.
TEST_F(TicketPages, TheConversationOpensAtItsLastMessage)
{
    TicketDetailModel d = detail(0, QString());
    d.messages.clear();
    // Thirty messages are more than the page can hold. Sides alternate, and each is a second newer
    // than the one before, so message 29 is the latest.
    for (int i = 0; i < 30; ++i)
        d.messages << message(i % 2 == 0, QStringLiteral("message %1").arg(i), 3600 - i);
    // The ticket read before the page shows, and read after it.
    for (const bool readFirst : { true, false }) {
        SCOPED_TRACE(readFirst ? "read first" : "read after");
        // Clears what the round before left in the node; otherwise the second round would have its
        // messages before the page loads.
        conversation.loading();
        if (readFirst)
            conversation.value(d);
        TicketDetailPageModel model(detailDeps());
        const auto viewFirst = qScopeGuard([this] { root.reset(); });
        expose(QStringLiteral("pageModel"), &model);
        ASSERT_TRUE(load("TicketDetailPage { model: pageModel }", QSize(390, 700)));
        if (!readFirst)
            conversation.value(d);
        settle(800);
        QQuickItem* messages = find("ticket-messages");
        ASSERT_NE(messages, nullptr);
        const qreal contentHeight = messages->property("contentHeight").toReal();
        // If everything fitted without scrolling, the check below would pass wherever the list
        // opened.
        ASSERT_GT(contentHeight, messages->height());
        // At the end, contentY is the content's height less the view's; 2 pixels are allowed for
        // rounding.
        EXPECT_NEAR(messages->property("contentY").toReal(), contentHeight - messages->height(), 2);
    }
}

// Follows one list model from loading through its cards, an opened ticket, a new one and a failed
// read to the empty list, counting how often it asks for a new read.
TEST_F(TicketPages, TheListShowsItsCardsAndReadsAgainAfterATicketOrANewOne)
{
    Localization::instance().applyLanguageSetting(QStringLiteral("en"));
    tickets.loading();
    TicketPageModel page(listDeps());
    EXPECT_EQ(page.face(), QStringLiteral("loading"));
    tickets.value(sampleTickets());
    EXPECT_EQ(page.face(), QStringLiteral("list"));
    const QVariantMap first = page.tickets()[0].toMap();
    EXPECT_EQ(first.value("status"), QStringLiteral("Replied"));
    EXPECT_EQ(first.value("statusTone"), QStringLiteral("green"));
    EXPECT_EQ(first.value("priority"), QStringLiteral("High"));
    EXPECT_EQ(first.value("time"), QStringLiteral("5 min ago"));
    EXPECT_EQ(page.tickets()[1].toMap().value("status"), QStringLiteral("Awaiting reply"));
    EXPECT_EQ(page.tickets()[2].toMap().value("status"), QStringLiteral("Closed"));
    // Forty days before 10 May. So old a ticket shows its date instead of an age like the first
    // card's.
    EXPECT_EQ(page.tickets()[2].toMap().value("time"), QStringLiteral("2024-03-31"));

    // The card's id comes back as text and is read whole: what is no whole
    // number opens no ticket (truncated, "1.5" would open ticket 1).
    EXPECT_EQ(first.value("id").typeId(), QMetaType::QString);
    for (const char* refused : { "1.5", "", "-3", "1e3", "abc", " 7" })
        page.openTicket(QString::fromLatin1(refused));
    // Gives an opening that was merely queued the chance to run, so that the empty events list
    // means something.
    QCoreApplication::processEvents();
    EXPECT_TRUE(events.isEmpty());

    const int before = tickets.invalidations;
    // Runs as far as the wait for detailLeft, so the ticket is already open here and the reread
    // has not been asked for.
    auto open = page.openSteps(41);
    EXPECT_EQ(events, QStringList({ "open 41" }));
    EXPECT_EQ(tickets.invalidations, before);
    detailLeft->complete(true);
    await(std::move(open));
    EXPECT_EQ(tickets.invalidations, before + 1);

    page.newTicket();
    ASSERT_TRUE(created);
    // Plays the sheet reporting success, which asks for a new read at once.
    created();
    EXPECT_EQ(tickets.invalidations, before + 2);

    // A failure after a good read keeps the cards and marks them stale, instead of replacing them
    // with the error.
    tickets.fail("down");
    EXPECT_TRUE(page.stale());
    EXPECT_EQ(page.face(), QStringLiteral("list"));
    tickets.value({});
    EXPECT_EQ(page.face(), QStringLiteral("empty"));
}

// Grabs every face in two languages, light and dark. Each face gets its own model and page, and
// the warnings of all rounds are checked once at the end.
TEST_F(TicketPages, GrabsListEmptyFailedStaleSheetConversationAndClosed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString picture = dir.filePath(QStringLiteral("shot.png"));
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(QColor("#3B82F6"));
    ASSERT_TRUE(image.save(picture));
    // A local file, so the sheet's thumbnail can be loaded without a network.
    const QString pictureUrl = QUrl::fromLocalFile(picture).toString();

    for (const QString& language : { QStringLiteral("en"), QStringLiteral("zh_CN") }) {
        for (bool dark : { false, true }) {
            const QString suffix = (dark ? QStringLiteral("_dark_") : QStringLiteral("_light_")) + language;
            SCOPED_TRACE(suffix.toStdString());
            look(dark, language);
            // Applied after the page is loaded, so each face is reached from loading. "failed" has
            // no read before it, while "stale" has a good one first; that is the whole difference
            // between the two.
            const std::pair<const char*, std::function<void()>> faces[] = {
                { "list", [this] { tickets.value(sampleTickets()); } },
                { "empty", [this] { tickets.value({}); } },
                { "failed", [this] { tickets.fail("Connection refused"); } },
                { "stale",
                  [this] {
                      tickets.value(sampleTickets());
                      tickets.fail("Connection refused");
                  } },
            };
            for (const auto& [face, set] : faces) {
                // The node is shared by all rounds, so the state of the last face is cleared
                // before the new model reads it.
                tickets.loading();
                TicketPageModel model(listDeps());
                const auto viewFirst = qScopeGuard([this] { root.reset(); });
                expose(QStringLiteral("pageModel"), &model);
                ASSERT_TRUE(load("TicketPage { model: pageModel }", QSize(390, 640)));
                set();
                settle(300);
                if (QLatin1String(face) == QLatin1String("list")) {
                    EXPECT_NE(find("tickets-card"), nullptr);
                }
                grab(QStringLiteral("tickets_") + QLatin1String(face) + suffix);
            }

            {
                CreateTicketSheetModel sheet(sheetDeps());
                sheet.setTitle(QStringLiteral("Tokyo 01 无法连接"));
                const auto viewFirst = qScopeGuard([this] { root.reset(); });
                expose(QStringLiteral("sheetModel"), &sheet);
                ASSERT_TRUE(load("Rectangle { color: Theme.surface; CreateTicketSheet { width: parent.width; "
                                 "model: sheetModel } }",
                                 QSize(390, 520)));
                settle(100);
                grab(QStringLiteral("tickets_sheet") + suffix);
                picked = picture;
                // The gate is used here for its answer, not for the delay: it returns the local
                // picture's address in place of the made-up one an ungated upload gives.
                uploadGate = Completer<QString>::create();
                auto run = sheet.attach()->run();
                uploadGate->complete(pictureUrl);
                await(std::move(run));
                uploadGate.reset();
                settle(300);
                EXPECT_NE(find("new-ticket-thumbnail"), nullptr);
                grab(QStringLiteral("tickets_sheet_image") + suffix);
            }

            for (const qint64 status : { 0, 1 }) {
                conversation.value(detail(status, pictureUrl));
                TicketDetailPageModel model(detailDeps());
                const auto viewFirst = qScopeGuard([this] { root.reset(); });
                expose(QStringLiteral("pageModel"), &model);
                ASSERT_TRUE(load("TicketDetailPage { model: pageModel }", QSize(390, 700)));
                settle(500);
                // The closed bar shows for status 1 only. The send button shows for an open
                // ticket, even though this conversation still waits for the staff, and for a
                // closed one it may be hidden or not exist at all.
                EXPECT_EQ(find("ticket-closed-bar")->isVisible(), status == 1);
                EXPECT_EQ(find("ticket-send") != nullptr && find("ticket-send")->isVisible(), status == 0);
                grab(QString::fromLatin1(status ? "tickets_closed" : "tickets_conversation") + suffix);
            }
        }
    }
    EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();
}

} // namespace
} // namespace kestivo::test
