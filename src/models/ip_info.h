#pragma once

// The exit-IP check's answer. It has no value equality: two answers are the
// same only when they are the same object.

#include "common/json.h"

#include <QString>

namespace kestivo {

class IpInfo {
public:
    IpInfo(QString ip, QString countryCode)
        : m_ip(std::move(ip))
        , m_countryCode(std::move(countryCode))
    { }

    /// {"ip", "country"}; throws std::invalid_argument("invalid json") when
    /// either is missing or not a text.
    static IpInfo fromCountryJson(const Json& object);
    /// {"ip", "country_code"}; same failure.
    static IpInfo fromCountryCodeJson(const Json& object);

    const QString& ip() const { return m_ip; }
    const QString& countryCode() const { return m_countryCode; }

    /// "IpInfo{ip: 1.2.3.4, countryCode: SG}".
    QString toString() const;

private:
    QString m_ip;
    QString m_countryCode;
};

} // namespace kestivo
