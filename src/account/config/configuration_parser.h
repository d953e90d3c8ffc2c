#pragma once

// Turns a fetched remote configuration document into its normalised form
// (three shapes are accepted) and the normalised form into records.

#include "account/config/config_validator.h"
#include "account/config/parsed_configuration.h"
#include "common/json.h"

#include <QString>

#include <optional>
#include <stdexcept>

namespace kestivo::account {

class ConfigurationParseException : public std::runtime_error {
public:
    explicit ConfigurationParseException(const QString& message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    { }
    const QString& message() const { return m_message; }
    /// "ConfigurationParseException: " and the message.
    QString toString() const { return QStringLiteral("ConfigurationParseException: ") + m_message; }

private:
    QString m_message;
};

class ConfigurationParser {
public:
    /// The normalised map of a host list ("domains"), a full document or a
    /// panel address list ("panel_urls"); none for any other document.
    /// Throws std::invalid_argument for a wrong type inside "domains" or
    /// "panel_urls".
    static std::optional<Json> extractConfigFromRemoteResult(const Json& document);

    /// Validates and parses a normalised map. Throws
    /// ConfigurationParseException.
    ParsedConfiguration parseFromJson(const Json& map, const QString& provider) const;

private:
    ConfigValidator m_validator;
};

} // namespace kestivo::account
