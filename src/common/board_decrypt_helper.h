#pragma once

// The panel's encrypted subscription: base64 of (base64 of the body) XORed
// with the build key, the body itself sometimes base64 again. Peeling stops
// at the first layer that does not decode strictly; the result must look like
// a core configuration document.
//
// The active key is the build's default key ("XOR_KEY") until the
// configuration-source mode sets another. Keys never appear in a log line or
// a text form.

#include <QByteArray>
#include <QString>

#include <optional>

namespace kestivo {

struct DecryptResult {
    bool success = false;
    QString content;
    std::optional<QString> keyUsed;
    QString message;

    /// The key shows as "<set>", never itself.
    QString toString() const;
};

class BoardDecryptHelper {
public:
    /// smartDecrypt with the active key; a failure without any attempt when
    /// that key is empty.
    static DecryptResult smartDecryptWithXorKey(const QString& data);
    static DecryptResult smartDecrypt(const QString& data, const QString& key);
    /// The peeled text, or "解密失败: " and the reason.
    static QString decryptXBoard(const QString& data, const QString& key);
    static QByteArray xorDecrypt(const QByteArray& bytes, const QByteArray& key);
    /// Looks like a core configuration document: has proxies or rules, or
    /// names a port.
    static bool isValidClashConfig(const QString& text);

    static QString activeKey();
    /// Only the configuration-source mode changes it.
    static void setActiveKey(const QString& key);
};

} // namespace kestivo
