/*
 * Reads the embedded key file into one block of text and finds keys in it by binary search. The
 * constructor goes over the entries twice: the first pass gathers the text and offsets, the second
 * makes keys that refer to the block without copying, which is only possible once the block no
 * longer moves.
 */
#include "l10n/message_key_list.h"

#include "common/json.h"

#include <QFile>

#include <algorithm>
#include <numeric>

namespace kestivo {

const MessageKeyList& MessageKeyList::instance()
{
    static const MessageKeyList list;
    return list;
}

MessageKeyList::MessageKeyList()
{
    QFile file(QStringLiteral(":/l10n/catalogues/keys.json"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("message key list is missing from the application resources");
    const auto entries = Json::parse(file.readAll().toStdString());
    QList<qsizetype> offsets;
    for (const auto& entry : entries) {
        offsets.append(m_block.size());
        m_block += QString::fromStdString(entry.at("key").get<std::string>());
    }
    // One offset more than there are keys, so the last key's length is a difference too: "ab" and
    // "cde" give 0, 2, 5.
    offsets.append(m_block.size());
    m_block.squeeze();
    // The keys point into the block, which is final from here on.
    int nextTemplate = 0;
    m_keys.reserve(offsets.size() - 1);
    qsizetype at = 0;
    for (const auto& entry : entries) {
        const QString key = QString::fromRawData(m_block.constData() + offsets[at], offsets[at + 1] - offsets[at]);
        ++at;
        MessageKey made { key, entry.value("args", 0), -1 };
        // Only templates use up an id: argument counts 0, 2, 1 give the ids -1, 0, 1.
        if (made.argCount > 0)
            made.templateId = nextTemplate++;
        m_keys.append(made);
    }
    m_byKey.resize(size_t(m_keys.size()));
    std::iota(m_byKey.begin(), m_byKey.end(), 0U);
    std::sort(m_byKey.begin(), m_byKey.end(), [this](quint32 a, quint32 b) { return m_keys[a].key < m_keys[b].key; });
}

const MessageKey* MessageKeyList::find(const QString& key) const
{
    const auto it = std::lower_bound(m_byKey.begin(), m_byKey.end(), key,
                                     [this](quint32 i, const QString& wanted) { return m_keys[i].key < wanted; });
    return it == m_byKey.end() || m_keys[*it].key != key ? nullptr : &m_keys[*it];
}

} // namespace kestivo
