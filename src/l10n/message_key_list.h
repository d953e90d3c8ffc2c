#pragma once

// The complete set of message keys, in catalogue order (ascending by code
// unit), with each template's argument count and id. Every catalogue holds
// exactly these keys; the list is read once from the embedded key file and
// kept as one block of text that the keys point into.

#include <QList>
#include <QString>

#include <vector>

namespace kestivo {

struct MessageKey {
    QString key;
    int argCount = 0; ///< 0 for a simple message, 1 or 2 for a template
    int templateId = -1; ///< m0..m103 in key order; -1 for a simple message

    bool isTemplate() const { return templateId >= 0; }
};

class MessageKeyList {
public:
    static const MessageKeyList& instance();

    const QList<MessageKey>& keys() const { return m_keys; }
    /// The key's entry, or nullptr when the name is no message key.
    const MessageKey* find(const QString& key) const;

private:
    MessageKeyList();

    /// Every key's text, one after another; never changed once built.
    QString m_block;
    QList<MessageKey> m_keys;
    /// Indexes into m_keys, sorted by key.
    std::vector<quint32> m_byKey;
};

} // namespace kestivo
