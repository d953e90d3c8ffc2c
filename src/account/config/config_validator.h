#pragma once

// Structural checks of a normalised remote configuration document before it
// may replace the one in use: it must say something, and the lists the client
// turns into records must have the fields those records need.

#include "common/enum_traits.h"
#include "common/json.h"

#include <QList>
#include <QString>

#include <limits>

namespace kestivo::account {

KESTIVO_ENUM(ValidationErrorType, missingField, invalidType, invalidFormat)

struct ValidationError {
    QString field;
    QString message;
    ValidationErrorType type = ValidationErrorType::missingField;

    /// "ValidationError(field: f, message: m, type: ValidationErrorType.x)"
    QString toString() const;
};

class ConfigValidator {
public:
    /// Every error, in a fixed order; with a limit only the first ones (a
    /// document of a million bad items is not worth a list of millions).
    QList<ValidationError> getValidationErrors(const Json& document,
                                               qsizetype limit = std::numeric_limits<qsizetype>::max()) const;
    bool validateConfiguration(const Json& document) const;
};

} // namespace kestivo::account
