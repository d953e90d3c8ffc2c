/*
 * Builds the home's status from computed nodes in two stages: a headline that rarely changes, then
 * the run time and speeds laid over it. One watch on the final node leads to tell(), which
 * compares the new status with the one last told and signals the parts that differ. While unseen,
 * the watch only sets a flag, and setSeen(true) then tells the accumulated difference once.
 */
#include "ui/live_home_status.h"

#include "l10n/localization.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/app_state_notifier.h"
#include "state/holders/fixed_list.h"
#include "state/holders/state_selectors.h"

#include <utility>

namespace kestivo {

using reactive::Computed;
using reactive::Reader;

std::shared_ptr<reactive::Value<Mode>> LiveHomeStatus::coreMode(HolderContainer& holders)
{
    return reactive::select(holders.get(patchClashConfigProvider).node(), [](const ClashConfig& c) { return c.mode; });
}

std::shared_ptr<reactive::Value<QString>> LiveHomeStatus::currentNodeName(HolderContainer& holders)
{
    auto groups = holders.get(groupsProvider).node();
    auto selected = holders.use(selectedMapProvider);
    auto mode = coreMode(holders);
    return Computed<QString>::make([=](Reader& read) -> QString {
        const auto& list = read(groups);
        // Returning here leaves the selections and the mode unread, so without groups they are not
        // inputs of this value.
        if (list.isEmpty())
            return {};
        return kestivo::currentNodeName(list, read(selected), read(mode));
    });
}

LiveHomeStatus::LiveHomeStatus(HolderContainer& holders, NodeLineNode nodeLine, QObject* parent)
    : QObject(parent)
{
    auto runTime = holders.get(runTimeProvider).node();
    auto traffics = holders.get(trafficsProvider).node();
    auto nodeName = currentNodeName(holders);
    auto mode = coreMode(holders);
    // A local copy, so that the [=] lambdas below hold the node itself and not this.
    auto language = m_language;
    // The headline reads only whether a connection runs, so the run time
    // moving each second does not work out the label again.
    auto running = reactive::select(runTime, [](const auto& ms) { return ms.has_value(); });
    auto headline = Computed<HomeStatus>::make([=](Reader& read) {
        // The value is discarded: reading it makes the language an input, so a switch works the
        // label out again.
        read(language);
        HomeStatusInput in;
        if (read(running)) {
            // Any run time: the headline does not show it. Node, node line
            // and mode matter only while connected.
            in.runTime = 0;
            in.nodeName = read(nodeName);
            if (nodeLine) {
                if (const auto& line = read(nodeLine))
                    in.nodeLine = line->name;
            }
            in.mode = read(mode);
        }
        return homeHeadline(in);
    });
    m_node = Computed<HomeStatus>::make([=](Reader& read) {
        HomeStatusInput in;
        in.runTime = read(runTime);
        const auto& samples = read(traffics);
        if (samples && !samples->isEmpty())
            in.newest = samples->last();
        // The language changes the run time's and the speeds' texts too.
        read(language);
        return withRunTimeAndSpeeds(read(headline), in);
    });
    // Seeded so that the first tell() has a real status to compare with.
    m_told = m_node->get();
    m_watch = reactive::watch(m_node, [this](const auto&, const auto&) {
        if (m_seen)
            tell();
        else
            m_changedUnseen = true;
    });
    connect(&Localization::instance(), &Localization::languageChanged, this,
            [this] { m_language->set(m_language->get() + 1); });
}

void LiveHomeStatus::setSeen(bool seen)
{
    if (m_seen == seen)
        return;
    m_seen = seen;
    if (seen && m_changedUnseen) {
        m_changedUnseen = false;
        tell();
    }
}

void LiveHomeStatus::tell()
{
    // m_told is replaced before any signal goes out, because slots read the parts from it through
    // the getters. When only the run time's text moves on, runTimeChanged and statusChanged are
    // the two signals sent.
    const HomeStatus before = std::exchange(m_told, m_node->get());
    if (before.connected != m_told.connected || before.direct != m_told.direct || before.label != m_told.label)
        Q_EMIT headlineChanged();
    if (before.runTime != m_told.runTime)
        Q_EMIT runTimeChanged();
    if (before.upSpeed != m_told.upSpeed || before.downSpeed != m_told.downSpeed)
        Q_EMIT speedsChanged();
    Q_EMIT statusChanged();
}

} // namespace kestivo
