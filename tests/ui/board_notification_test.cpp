/*
 * Checks how a failure reaches the user: as a toast alone, or as a dialog that may run a network
 * diagnosis and export logs. The fake services decide what counts as a network or TLS failure and
 * hold each probe open until the test completes it, so every state in between can be looked at. A
 * typical test starts showFailure, lets the dialog appear, completes the probe, closes the dialog
 * and only then awaits the task. Awaiting it earlier would block, as nothing else closes the
 * dialog.
 */
#include "common/async/completer.h"
#include "support/async_test.h"
#include "support/log_capture.h"
#include "ui/board_notification.h"
#include "ui/dialog_service.h"
#include "ui/shell_fixture.h"
#include "ui/theme.h"
#include "ui/toast_host.h"

#include <QQuickItem>

#include <stdexcept>

using namespace kestivo;

namespace {

// Both probes count the call before they suspend, so a test can see that one has started while its
// result is still open. Each then waits on a completer that the test finishes with a value or an
// error.
class FakeFailureServices final : public FailureServices {
public:
    bool isNetworkFailure(const std::exception_ptr&) const override { return network; }
    bool isTlsFailure(const std::exception_ptr&) const override { return tls; }
    QCoro::Task<NetDiagnosis> diagnosePanelUnreachable() override
    {
        ++diagnoses;
        auto result = co_await diagnosis->future();
        co_return result;
    }
    QCoro::Task<bool> exportLogs() override
    {
        ++exports;
        auto result = co_await exported->future();
        co_return result;
    }

    bool network = true;
    bool tls = false;
    int diagnoses = 0;
    int exports = 0;
    // Shared pointers let a test put a fresh completer in place for another run; one that is
    // already completed could not hold the next call open.
    std::shared_ptr<Completer<NetDiagnosis>> diagnosis = Completer<NetDiagnosis>::create();
    std::shared_ptr<Completer<bool>> exported = Completer<bool>::create();
};

class Failure : public test::ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        // The services are given as a plain pointer to a member of this fixture, so the tear-down
        // takes it back before the member is destroyed.
        BoardNotification::setServices(&fake);
        router.start();
        settle(100);
    }
    // Pending probes are ended first, while the dialogs and the fake they belong to still exist.
    // The dialogs are then closed, the services removed, and the base torn down last. The checks
    // skip completers that the test has already finished.
    void TearDown() override
    {
        // Probes that a test left running end, as real ones always do.
        if (!fake.diagnosis->isCompleted())
            fake.diagnosis->complete(NetDiagnosis {});
        if (!fake.exported->isCompleted())
            fake.exported->complete(false);
        DialogService::instance()->closeAll();
        BoardNotification::setServices(nullptr);
        ShellFixture::TearDown();
    }
    // Gives null when no dialog is open or when the open one has another kind of model.
    ErrorDetailModel* dialogModel() const
    {
        return qobject_cast<ErrorDetailModel*>(DialogService::instance()->model());
    }

    FakeFailureServices fake;
    const std::exception_ptr refused
        = std::make_exception_ptr(std::runtime_error("SocketException: Connection refused, address = 10.0.0.8"));
};

} // namespace

TEST_F(Failure, NonNetworkFailureIsOnlyAToast)
{
    fake.network = false;
    // The task can be awaited directly here, because without a dialog there is nothing to close
    // first.
    test::await(BoardNotification::showFailure(QStringLiteral("Registration failed: code expired"),
                                               std::make_exception_ptr(std::runtime_error("bad code"))));
    EXPECT_FALSE(DialogService::instance()->open());
    EXPECT_EQ(ToastHost::instance()->text(), QStringLiteral("Registration failed: code expired"));
    EXPECT_EQ(ToastHost::instance()->kind(), 2);
    EXPECT_EQ(fake.diagnoses, 0);
}

TEST_F(Failure, ForcedDialogForAnOtherErrorHasNoDiagnosis)
{
    fake.network = false;
    // The empty exception pointer carries no error to inspect, and the last argument asks for the
    // dialog even though this is no network failure.
    auto shown = BoardNotification::showFailure(QStringLiteral("Wrong password"), {}, QString(), true);
    settle(200);
    auto* model = dialogModel();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->title(), QStringLiteral("Login Failed"));
    EXPECT_FALSE(model->diagnosing());
    // An empty detail counts as none: no "Details" button.
    EXPECT_TRUE(model->detailText().isEmpty());
    EXPECT_FALSE(find("error-detail-toggle")->isVisible());
    EXPECT_EQ(fake.diagnoses, 0);
    tap(find("error-confirm"));
    test::await(std::move(shown));
}

TEST_F(Failure, NetworkFailureDiagnosesAndShowsTheVerdictAndDetails)
{
    // The diagnosis is still open at this point, which keeps the dialog in its first state: the
    // caller's message, the raw line as detail, and diagnosing on.
    auto shown = BoardNotification::showFailure(QStringLiteral("Login failed: network"), refused);
    settle();
    auto* model = dialogModel();
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(model->diagnosing());
    EXPECT_EQ(model->shownMessage(), QStringLiteral("Login failed: network"));
    // The raw line is the detail; it carries no address.
    EXPECT_FALSE(model->detailText().isEmpty());
    EXPECT_FALSE(model->detailText().contains(QStringLiteral("10.0.0.8")));
    grab(QStringLiteral("error-dialog-diagnosing-light"));

    fake.diagnosis->complete(
        NetDiagnosis { NetVerdict::offline, QStringLiteral("internet=fail panel_dns=fail os_proxy=off") });
    settle(100);
    EXPECT_FALSE(model->diagnosing());
    EXPECT_EQ(model->shownMessage(), netDiagnosisMessage(NetVerdict::offline));
    // Only the end is compared, because the diagnosis line is added after the raw line already
    // shown.
    EXPECT_TRUE(model->detailText().endsWith(QStringLiteral("internet=fail panel_dns=fail os_proxy=off")));
    tap(find("error-detail-toggle"));
    EXPECT_TRUE(model->detailOpen());
    settle(200);
    EXPECT_TRUE(find("error-detail")->isVisible());
    grab(QStringLiteral("error-dialog-details-light"));
    Theme::instance()->setDark(true);
    settle(100);
    grab(QStringLiteral("error-dialog-details-dark"));
    DialogService::instance()->dismiss();
    test::await(std::move(shown));
}

TEST_F(Failure, TlsFailureKeepsItsMessageUnlessOfflineOrHijacked)
{
    fake.tls = true;
    auto shown = BoardNotification::showFailure(QStringLiteral("Certificate rejected"), refused);
    settle(100);
    // For a plain network failure the verdict replaces the message; for a TLS failure this one
    // must leave the certificate message in place.
    fake.diagnosis->complete(NetDiagnosis { NetVerdict::serverUnreachable, QStringLiteral("internet=ok") });
    settle(50);
    EXPECT_EQ(dialogModel()->shownMessage(), QStringLiteral("Certificate rejected"));
    DialogService::instance()->dismiss();
    test::await(std::move(shown));
}

TEST_F(Failure, WithoutRawLineDetailsAppearOnlyWithTheDiagnosis)
{
    // The thrown value is an int, so there is no std::exception text to take a raw line from.
    auto shown = BoardNotification::showFailure(QStringLiteral("Network error"), std::make_exception_ptr(1));
    settle(100);
    auto* model = dialogModel();
    ASSERT_NE(model, nullptr);
    // Remembered before the diagnosis fails, so the later check compares before and after and
    // holds whether or not the dialog began with a detail.
    const bool hadDetail = !model->detailText().isEmpty();
    fake.diagnosis->completeError(std::make_exception_ptr(std::runtime_error("probe crashed")));
    settle(50);
    // A failed diagnosis keeps the caller's message and adds no line.
    EXPECT_FALSE(model->diagnosing());
    EXPECT_EQ(model->shownMessage(), QStringLiteral("Network error"));
    EXPECT_EQ(!model->detailText().isEmpty(), hadDetail);
    DialogService::instance()->dismiss();
    test::await(std::move(shown));
}

TEST_F(Failure, LateDiagnosisIsDropped)
{
    auto shown = BoardNotification::showFailure(QStringLiteral("Network error"), refused);
    settle(100);
    // A guarded pointer turns null once the model is deleted, which lets the test prove that the
    // model is gone before the result arrives.
    QPointer<ErrorDetailModel> model = dialogModel();
    ASSERT_TRUE(model);
    tapOutside();
    test::await(std::move(shown));
    // Long enough for the closed dialog and its model to be removed; the late result then has no
    // dialog to update and must not open a new one.
    settle(1200);
    EXPECT_FALSE(model);
    fake.diagnosis->complete(NetDiagnosis { NetVerdict::offline, QStringLiteral("late") });
    settle(50);
    EXPECT_FALSE(DialogService::instance()->open());
}

TEST_F(Failure, ExportResultsToastAsTheySay)
{
    auto shown = BoardNotification::showFailure(QStringLiteral("Network error"), refused);
    settle(100);
    auto* model = dialogModel();
    tap(find("error-export"));
    EXPECT_TRUE(model->exporting());
    // A second tap while exporting starts nothing.
    model->exportLog();
    EXPECT_EQ(fake.exports, 1);
    fake.exported->complete(false);
    settle(50);
    EXPECT_FALSE(model->exporting());
    EXPECT_EQ(ToastHost::instance()->text(), QStringLiteral("Export failed (you may have cancelled the save)"));

    // The first completer is used up, so each further export needs a new one, put in place before
    // the call that will wait on it.
    fake.exported = Completer<bool>::create();
    model->exportLog();
    fake.exported->completeError(std::make_exception_ptr(std::runtime_error("disk full")));
    settle(50);
    EXPECT_TRUE(ToastHost::instance()->text().startsWith(QStringLiteral("Export failed: ")));

    fake.exported = Completer<bool>::create();
    model->exportLog();
    fake.exported->complete(true);
    settle(50);
    EXPECT_EQ(ToastHost::instance()->text(), QStringLiteral("Diagnostic logs exported, please share with support"));

    // Closed while exporting: no toast when the export ends.
    fake.exported = Completer<bool>::create();
    model->exportLog();
    DialogService::instance()->dismiss();
    test::await(std::move(shown));
    settle(1200);
    // Clears the toast left by the export before, so a toast seen afterwards could only come from
    // the late result.
    ToastHost::instance()->dismiss();
    fake.exported->complete(true);
    settle(50);
    EXPECT_FALSE(ToastHost::instance()->showing());
}
