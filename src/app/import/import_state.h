#pragma once

// The steps and outcome of a subscription import, as the import service
// reports them and the import notifier publishes them.

#include "common/date_time.h"
#include "common/enum_traits.h"

#include <QString>

#include <optional>

namespace kestivo {

KESTIVO_ENUM(ImportStatus, idle, downloading, validating, adding, cleaning, success, failed)
KESTIVO_ENUM(ImportErrorType, networkError, downloadError, validationError, storageError, unknownError)

struct ImportResult {
    bool success = false;
    /// What to show the user; none for a success.
    std::optional<QString> message;

    static ImportResult succeeded() { return ImportResult { true, std::nullopt }; }
    static ImportResult failure(const QString& message) { return ImportResult { false, message }; }
    bool operator==(const ImportResult&) const = default;
};

/// The published state of subscription imports. copyWith never clears a
/// field: an absent argument keeps the old value.
struct ImportState {
    ImportStatus status = ImportStatus::idle;
    std::optional<QString> message;
    std::optional<QString> currentUrl;
    std::optional<ImportResult> lastResult;
    bool isImporting = false;
    std::optional<DateTime> lastSuccessTime;

    bool operator==(const ImportState&) const = default;
};

} // namespace kestivo
