#pragma once

// A success-or-error outcome with an optional value, and the description of
// one text input of an add-or-edit dialog.

#include "common/identity.h"
#include "common/record.h"
#include "common/type_name.h"
#include "enum/enums.h"

#include <QString>

#include <functional>
#include <optional>

namespace kestivo {

template <typename T> struct Result {
    std::optional<T> data;
    ResultType type = ResultType::success;
    QString message;

    static Result success(T value) { return Result { std::move(value), ResultType::success, QString() }; }
    static Result error(const QString& message) { return Result { std::nullopt, ResultType::error, message }; }

    bool isSuccess() const { return type == ResultType::success; }

    bool operator==(const Result&) const = default;
    friend size_t qHash(const Result& r, size_t seed)
    {
        return record::hashOf(r.data, record::hashOf(r.type, record::hashOf(r.message, seed)));
    }
    /// "Result<int>(data: 1, type: ResultType.success, message: )".
    QString toString() const
    {
        return QStringLiteral("Result<") + typeNameText<T>() + QStringLiteral(">(data: ") + record::textOf(data)
            + QStringLiteral(", type: ") + enumText(type) + QStringLiteral(", message: ") + message + QLatin1Char(')');
    }
};

/// Checks one input: the error to show, or none when valid.
using FieldValidator = std::function<std::optional<QString>(const std::optional<QString>&)>;

struct Field {
    QString label;
    QString value;
    /// Equal only to the same validator object.
    Identity<const FieldValidator> validator;
    KESTIVO_VALUE_RECORD(Field, KESTIVO_FIELD(label), KESTIVO_FIELD(value), KESTIVO_FIELD(validator))
};

} // namespace kestivo
