#include "desktop/lan_bypass.h"

#include "state/preferences.h"

#include <cstdint>

namespace kestivo {

namespace {

struct Cidr {
    std::uint32_t address = 0;
    int prefix = 0;

    static Cidr parse(const QString& text)
    {
        const auto parts = text.split(u'/');
        Cidr cidr;
        cidr.prefix = parts.value(1).toInt();
        for (const auto& octet : parts.value(0).split(u'.'))
            cidr.address = (cidr.address << 8) + octet.toUInt();
        // Clears host bits, because walk relies on each block starting at its own boundary.
        cidr.address &= mask(cidr.prefix);
        return cidr;
    }

    // Prefix 0 is a case of its own because shifting 32 bits by 32 is undefined. A /10 gives
    // 0xFFC00000.
    static std::uint32_t mask(int prefix) { return prefix == 0 ? 0 : ~std::uint32_t(0) << (32 - prefix); }

    /// `other` lies inside this block.
    bool contains(const Cidr& other) const
    {
        return other.prefix >= prefix && ((address ^ other.address) & mask(prefix)) == 0;
    }

    QString format() const
    {
        return QStringLiteral("%1.%2.%3.%4/%5")
            .arg(address >> 24)
            .arg((address >> 16) & 0xFF)
            .arg((address >> 8) & 0xFF)
            .arg(address & 0xFF)
            .arg(prefix);
    }
};

void walk(const Cidr& block, const QList<Cidr>& excluded, QStringList& out)
{
    bool holdsExcluded = false;
    for (const auto& e : excluded) {
        if (e.contains(block))
            return;
        holdsExcluded = holdsExcluded || block.contains(e);
    }
    if (!holdsExcluded) {
        out.append(block.format());
        return;
    }
    const int next = block.prefix + 1;
    // The lower half goes first, which keeps the output ascending.
    walk({ block.address, next }, excluded, out);
    walk({ block.address + (std::uint32_t(1) << (31 - block.prefix)), next }, excluded, out);
}

} // namespace

LanBypass::LanBypass(Preferences& preferences)
    : m_preferences(preferences)
{ }

QCoro::Task<> LanBypass::load()
{
    try {
        const bool enabled = co_await m_preferences.getFlag(kKey, true);
        m_enabled->set(enabled);
    } catch (const std::exception&) {
        // An unreadable store keeps the current switch.
    }
}

LanBypass& lanBypass()
{
    static LanBypass instance(preferences());
    return instance;
}

QStringList lanBypassRoutes()
{
    QList<Cidr> excluded;
    for (const char* text : { "10.0.0.0/8", "100.64.0.0/10", "127.0.0.0/8", "169.254.0.0/16", "172.16.0.0/12",
                              "192.168.0.0/16", "224.0.0.0/4", "240.0.0.0/4" })
        excluded.append(Cidr::parse(QString::fromLatin1(text)));
    QStringList routes;
    walk({ 0, 0 }, excluded, routes);
    routes << QStringLiteral("172.19.0.0/30") << QStringLiteral("2000::/3") << QStringLiteral("64:ff9b::/96")
           << QStringLiteral("fdfe:dcba:9876::/126");
    return routes;
}

} // namespace kestivo
