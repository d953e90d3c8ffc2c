/*
 * Registers a factory under the name "proxies" that builds a new page model on each call and pairs
 * it with the view to load. The current skin decides between its own view, driven by a model with
 * a palette, and the standard page; both models get the same actions and the same optional route
 * picker. The picker reaches the panel configuration and the notifier only through the functions
 * handed to it here.
 */
#include "views/proxies/proxies_route.h"

#include "account/config/board_config.h"
#include "app/controller/app_controller.h"
#include "app/nodes/node_line_notifier.h"
#include "ui/dialog_service.h"
#include "ui/router.h"
#include "ui/theme.h"
#include "ui/zuvi_ui_skin.h"
#include "views/proxies/aurora_proxies_model.h"
#include "views/proxies/node_line_picker_model.h"
#include "views/proxies/proxies_page_model.h"

namespace kestivo {

NodeLinePickerModel* makeNodeLinePicker(NodeLineNotifier& nodeLine, QObject* parent)
{
    NodeLinePickerModel::Deps deps { nodeLine, [] { return account::BoardConfig::nodeLines(); },
                                     [](const QString& text) { DialogService::showNotifier(text); },
                                     [](QObject* context, std::function<void()> changed) {
                                         // With context as the receiver, Qt drops the connection
                                         // once that object is destroyed, so the callback cannot
                                         // outlive it.
                                         QObject::connect(&account::BoardConfig::configChangesAcrossResets(),
                                                          &account::BoardConfigRelay::changed, context,
                                                          std::move(changed));
                                     } };
    return new NodeLinePickerModel(std::move(deps), parent);
}

void registerProxiesPage(Router& router, AppController& controller,
                         std::function<QCoro::Task<bool>(Group)> autoTestGroup,
                         std::shared_ptr<NodeLineNotifier> nodeLine)
{
    // The controller is captured by reference and must outlive the factory. The node line is
    // captured as a shared pointer, which keeps it alive as long as the factory exists; the picker
    // itself gets only a plain reference.
    router.registerPage(QStringLiteral("proxies"),
                        [&controller, autoTestGroup, nodeLine](const QString&, const QVariant&) -> RoutePage {
                            NodeLinePickerModel* lines = nodeLine ? makeNodeLinePicker(*nodeLine) : nullptr;
                            // A skin with its own proxies view draws it in its palette.
                            const ZuviUiSkin& skin = ZuviUi::byId();
                            const QUrl skinView = skin.component(SkinSlot::proxiesView);
                            const ZuviPalette* palette = skin.palette(Theme::instance()->dark());
                            // Both are needed, because the model takes the palette by
                            // dereferencing it: a skin with a view but no palette falls through to
                            // the standard page.
                            if (!skinView.isEmpty() && palette) {
                                auto* model = new AuroraProxiesModel(
                                    controller.holders(), proxiesPageActions(controller, autoTestGroup), *palette);
                                model->setLines(lines);
                                return { skinView, model };
                            }
                            auto* model = new ProxiesPageModel(controller.holders(),
                                                               proxiesPageActions(controller, autoTestGroup));
                            model->setLines(lines);
                            return { QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/views/proxies/ProxiesPage.qml")), model };
                        });
}

} // namespace kestivo
