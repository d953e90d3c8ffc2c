#pragma once

// The 16-byte masks of older stored forms (XOR-masked texts and key files).
// They come from the build-time values as 32 hex digits; a build without the
// value, or with a value of another shape, cannot read those older forms.

#include <QByteArray>
#include <QString>

#include <optional>

namespace kestivo {

/// Mask of the older "obf:" preference form.
inline const QString kObfMaskSetting = QStringLiteral("LEGACY_OBF_MASK_HEX");
/// Mask of the older profile key file form.
inline const QString kProfileKeyFileMaskSetting = QStringLiteral("LEGACY_PROFILE_KEY_MASK_HEX");

std::optional<QByteArray> legacyMask(const QString& setting);

} // namespace kestivo
