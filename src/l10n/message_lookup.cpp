#include "l10n/message_lookup.h"

#include "common/json.h"
#include "l10n/message_key_list.h"

#include <QFile>

#include <map>
#include <memory>

namespace kestivo {

const MessageLookup* MessageLookup::forLocale(const QString& localeName)
{
    // Built once per language and never released; a name without a file is
    // remembered as absent too, so it is not probed again.
    static std::map<QString, std::unique_ptr<MessageLookup>> built;
    const auto it = built.find(localeName);
    if (it != built.end())
        return it->second.get();
    std::unique_ptr<MessageLookup> catalogue;
    const bool safeName = !localeName.isEmpty() && localeName.size() <= 16
        && std::all_of(localeName.begin(), localeName.end(), [](QChar c) { return c.isLetter() || c == u'_'; });
    QFile file(QStringLiteral(":/l10n/catalogues/%1.json").arg(localeName));
    if (safeName && file.open(QIODevice::ReadOnly))
        catalogue.reset(new MessageLookup(localeName, file.readAll()));
    return built.emplace(localeName, std::move(catalogue)).first->second.get();
}

MessageLookup::MessageLookup(const QString& localeName, const QByteArray& data)
    : m_localeName(localeName)
{
    const auto& keyList = MessageKeyList::instance();
    const auto document = Json::parse(data.toStdString());
    for (const auto& [name, value] : document.items()) {
        const auto key = QString::fromStdString(name);
        const auto text = value.get<QString>();
        const auto* entry = keyList.find(key);
        Message message { text, {} };
        if (entry && entry->isTemplate())
            message.pieces = parse(text, entry->argCount);
        m_keys.append(key);
        m_messages.insert(key, message);
    }
}

std::optional<QString> MessageLookup::rawText(const QString& key) const
{
    const auto it = m_messages.constFind(key);
    if (it == m_messages.cend())
        return std::nullopt;
    return it->text;
}

std::optional<QString> MessageLookup::evaluate(const QString& key, const QList<MessageArg>& args) const
{
    const auto it = m_messages.constFind(key);
    if (it == m_messages.cend())
        return std::nullopt;
    if (it->pieces.isEmpty())
        return it->text;
    return join(it->pieces, args);
}

QString MessageLookup::format(const QString& text, const QList<MessageArg>& args)
{
    return join(parse(text, static_cast<int>(args.size())), args);
}

QList<MessageLookup::Piece> MessageLookup::parse(const QString& text, int argCount)
{
    QList<Piece> pieces;
    QString literal;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool placeholder = text[i] == u'{' && i + 2 < text.size() && text[i + 1].isDigit() && text[i + 2] == u'}';
        const int index = placeholder ? text[i + 1].digitValue() : -1;
        if (index < 0 || index >= argCount) {
            literal += text[i];
            continue;
        }
        if (!literal.isEmpty())
            pieces.append({ literal, -1 });
        literal.clear();
        pieces.append({ {}, index });
        i += 2;
    }
    if (!literal.isEmpty() || pieces.isEmpty())
        pieces.append({ literal, -1 });
    return pieces;
}

QString MessageLookup::join(const QList<Piece>& pieces, const QList<MessageArg>& args)
{
    QString result;
    for (const auto& piece : pieces) {
        if (piece.argument < 0)
            result += piece.literal;
        else if (piece.argument < args.size())
            result += args[piece.argument].text();
        else
            result += QStringLiteral("{%1}").arg(piece.argument);
    }
    return result;
}

} // namespace kestivo
