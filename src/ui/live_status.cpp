/*
 * Works out display values from plain state. homeStatus chains two stages that can also run apart:
 * homeHeadline decides the connection and its label, then withRunTimeAndSpeeds fills in the
 * changing texts. currentNodeName supplies the node name from which the headline takes its region.
 */
#include "ui/live_status.h"

#include "common/region_label.h"
#include "common/utils.h"
#include "l10n/app_localizations.h"

namespace kestivo {

ConnectVisual connectVisual(const ConnectToggleFlags& flags, bool runTimePresent)
{
    ConnectVisual v;
    v.on = flags.started;
    // True whenever switch and run time disagree: started without a run time yet, or a run time
    // still present after the switch was cleared.
    v.pending = runTimePresent != flags.started;
    v.busy = flags.started ? false : (flags.notReady || flags.subscriptionCheck);
    v.tappable = !v.busy;
    return v;
}

HomeStatus homeHeadline(const HomeStatusInput& input)
{
    const auto& texts = appLocalizations();
    HomeStatus s;
    s.connected = input.runTime.has_value();
    s.label = texts.text(msg::disconnected);
    if (s.connected) {
        const QString region = nodeRegionLabel(input.nodeName);
        s.label = region.isEmpty() ? texts.text(msg::connected) : region;
        if (input.nodeLine)
            s.label += QStringLiteral(" · ") + *input.nodeLine;
        // Direct mode replaces the whole label, so a region and node line already put in it are
        // dropped.
        s.direct = input.mode == Mode::direct;
        if (s.direct)
            s.label = texts.text(msg::directNotProxied);
    }
    return s;
}

HomeStatus withRunTimeAndSpeeds(HomeStatus headline, const HomeStatusInput& input)
{
    HomeStatus s = std::move(headline);
    if (input.runTime)
        s.runTime = utils().getTimeText(*input.runTime);
    const auto speed = [&](const TrafficValue* value) {
        return (value ? value->show() : QStringLiteral("0 B")) + QStringLiteral("/s");
    };
    s.upSpeed = speed(input.newest ? &input.newest->up() : nullptr);
    s.downSpeed = speed(input.newest ? &input.newest->down() : nullptr);
    return s;
}

HomeStatus homeStatus(const HomeStatusInput& input)
{
    return withRunTimeAndSpeeds(homeHeadline(input), input);
}

QString currentNodeName(const QList<Group>& groups, const OrderedMap<QString, QString>& selected, Mode mode)
{
    if (groups.isEmpty())
        return {};
    const QString global = QStringLiteral("GLOBAL");
    const Group* group = nullptr;
    for (const auto& g : groups) {
        // With GLOBAL, a hidden A and a visible B in that order, global mode picks GLOBAL and the
        // other modes pick B. With GLOBAL alone, those other modes match nothing and reach it
        // through the fallback below.
        const bool fits = mode == Mode::global ? g.name == global : (!g.hidden.value_or(false) && g.name != global);
        if (fits) {
            group = &g;
            break;
        }
    }
    if (!group)
        group = &groups.first();
    const QString name = group->getCurrentSelectedName(selected.value(group->name));
    const QString realNow = group->realNow();
    // For these two group types realNow goes before the selected name, which is used only when
    // realNow is empty.
    if ((group->type == GroupType::URLTest || group->type == GroupType::Smart) && !realNow.isEmpty())
        return realNow;
    return name;
}

} // namespace kestivo
