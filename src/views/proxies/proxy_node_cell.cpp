/*
 * Turns one node and the state of a refresh into a plain value that cards can show and models can
 * compare. The delay is kept as a number, and its text and band are derived from it on request.
 * Nothing here writes to the state it reads.
 */
#include "views/proxies/proxy_node_cell.h"

#include "common/constant.h"
#include "common/enum_traits.h"
#include "common/region_label.h"
#include "l10n/app_localizations.h"
#include "state/holders/proxy_selectors.h"
#include "views/proxies/delay_band.h"
#include "views/proxies/node_sections.h"
#include "views/proxies/smart_ranking.h"

namespace kestivo {

// The timeout text is looked up on each call, so comparing two cells does not notice a change of
// language.
QString NodeCell::delayText() const
{
    return kestivo::delayText(shownDelay, appLocalizations().text(QStringLiteral("timeout")));
}

QString NodeCell::band() const
{
    switch (classicDelayBand(shownDelay)) {
    case DelayBand::untested:
        return QStringLiteral("untested");
    case DelayBand::testing:
        return QStringLiteral("testing");
    case DelayBand::timeout:
        return QStringLiteral("timeout");
    case DelayBand::good:
        return QStringLiteral("good");
    // Poor is reported as fair, since the classic card tells only five bands apart.
    case DelayBand::fair:
    case DelayBand::poor:
        break;
    }
    return QStringLiteral("fair");
}

QVariantMap NodeCell::toMap() const
{
    return { { QStringLiteral("name"), name },
             { QStringLiteral("label"), label },
             { QStringLiteral("type"), type },
             { QStringLiteral("desc"), desc },
             { QStringLiteral("delayText"), delayText() },
             { QStringLiteral("band"), band() },
             { QStringLiteral("selected"), selected },
             { QStringLiteral("favorite"), favorite },
             { QStringLiteral("pinned"), pinned },
             { QStringLiteral("pseudo"), pseudo } };
}

NodeCell nodeCell(const NodeCellState& state, const Group& group, const QString& selectedName, const Proxy& node)
{
    NodeCell cell;
    cell.name = node.name;
    cell.label = state.labelOf ? state.labelOf(node.name) : withNodeFlag(node.name);
    cell.type = node.type;
    cell.pseudo = isPseudoOutbound(node.name) || isPseudoOutbound(node.type);
    cell.selected = !selectedName.isEmpty() && selectedName == node.name;
    cell.favorite = state.favorites.contains(node.name);
    // Only in these groups can a kept pick be marked as pinned. It comes from the selected map,
    // while selected follows the name passed in, so a node may be one without the other.
    const bool computed
        = group.type == GroupType::URLTest || group.type == GroupType::Fallback || group.type == GroupType::Smart;
    if (computed) {
        const auto* pick = state.delays.selectedMap().find(group.name);
        cell.pinned = pick && *pick == node.name;
    }
    // The smart group is checked first, so a nested group inside it shows its rank, or its type
    // when it has none, and never groupDesc.
    if (group.type == GroupType::Smart) {
        const auto rank = state.ranking ? state.ranking->of(group.name, node.name) : std::nullopt;
        cell.desc = rank ? rank->text() : node.type;
    } else if (isGroupMember(node) && state.groupDesc) {
        cell.desc = state.groupDesc(node);
    } else {
        cell.desc = node.type;
    }
    // A pseudo node keeps an empty delay, which lets later delay updates skip it.
    if (!cell.pseudo)
        cell.shownDelay = state.delays.of(node.name);
    return cell;
}

} // namespace kestivo
