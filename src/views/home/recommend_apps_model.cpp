/*
 * Turns the provider's app list into ready-made maps for QML and hands a tapped address to the
 * external launcher. The constructor builds the list at once, and each change of the
 * initialisation flag builds it again. reload() compares before it publishes, so views bound to
 * the list hear of it only when an entry differs.
 */
#include "views/home/recommend_apps_model.h"

#include "account/config/config_entry.h"
#include "common/async/detached_task.h"
#include "desktop/web_view_environment.h"
#include "views/home/app_avatar.h"

namespace kestivo {

RecommendAppsModel::RecommendAppsModel(RecommendAppsDeps deps, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{
    if (m_deps.initialized)
        m_watch = reactive::watch(m_deps.initialized, [this](bool, bool) { reload(); });
    reload();
}

void RecommendAppsModel::reload()
{
    QVariantList list;
    for (const auto& app : m_deps.apps()) {
        // Both themes' colours travel in the same map, so a theme switch needs no reload.
        const auto light = appAvatar(app.name, false);
        const auto dark = appAvatar(app.name, true);
        list.append(QVariantMap {
            { QStringLiteral("name"), app.name },
            { QStringLiteral("logo"), app.logo },
            { QStringLiteral("url"), app.url },
            { QStringLiteral("initial"), light.initial },
            { QStringLiteral("fillLight"), light.fill },
            { QStringLiteral("inkLight"), light.ink },
            { QStringLiteral("fillDark"), dark.fill },
            { QStringLiteral("inkDark"), dark.ink },
        });
    }
    if (list == m_apps)
        return;
    m_apps = std::move(list);
    Q_EMIT changed();
}

void RecommendAppsModel::open(const QString& address)
{
    if (!isAppDownloadUrl(address))
        return;
    // The safe launcher checks the address again and never throws; its
    // answer is not shown.
    detachTask(launchExternalSafely(address, m_deps.opener));
}

} // namespace kestivo
