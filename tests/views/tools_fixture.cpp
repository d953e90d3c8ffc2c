/*
 * Sets up and clears what the tools tests share, and builds the services their view models are
 * given. The bundle begins as quietToolsServices and gets recording hooks, so a test reads toasts,
 * messages and routes from the fixture's lists and moves time through its clock.
 */
#include "views/tools_fixture.h"

#include "l10n/localization.h"
#include "views/tools/tools_model.h"
#include "views/tools_services_fixture.h"

namespace kestivo::test {

ToolsFixture::ToolsFixture()
{
    Localization::instance().applyLanguageSetting(QStringLiteral("en"));
    global->setPackageInfo({ QStringLiteral("kestivo"), QStringLiteral("1.2.3"), QStringLiteral("42") });
}

void ToolsFixture::TearDown()
{
    toolsGuards() = {};
    ViewsStateFixture::TearDown();
}

ToolsServices ToolsFixture::services()
{
    ToolsServices s = quietToolsServices(*holders, *prefs, quic);
    // These hooks hold the fixture by pointer, so nothing may call them after it is gone.
    s.toast = [this](const QString& text, ToastKind kind) {
        toasts.append(text);
        toastKinds.append(kind);
    };
    s.message = [this](QString title, QString message) -> QCoro::Task<std::optional<bool>> {
        messages.append(title + u'|' + message);
        co_return true;
    };
    s.pushRoute = [this](const QString& location) { routes.append(location); };
    s.now = [this] { return clock; };
    return s;
}

} // namespace kestivo::test
