/*
 * Classifies proxy nodes by name and type and sorts them into the sections of a page.
 * sectionNodes() makes one pass over the input, asks the other helpers where each node belongs,
 * and joins the filled sections at the end. The helpers keep no state apart from lookup sets built
 * on first use.
 */
#include "views/proxies/node_sections.h"

#include "common/enum_traits.h"
#include "common/region_label.h"

#include <QMap>

namespace kestivo {

namespace {

bool isRegionalIndicator(char32_t c)
{
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}

bool isBuiltInOutbound(const QString& name)
{
    // Compared in upper case, so "direct" counts as built in too.
    static const QStringList names { QStringLiteral("DIRECT"), QStringLiteral("REJECT"), QStringLiteral("REJECT-DROP"),
                                     QStringLiteral("COMPATIBLE"), QStringLiteral("PASS") };
    return names.contains(name.toUpper());
}

} // namespace

std::optional<QString> nodeCountryCode(const QString& name)
{
    if (auto fromFlag = countryCodeFromFlag(name))
        return fromFlag->toUpper();
    if (auto region = nodeRegionCode(name))
        return region->toUpper();
    return std::nullopt;
}

bool isGroupMember(const Proxy& node)
{
    // Built once from the enum, in lower case on both sides, so a new GroupType is recognised
    // without a change here.
    static const QSet<QString> groupTypes = [] {
        QSet<QString> types;
        for (GroupType member : enumValues<GroupType>())
            types.insert(enumName(member).toLower());
        return types;
    }();
    return groupTypes.contains(node.type.toLower());
}

QString stripLeadingFlag(const QString& name)
{
    // Counted in code points, a flag is two elements here but four units in name. For a flag, a
    // space and "Tokyo", at moves from 4 to 5 and "Tokyo" is returned.
    const QList<uint> points = name.toUcs4();
    if (points.size() < 2 || !isRegionalIndicator(points[0]) || !isRegionalIndicator(points[1]))
        return name;
    // Each regional indicator is a surrogate pair: four UTF-16 units.
    qsizetype at = 4;
    while (at < name.size() && name.at(at).isSpace())
        ++at;
    return name.mid(at);
}

QList<NodeSection> sectionNodes(const QList<Proxy>& nodes, const QSet<QString>& favorites)
{
    NodeSection favored { NodeSectionKind::favorites, {}, {} };
    NodeSection groups { NodeSectionKind::groups, {}, {} };
    NodeSection other { NodeSectionKind::other, {}, {} };
    QList<NodeSection> countries;
    for (const Proxy& node : nodes) {
        // The order of the tests decides: a favourite nested group goes to the favourites, not to
        // the groups.
        if (favorites.contains(node.name)) {
            favored.nodes.append(node);
        } else if (isGroupMember(node) || isBuiltInOutbound(node.name)) {
            groups.nodes.append(node);
        } else if (const auto code = nodeCountryCode(node.name)) {
            // A linear search over a list keeps the countries in first-seen order: JP, US, JP
            // gives JP with two nodes, then US.
            auto it = std::find_if(countries.begin(), countries.end(),
                                   [&](const NodeSection& s) { return s.countryCode == *code; });
            if (it == countries.end())
                countries.append({ NodeSectionKind::country, *code, { node } });
            else
                it->nodes.append(node);
        } else {
            other.nodes.append(node);
        }
    }
    QList<NodeSection> out;
    for (const NodeSection* section : { &favored, &groups })
        if (!section->nodes.isEmpty())
            out.append(*section);
    // Country sections need no empty check, as each is created with its first node.
    out.append(countries);
    if (!other.nodes.isEmpty())
        out.append(other);
    return out;
}

} // namespace kestivo
