/*
 * Plays the user of the input, add and options dialogs by calling their models directly. Each show
 * function returns a task and places a model on the shared dialog service; a test picks that model
 * up, enters a text or a choice, and awaits the task last, since it finishes once the dialog is
 * closed. Refused input leaves the dialog open with an error text, and a dismissed dialog answers
 * with an empty optional.
 */
#include "widgets/input_dialogs.h"

#include "support/async_test.h"
#include "ui/dialog_service.h"

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::test;

namespace {

// A returned text is the error to show, and an empty optional means valid. "99999" parses but lies
// above 65535, while "abc" leaves ok false; both are refused.
std::optional<QString> portCheck(const QString& text)
{
    bool ok = false;
    const int port = text.toInt(&ok);
    if (!ok || port < 1 || port > 65535)
        return QStringLiteral("Not a port");
    return std::nullopt;
}

class InputDialogs : public ::testing::Test {
protected:
    void SetUp() override { dialogs.attach(); }
    // Also closes a dialog that a failed assertion left open, so the next test does not find it on
    // the shared service.
    void TearDown() override
    {
        dialogs.closeAll();
        dialogs.detach();
    }
    // Null when no dialog is open or the open one has another kind of model, which is why the
    // tests assert the result before using it.
    template <typename Model> Model* top() const { return qobject_cast<Model*>(dialogs.model()); }

    DialogService& dialogs = *DialogService::instance();
};

TEST_F(InputDialogs, ResetShowsOnlyForAnotherTextAndBeatsValidation)
{
    // There is nothing to reset when the text already equals the reset value, or when no reset
    // value was given.
    EXPECT_FALSE(InputDialogModel("Port", "7890", QStringLiteral("7890"), portCheck).showsReset());
    EXPECT_FALSE(InputDialogModel("Port", "7890", std::nullopt, portCheck).showsReset());

    auto asked = showInputDialog("Port", "1080", QStringLiteral("7890"), portCheck);
    auto* model = top<InputDialogModel>();
    ASSERT_TRUE(model);
    EXPECT_TRUE(model->showsReset());
    model->setText(QStringLiteral("99999"));
    EXPECT_EQ(model->errorText(), QStringLiteral("Not a port"));
    model->submit();
    EXPECT_TRUE(dialogs.open()) << "an invalid text keeps the dialog open";
    // The field still holds the refused "99999"; reset answers with its own value and does not ask
    // the validator.
    model->reset();
    EXPECT_EQ(await(std::move(asked)), std::optional<QString>(QStringLiteral("7890")));
}

TEST_F(InputDialogs, SubmitReturnsTheTextAndDismissalNone)
{
    auto asked = showInputDialog("Port", "1080", QStringLiteral("7890"), portCheck);
    auto* model = top<InputDialogModel>();
    ASSERT_TRUE(model);
    model->setText(QStringLiteral("8080"));
    EXPECT_TRUE(model->errorText().isEmpty());
    model->submit();
    EXPECT_EQ(await(std::move(asked)), std::optional<QString>(QStringLiteral("8080")));

    auto dismissed = showInputDialog("Address", "x");
    // Closed through the service and not through the model, as when the user leaves without
    // answering.
    dialogs.dismiss();
    EXPECT_EQ(await(std::move(dismissed)), std::optional<QString>(std::nullopt));
}

TEST_F(InputDialogs, AddDialogAsksItsOwnCheckBeforeTheEmptyRule)
{
    // Refuses the empty text too, with its own message, so the message shown tells which of the
    // two rules was asked first.
    const TextValidator noSpaces = [](const QString& text) -> std::optional<QString> {
        if (text.contains(u' ') || text.isEmpty())
            return QStringLiteral("No spaces");
        return std::nullopt;
    };
    const struct {
        TextValidator validator;
        QString text;
        std::optional<QString> message;
    } cases[] = {
        { noSpaces, QString(), QStringLiteral("No spaces") },
        { {}, QString(), QStringLiteral("Value cannot be empty") },
        { [](const QString&) { return std::optional<QString>(); }, QString(), QStringLiteral("Value cannot be empty") },
        { noSpaces, QStringLiteral("a b"), QStringLiteral("No spaces") },
        { noSpaces, QStringLiteral("example.org"), std::nullopt },
    };
    // An empty text gives "No spaces" where the validator objects, and the built-in message where
    // there is no validator or it accepts everything. The built-in rule therefore still holds
    // after a validator has agreed.
    for (const auto& c : cases)
        EXPECT_EQ(AddDialogModel("Add", "Domain", QString(), c.validator).check(c.text), c.message)
            << c.text.toStdString();

    auto asked = showAddDialog("Add", "Domain", QString(), noSpaces);
    auto* model = top<AddDialogModel>();
    ASSERT_TRUE(model);
    // Confirmed with the empty initial text, so the error appears without any typing.
    model->confirm();
    EXPECT_TRUE(dialogs.open());
    EXPECT_EQ(model->errorText(), QStringLiteral("No spaces"));
    model->setText(QStringLiteral("example.org"));
    model->confirm();
    EXPECT_EQ(await(std::move(asked)), std::optional<QString>(QStringLiteral("example.org")));
}

TEST_F(InputDialogs, OptionsDialogAnswersTheChosenOptionOrNone)
{
    enum class Kind { domain, suffix, keyword };
    const QList<Kind> kinds { Kind::domain, Kind::suffix, Kind::keyword };
    const std::function<QString(const Kind&)> name = [](const Kind& k) {
        return k == Kind::domain ? QStringLiteral("DOMAIN")
            : k == Kind::suffix  ? QStringLiteral("DOMAIN-SUFFIX")
                                 : QStringLiteral("KEYWORD");
    };
    auto asked = showOptionsDialog<Kind>("Type", kinds, Kind::suffix, name);
    auto* model = top<OptionsDialogModel>();
    ASSERT_TRUE(model);
    // Kind::suffix is second in the list, hence index 1. Choosing index 2 is turned back into the
    // enum value, so the caller never handles indexes.
    EXPECT_EQ(model->selectedIndex(), 1);
    EXPECT_EQ(model->texts(), (QStringList { "DOMAIN", "DOMAIN-SUFFIX", "KEYWORD" }));
    model->choose(2);
    EXPECT_EQ(await(std::move(asked)), std::optional<Kind>(Kind::keyword));

    auto none = showOptionsDialog<Kind>("Type", { Kind::domain }, Kind::keyword, name);
    // A current value that is not among the options selects nothing, rather than falling back to
    // the first one.
    EXPECT_EQ(top<OptionsDialogModel>()->selectedIndex(), -1);
    dialogs.dismiss();
    EXPECT_EQ(await(std::move(none)), std::optional<Kind>(std::nullopt));
}

} // namespace
