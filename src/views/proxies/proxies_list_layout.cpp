/*
 * Turns groups into a flat run of headers, gaps and card rows with known heights, and finds which
 * header is pinned at a scroll offset. The builder records where each header starts while it adds
 * up heights; pinnedHeader() later searches those offsets. Both must be given the same header
 * height for the result to fit the list.
 */
#include "views/proxies/proxies_list_layout.h"

#include "common/extensions.h"
#include "views/proxies/proxy_card_metrics.h"

namespace kestivo {

ProxiesListLayout buildProxiesListLayout(const QList<Group>& groups, const OrderedSet<QString>& unfolded, int columns,
                                         const std::function<QList<Proxy>(const Group&)>& shownNodes,
                                         double headerHeight, double cardHeight)
{
    using Kind = ProxiesListItem::Kind;
    ProxiesListLayout layout;
    // At least one column, since a step of zero would keep the row loop below from ending.
    const int perRow = std::max(columns, 1);
    double total = 0;
    auto add = [&](ProxiesListItem item) {
        double height = kProxiesGap;
        if (item.kind == Kind::header) {
            // Taken before the height is added, so it is the header's top edge.
            layout.headerOffsets.append(total);
            height = headerHeight;
        } else if (item.kind == Kind::row) {
            height = cardHeight;
        }
        total += height;
        layout.heights.append(height);
        layout.items.append(std::move(item));
    };
    for (const Group& group : groups) {
        add({ Kind::header, group.name, {} });
        add({ Kind::gap, group.name, {} });
        if (!unfolded.contains(group.name))
            continue;
        const QList<Proxy> nodes = shownNodes(group);
        layout.shownNodes.insert(group.name, nodes);
        // Five nodes in two columns start rows at 0, 2 and 4, the last with one node; gaps stand
        // between the rows and one follows the last.
        for (qsizetype start = 0; start < nodes.size(); start += perRow) {
            if (start > 0)
                add({ Kind::gap, group.name, {} });
            add({ Kind::row, group.name, nodes.mid(start, perRow) });
        }
        if (!nodes.isEmpty())
            add({ Kind::gap, group.name, {} });
    }
    return layout;
}

ProxiesListHeaderSelectorState pinnedHeader(const QList<double>& headerOffsets, double scrollOffset,
                                            double headerHeight)
{
    const qsizetype index = findInterval(headerOffsets, scrollOffset);
    double push = 0;
    if (index + 1 < headerOffsets.size() && index + 1 >= 0) {
        const double next = headerOffsets.at(index + 1);
        // The push begins once the next header is nearer than one header plus a gap. With a header
        // of 40, a gap of 8 and the next header at 300, start is 252, and a scroll offset of 260
        // pushes by 8.
        const double start = next - headerHeight - kProxiesGap;
        if (start < scrollOffset && scrollOffset < next)
            push = scrollOffset - start;
    }
    return { std::max(push, 0.0), int(index) };
}

} // namespace kestivo
