// The dialog of a connect that another program on the mixed port stopped:
// the message, and a button that opens the network settings where the proxy
// port is set.

#include "app/boot/port_setting_offer.h"
#include "l10n/app_localizations.h"
#include "support/async_test.h"
#include "ui/dialog_service.h"
#include "views/tools/network_settings_model.h"
#include "views/tools_fixture.h"

#include <memory>

using namespace kestivo;
using namespace kestivo::test;

namespace {

class PortSettingOffer : public ToolsFixture { };

// Runs the offer twice, first confirmed and then cancelled, and expects one opened page and then
// none.
TEST_F(PortSettingOffer, ItsButtonOpensTheNetworkSettingsAndCancelOpensNothing)
{
    auto* dialogs = DialogService::instance();
    dialogs->attach();
    for (const bool change : { true, false }) {
        QList<QUrl> opened;
        // Holds the model handed to openPage. The call passes owned as true, so the receiver must
        // delete it; page does so at the end of each pass.
        std::unique_ptr<QObject> page;
        auto s = services();
        s.openPage = [&](QUrl component, QObject* model, QString title, bool owned) {
            opened.append(component);
            page.reset(model);
            EXPECT_EQ(title, QStringLiteral("Basic configuration"));
            EXPECT_TRUE(owned);
        };
        // The dialog is already up when this returns, but the task stays pending until the dialog
        // closes. So close() has to come before await(), or the wait would not end.
        auto offer = offerPortSetting(appLocalizations().proxyPortInUse(7890), s);
        auto* dialog = qobject_cast<MessageDialogModel*>(dialogs->model());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->title(), QStringLiteral("Proxy port in use"));
        EXPECT_EQ(
            dialog->message(),
            QStringLiteral("Port 7890 is used by another program. Choose another proxy port, then connect again."));
        EXPECT_EQ(dialog->confirmText(), QStringLiteral("Change port"));
        EXPECT_EQ(dialog->cancelText(), QStringLiteral("Cancel"));
        dialogs->close(change);
        await(std::move(offer));
        ASSERT_EQ(opened.size(), change ? 1 : 0);
        if (change) {
            EXPECT_EQ(opened[0], QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/views/tools/NetworkSettingsPage.qml")));
            const auto* network = qobject_cast<NetworkSettingsModel*>(page.get());
            ASSERT_NE(network, nullptr);
            // Opening the right page is not enough: its model must also offer the proxy port row
            // that the message sends the user to.
            EXPECT_TRUE(network->rowIds().contains(QStringLiteral("proxyPort")));
        }
    }
    // Undoes the attach() above, as the service is a shared instance.
    dialogs->detach();
}

} // namespace
