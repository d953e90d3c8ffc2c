#include "account/models/sealed_text_codec.h"

#include "common/security/data_protection.h"
#include "common/security/url_obfuscation.h"

#include <stdexcept>

namespace kestivo::account {

QString sealCredential(const QString& plain)
{
    if (plain.isEmpty())
        return plain;
    const DataProtection& protection = DataProtection::instance();
    if (!protection.isReady())
        throw std::runtime_error("the protection key is not loaded");
    return protection.protectTextNow(plain);
}

QString openCredential(const Json& stored)
{
    if (!stored.is_string())
        return {};
    const QString text = QString::fromStdString(stored.get<std::string>());
    if (DataProtection::isProtectedText(text)) {
        const DataProtection& protection = DataProtection::instance();
        if (protection.isReady()) {
            if (auto plain = protection.unprotectTextNow(text))
                return *plain;
        }
        // Sealed with a key this run does not have: no credential, never
        // the sealed text taken for one (the panel gives the record again).
        return {};
    }
    try {
        // The masked form of earlier versions; plain text comes back unchanged.
        return deobfuscateUrl(text);
    } catch (const std::exception&) {
        // Without the build's mask key the stored text is kept as it is.
        return text;
    }
}

} // namespace kestivo::account
