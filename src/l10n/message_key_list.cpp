#include "l10n/message_key_list.h"

#include "common/json.h"

#include <QFile>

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
    int nextTemplate = 0;
    for (const auto& entry : entries) {
        MessageKey key { QString::fromStdString(entry.at("key").get<std::string>()), entry.value("args", 0), -1 };
        if (key.argCount > 0)
            key.templateId = nextTemplate++;
        m_index.insert(key.key, m_keys.size());
        m_keys.append(key);
    }
}

const MessageKey* MessageKeyList::find(const QString& key) const
{
    const auto it = m_index.constFind(key);
    return it == m_index.cend() ? nullptr : &m_keys[*it];
}

} // namespace kestivo
