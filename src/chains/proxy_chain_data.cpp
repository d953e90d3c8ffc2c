/*
 * Builds, repairs, reads and writes the chain record. Every way to a changed record ends in the
 * constructor, which limits the list to 8, normalises it and clamps the current index; the other
 * methods therefore index the chains without checks. Stored objects come in two forms, a "chains"
 * list or a single chain in top-level "entry", "exit" and "label", and writing fills in both.
 * Names, labels and numbers that cannot be read count as absent, and normalising then supplies
 * missing numbers.
 */
#include "chains/proxy_chain_data.h"

#include "common/text_keys.h"
#include "l10n/app_localizations.h"

#include <QSet>

#include <algorithm>

#include <limits>
#include <stdexcept>

namespace kestivo {

namespace {

const QString kLegacyLabelPrefix = QStringLiteral("链式代理 ");

bool named(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

std::optional<QString> stringMember(const Json& map, const char* key)
{
    const auto it = map.find(key);
    if (it == map.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get_ref<const Json::string_t&>());
}

std::optional<qint64> integerMember(const Json& map, const char* key)
{
    const auto it = map.find(key);
    if (it == map.end())
        return std::nullopt;
    // Has to come before the signed test, since is_number_integer is true for unsigned values as
    // well. A value above the qint64 maximum would turn negative in the cast, so it reads as
    // absent, as does a fraction such as 2.5.
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        if (value > std::uint64_t(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(value);
    }
    if (it->is_number_integer())
        return it->get<qint64>();
    return std::nullopt;
}

Json textOrNull(const std::optional<QString>& text)
{
    return text ? Json(text->toStdString()) : Json(nullptr);
}

/// The number of an old "链式代理 N" label, when it fits.
std::optional<qint64> legacyNumber(const QString& label)
{
    if (!label.startsWith(kLegacyLabelPrefix))
        return std::nullopt;
    const QStringView digits = QStringView(label).mid(kLegacyLabelPrefix.size());
    if (digits.isEmpty())
        return std::nullopt;
    // toLongLong would accept a sign, so the digits are checked first: "链式代理 -3" stays an ordinary
    // label.
    for (const QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok);
    // A number too large for qint64 clears ok, and the text then stays a label.
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

bool ChainDef::active() const
{
    return named(entry) && named(exit) && *entry != *exit;
}

bool ChainDef::isEmpty() const
{
    return !named(entry) && !named(exit) && !named(label);
}

ChainDef ChainDef::copyWith(const std::optional<QString>& nextEntry, const std::optional<QString>& nextExit,
                            const std::optional<QString>& nextLabel, bool clearEntry, bool clearExit,
                            bool clearLabel) const
{
    ChainDef next = *this;
    if (clearEntry)
        next.entry.reset();
    else if (nextEntry)
        next.entry = nextEntry;
    if (clearExit)
        next.exit.reset();
    else if (nextExit)
        next.exit = nextExit;
    if (clearLabel)
        next.label.reset();
    else if (nextLabel)
        next.label = nextLabel;
    return next;
}

ChainDef ChainDef::fromJson(const Json& map)
{
    return ChainDef { stringMember(map, "entry"), stringMember(map, "exit"), stringMember(map, "label"),
                      integerMember(map, "seq") };
}

Json ChainDef::toJson() const
{
    Json out = Json::object();
    out["entry"] = textOrNull(entry);
    out["exit"] = textOrNull(exit);
    // An empty label is left out while entry and exit are written as null; fromJson reads both
    // forms as absent.
    if (named(label))
        out["label"] = label->toStdString();
    if (seq)
        out["seq"] = *seq;
    return out;
}

ProxyChainData::ProxyChainData(Json nodes, QList<ChainDef> chains, qint64 current, std::optional<QString> entry,
                               std::optional<QString> exit, std::optional<QString> label)
    : m_nodes(nodes.is_array() ? std::move(nodes) : Json::array())
{
    // The separate entry, exit and label are used only when no list is given. The cut to 8 comes
    // before normalising, so dropped chains neither reserve a number nor force a label to change.
    if (chains.isEmpty())
        chains = { ChainDef { std::move(entry), std::move(exit), std::move(label), std::nullopt } };
    else if (chains.size() > kMaxChains)
        chains.resize(kMaxChains);
    m_chains = normalize(std::move(chains));
    // The list holds at least one chain here, which clamp needs for a valid upper bound. With 3
    // chains, a current of 12 becomes 2 and -1 becomes 0.
    m_current = qsizetype(std::clamp<qint64>(current, 0, m_chains.size() - 1));
}

const ProxyChainData& ProxyChainData::empty()
{
    static const ProxyChainData data;
    return data;
}

QString ProxyChainData::defaultLabel()
{
    const QString text = appLocalizations().text(msg::proxyChain);
    // A catalogue that hands back the message's own name has no translation, so this counts as no
    // answer.
    if (text.isEmpty() || text == msg::proxyChain.name())
        return QStringLiteral("链式代理");
    return text;
}

bool ProxyChainData::anyActive() const
{
    return std::any_of(m_chains.begin(), m_chains.end(), [](const ChainDef& c) { return c.active(); });
}

ProxyChainData ProxyChainData::copyWith(const std::optional<QString>& entry, const std::optional<QString>& exit,
                                        const std::optional<QString>& label, bool clearEntry, bool clearExit,
                                        bool clearLabel, const std::optional<Json>& nodes) const
{
    QList<ChainDef> chains = m_chains;
    chains[m_current] = chains[m_current].copyWith(entry, exit, label, clearEntry, clearExit, clearLabel);
    // Going through the constructor normalises the new label again: renaming the current chain to
    // a label that an earlier chain has appends a number to it.
    return ProxyChainData(nodes ? *nodes : m_nodes, std::move(chains), m_current);
}

ProxyChainData ProxyChainData::withNodes(Json nodes) const
{
    return ProxyChainData(std::move(nodes), m_chains, m_current);
}

ProxyChainData ProxyChainData::withChains(QList<ChainDef> chains, qint64 current) const
{
    return ProxyChainData(m_nodes, std::move(chains), current);
}

QList<ChainDef> ProxyChainData::normalize(QList<ChainDef> chains)
{
    // First pass: labels. An old numbered label gives up its number only when the chain has no
    // seq; otherwise it is kept as text. This must precede the numbering so that recovered numbers
    // count as taken.
    for (ChainDef& chain : chains) {
        const QString trimmed = chain.label ? chain.label->trimmed() : QString();
        if (trimmed.isEmpty()) {
            chain.label.reset();
            continue;
        }
        if (!chain.seq) {
            if (const auto number = legacyNumber(trimmed)) {
                chain.label.reset();
                chain.seq = number;
                continue;
            }
        }
        chain.label = trimmed;
    }

    // Second pass: numbers. Those already present are all collected first, so a later chain's
    // number is not handed to an earlier one. Chains with seq 2, none, none end as 2, 1, 3.
    // Existing numbers are not changed, even when two are equal.
    QSet<qint64> numbers;
    for (const ChainDef& chain : chains)
        if (chain.seq)
            numbers.insert(*chain.seq);
    qint64 next = 1;
    for (ChainDef& chain : chains) {
        if (chain.seq)
            continue;
        while (numbers.contains(next))
            ++next;
        chain.seq = next;
        numbers.insert(next);
    }

    // Third pass: repeated labels. The first holder keeps its label and later ones get the
    // smallest free suffix from 2 up. "A", "A", "A 2" become "A", "A 2", "A 2 2", because the
    // second chain has taken "A 2" by the time the third is reached.
    QSet<QString> seen;
    for (ChainDef& chain : chains) {
        if (!named(chain.label))
            continue;
        QString label = *chain.label;
        if (seen.contains(label)) {
            int n = 2;
            while (seen.contains(label + QLatin1Char(' ') + QString::number(n)))
                ++n;
            label += QLatin1Char(' ') + QString::number(n);
        }
        seen.insert(label);
        chain.label = label;
    }
    return chains;
}

ProxyChainData ProxyChainData::fromJson(const Json& map)
{
    Json nodes = Json::array();
    if (const auto it = map.find("nodes"); it != map.end() && !it->is_null()) {
        // Missing and null both mean no nodes. Any other non-list value throws, so it is not
        // silently replaced by an empty list; entries that are not objects are just skipped.
        if (!it->is_array())
            throw std::runtime_error("\"nodes\" is not a list");
        for (const Json& node : *it)
            if (node.is_object())
                nodes.push_back(node);
    }
    // An absent, empty or mistyped "chains" falls through to the single-chain form below. A list
    // whose entries are all skipped does not: it yields one blank chain, as the top-level fields
    // are not consulted.
    if (const auto it = map.find("chains"); it != map.end() && it->is_array() && !it->empty()) {
        QList<ChainDef> chains;
        for (const Json& chain : *it)
            if (chain.is_object())
                chains.append(ChainDef::fromJson(chain));
        return ProxyChainData(std::move(nodes), std::move(chains), integerMember(map, "current").value_or(0));
    }
    return ProxyChainData(std::move(nodes), {}, 0, stringMember(map, "entry"), stringMember(map, "exit"),
                          stringMember(map, "label"));
}

Json ProxyChainData::toJson() const
{
    // The top-level fields mirror the first chain, not the current one. They are what fromJson
    // falls back on when "chains" cannot be used.
    const ChainDef& first = m_chains.first();
    Json out = Json::object();
    out["nodes"] = m_nodes;
    out["entry"] = textOrNull(first.entry);
    out["exit"] = textOrNull(first.exit);
    if (named(first.label))
        out["label"] = first.label->toStdString();
    Json chains = Json::array();
    for (const ChainDef& chain : m_chains)
        chains.push_back(chain.toJson());
    out["chains"] = std::move(chains);
    out["current"] = m_current;
    return out;
}

bool ProxyChainData::operator==(const ProxyChainData& other) const
{
    return m_current == other.m_current && m_chains == other.m_chains && m_nodes == other.m_nodes;
}

} // namespace kestivo
