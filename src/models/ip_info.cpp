/*
 * Builds the exit-IP answer from either of two JSON shapes, with one helper that turns a wrong
 * shape into the same exception.
 */
#include "models/ip_info.h"

#include <stdexcept>

namespace kestivo {

namespace {

QString requiredText(const Json& object, const char* key)
{
    if (!object.is_object())
        throw std::invalid_argument("invalid json");
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        throw std::invalid_argument("invalid json");
    return it->get<QString>();
}

} // namespace

IpInfo IpInfo::fromCountryJson(const Json& object)
{
    // The "country" text is stored as the country code exactly as received.
    return IpInfo(requiredText(object, "ip"), requiredText(object, "country"));
}

IpInfo IpInfo::fromCountryCodeJson(const Json& object)
{
    return IpInfo(requiredText(object, "ip"), requiredText(object, "country_code"));
}

QString IpInfo::toString() const
{
    return QStringLiteral("IpInfo{ip: ") + m_ip + QStringLiteral(", countryCode: ") + m_countryCode + QLatin1Char('}');
}

} // namespace kestivo
