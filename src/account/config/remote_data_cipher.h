#pragma once

// The remote configuration document is published plain or enciphered: base64
// of its UTF-8 bytes XORed with a repeating key. Deciphering accepts plain JSON
// as it is and otherwise peels one layer and proves the result is JSON.
//
// The default key is the build value "XOR_KEY"; it is a secret: only its
// length ever reaches a log line.

#include <QString>

#include <optional>

namespace kestivo::account {

class RemoteDataCipher {
public:
    /// What a build carries when no real key was supplied (the example build
    /// values' text).
    static constexpr const char* kPlaceholderKey = "replace-with-the-build-key";

    /// The build value "XOR_KEY"; empty when the build has none.
    static QString defaultKey();

    /// The JSON text to parse: the trimmed input when it already is JSON,
    /// else the deciphered text when one base64 + XOR layer under the key
    /// (the default key when none or empty) gives strict UTF-8 JSON with
    /// nothing after it; else the raw input unchanged, so the caller's parse
    /// fails. Never fails.
    static QString smartDecrypt(const QString& raw, const std::optional<QString>& key);
};

} // namespace kestivo::account
