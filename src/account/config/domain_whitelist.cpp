/*
 * Decides whether an address may be used by cutting out its host and comparing that with a list of
 * domain suffixes. filter and isAllowed go through hostOf and then hostMatches, and an address
 * whose host cannot be determined is refused while the list is on. The suffixes are read from the
 * build values on first use and shared by all calls until reload drops them.
 */
#include "account/config/domain_whitelist.h"

#include "common/build_values.h"

#include <QRegularExpression>
#include <QUrl>

namespace kestivo::account {

namespace {

// No value means not read yet, while an empty list means read and switched off; the optional keeps
// the two apart.
std::optional<QStringList>& cachedSuffixes()
{
    static std::optional<QStringList> list;
    return list;
}

QString withoutTrailingDot(QString host)
{
    if (host.endsWith(u'.'))
        host.chop(1);
    return host;
}

} // namespace

QStringList DomainWhitelist::suffixes()
{
    if (!cachedSuffixes()) {
        QStringList list;
        // A setting of " A.test, ,b.test,a.test" yields a.test and b.test: blank pieces and
        // repeats are skipped.
        const auto pieces = BuildValues::instance().value(QStringLiteral("ZUVI_ALLOWED_DOMAINS")).split(u',');
        for (const auto& piece : pieces) {
            const QString suffix = piece.trimmed().toLower();
            if (!suffix.isEmpty() && !list.contains(suffix))
                list << suffix;
        }
        cachedSuffixes() = list;
    }
    return *cachedSuffixes();
}

void DomainWhitelist::reload()
{
    cachedSuffixes().reset();
}

// Kept addresses stay as they were given, in their order; the host is extracted only for the
// decision.
QStringList DomainWhitelist::filter(const QStringList& addresses)
{
    if (!enabled())
        return addresses;
    QStringList kept;
    for (const auto& address : addresses) {
        if (isAllowed(address))
            kept << address;
    }
    return kept;
}

bool DomainWhitelist::isAllowed(const QString& address)
{
    if (!enabled())
        return true;
    const auto host = hostOf(address);
    return host && isHostAllowed(*host);
}

// Expects a bare host as hostOf returns it; a port left on it would be refused for its colon.
bool DomainWhitelist::isHostAllowed(const QString& host)
{
    return !enabled() || hostMatches(host, suffixes());
}

bool DomainWhitelist::hostMatches(const QString& host, const QStringList& suffixes)
{
    static const QRegularExpression ipv4(QStringLiteral("^\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}$"));
    const QString h = host.toLower();
    // Refuses IPv4 and IPv6 literals even if the suffix list names them.
    if (h.isEmpty() || ipv4.match(h).hasMatch() || h.contains(u':'))
        return false;
    for (const auto& raw : suffixes) {
        const QString suffix = raw.toLower();
        if (suffix.isEmpty())
            continue;
        // The added dot makes the match end at a label border: a.test admits a.test and x.a.test
        // but not xa.test. Suffixes are thus written without a leading dot.
        if (h == suffix || h.endsWith(u'.' + suffix))
            return true;
    }
    return false;
}

std::optional<QString> DomainWhitelist::hostOf(const QString& text)
{
    static const QRegularExpression scheme(QStringLiteral("^[a-zA-Z][a-zA-Z0-9+.-]*://"));
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    QString rest = trimmed;
    const auto schemeMatch = scheme.match(rest);
    const bool hasScheme = schemeMatch.hasMatch();
    if (hasScheme)
        rest = rest.mid(schemeMatch.capturedLength());
    static const QRegularExpression cut(QStringLiteral("[/?#\\\\]"));
    if (const auto at = rest.indexOf(cut); at >= 0)
        rest = rest.left(at);
    if (rest.isEmpty())
        return std::nullopt;
    if (const auto at = rest.lastIndexOf(u'@'); at >= 0)
        rest = rest.mid(at + 1);
    if (rest.isEmpty())
        return std::nullopt;

    QString host;
    if (rest.startsWith(u'[')) {
        const auto close = rest.indexOf(u']');
        if (close < 0)
            return std::nullopt;
        return rest.mid(1, close - 1).toLower();
    }
    // Exactly one colon separates a port. More than one means an unbracketed IPv6 literal, which
    // stays whole and is refused by hostMatches.
    if (rest.count(u':') == 1)
        rest = rest.left(rest.indexOf(u':'));
    host = withoutTrailingDot(rest);
    if (host.isEmpty())
        return std::nullopt;
    host = host.toLower();
    if (!hasScheme)
        return host;

    const QUrl parsed(trimmed, QUrl::StrictMode);
    if (!parsed.isValid())
        return std::nullopt;
    // Both hosts are lower-cased and lose a trailing dot before the comparison, so only a real
    // disagreement about the host rejects the address.
    const QString parsedHost = withoutTrailingDot(parsed.host(QUrl::FullyDecoded).toLower());
    if (parsedHost != host)
        return std::nullopt;
    return host;
}

} // namespace kestivo::account
