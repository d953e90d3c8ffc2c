/*
 * Derives the status text of an empty node list from two reactive inputs and runs the import again
 * on request. The constructor builds a computed value over both inputs and watches it, so its
 * changes go out as changed(). retry() does not set the status itself; the factory wires the
 * inputs and the callback to the application's holders.
 */
#include "views/proxies/node_list_empty_status_model.h"

#include "app/import/profile_import_provider.h"
#include "common/async/detached_task.h"
#include "common/log/file_logger.h"

namespace kestivo {

namespace {

const FileLogger& logger()
{
    static const FileLogger instance(QStringLiteral("node_list_empty_status"));
    return instance;
}

} // namespace

NodeListEmptyStatusModel::NodeListEmptyStatusModel(Deps deps, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{
    auto import = m_deps.importState;
    auto unusable = m_deps.unusable;
    m_status = reactive::Computed<QString>::make([import, unusable](reactive::Reader& read) {
        // Either input may be null: a missing import state reads as a default ImportState, a
        // missing verdict as not blocked.
        const ImportState none;
        const bool blocked = unusable ? read(unusable) : false;
        return enumName(nodeEmptyStatus(import ? read(import) : none, blocked));
    });
    m_watch = reactive::watch(m_status, [this](const QString&, const QString&) { Q_EMIT changed(); });
}

QString NodeListEmptyStatusModel::status() const
{
    return m_status->get();
}

void NodeListEmptyStatusModel::retry()
{
    logger().info(QStringLiteral("节点加载失败, 重试导入"));
    m_deps.retry();
}

NodeListEmptyStatusModel* makeNodeListEmptyStatus(HolderContainer& holders, QObject* parent)
{
    // The retry callback keeps this pointer, so the container must outlive the model.
    HolderContainer* container = &holders;
    NodeListEmptyStatusModel::Deps deps {
        .importState = holders.get(profileImportProvider).node(),
        .unusable = watchSubscriptionUnusable(holders),
        .retry = [container] { detachTask(retryNodeImport(*container)); },
    };
    return new NodeListEmptyStatusModel(std::move(deps), parent);
}

} // namespace kestivo
