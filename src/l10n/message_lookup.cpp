/*
 * Builds each language's catalogue and words its messages with their arguments. Templates are cut
 * into pieces once, while the catalogue is built; a text with plural forms stays whole, because
 * its form depends on the number passed in. evaluate finds the message and then either formats the
 * plural text, returns the plain text or joins the stored pieces. format does the same work on a
 * loose text at call time: it chooses the plural forms, parses the result and joins it.
 */
#include "l10n/message_lookup.h"

#include "common/json.h"
#include "l10n/message_key_list.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <numeric>

#include <map>
#include <memory>

namespace kestivo {

namespace {

const QRegularExpression& pluralHead()
{
    // Captures a single digit, so a plural block can refer to arguments 0 to 9 only.
    static const QRegularExpression re(QStringLiteral("\\{(\\d)\\s*,\\s*plural\\s*,"));
    return re;
}

bool isPluralText(const QString& text)
{
    return pluralHead().match(text).hasMatch();
}

/// The index just past the brace that closes the one opened at `open`; -1
/// when it is never closed.
qsizetype pastClosingBrace(const QString& text, qsizetype open)
{
    // Inner braces only bring the depth back to 1: in "{0, plural, other {#}}" the first closing
    // brace ends the form and the second ends the block.
    int depth = 0;
    for (qsizetype i = open; i < text.size(); ++i) {
        if (text[i] == u'{')
            ++depth;
        else if (text[i] == u'}' && --depth == 0)
            return i + 1;
    }
    return -1;
}

} // namespace

const MessageLookup* MessageLookup::forLocale(const QString& localeName)
{
    // Built once per language and never released; a name without a file is
    // remembered as absent too, so it is not probed again.
    static std::map<QString, std::unique_ptr<MessageLookup>> built;
    const auto it = built.find(localeName);
    if (it != built.end())
        return it->second.get();
    std::unique_ptr<MessageLookup> catalogue;
    // The name becomes part of a resource path, so only letters and underscores may reach it:
    // "zh_CN" passes, "../en" does not and is remembered as absent.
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
    const auto append = [this](const QString& text) {
        // The offset is the block's size before the text is added: "ok" and then "Yes" in an empty
        // block give offset 0, length 2 and offset 2, length 3. Offsets stay right when the
        // growing block moves, which pointers would not.
        const Span span { quint32(m_block.size()), quint32(text.size()) };
        m_block += text;
        return span;
    };
    m_messages.reserve(document.size());
    for (const auto& [name, value] : document.items()) {
        const auto key = QString::fromStdString(name);
        const auto text = value.get<QString>();
        // Braced initialisers run from left to right, so the key lies in the block just before its
        // text.
        Message message { append(key), append(text) };
        // A name that is not in the key list, or is there without arguments, gets neither the
        // plural mark nor pieces, and its text is later returned as written.
        if (const auto* entry = keyList.find(key); entry && entry->isTemplate() && isPluralText(text)) {
            message.plural = true;
        } else if (entry && entry->isTemplate()) {
            message.firstPiece = quint32(m_pieces.size());
            // The text's offset goes in as the base, so that the literal pieces point into m_block
            // and not into this temporary string.
            parse(text, message.text.offset, entry->argCount, m_pieces);
            message.pieceCount = quint32(m_pieces.size()) - message.firstPiece;
        }
        m_messages.push_back(message);
    }
    // Nothing is taken from the block before it is final: the texts handed
    // out point into it.
    m_block.squeeze();
    m_pieces.shrink_to_fit();
    // The document's keys are unique (the parser keeps the last value of a
    // repeated one).
    m_byKey.resize(m_messages.size());
    std::iota(m_byKey.begin(), m_byKey.end(), 0U);
    std::sort(m_byKey.begin(), m_byKey.end(), [this](quint32 a, quint32 b) { return keyOf(a) < keyOf(b); });
}

QStringView MessageLookup::keyOf(quint32 index) const
{
    const Span key = m_messages[index].key;
    return QStringView(m_block).mid(key.offset, key.length);
}

QStringList MessageLookup::keys() const
{
    QStringList names;
    names.reserve(qsizetype(m_messages.size()));
    for (quint32 i = 0; i < m_messages.size(); ++i)
        names.append(keyOf(i).toString());
    return names;
}

const MessageLookup::Message* MessageLookup::find(QStringView key) const
{
    const auto it = std::lower_bound(m_byKey.begin(), m_byKey.end(), key,
                                     [this](quint32 i, QStringView wanted) { return keyOf(i) < wanted; });
    if (it == m_byKey.end() || keyOf(*it) != key)
        return nullptr;
    return &m_messages[*it];
}

QString MessageLookup::textOf(Span span) const
{
    // The result is not null-terminated, since the next entry follows directly in the block.
    // Changing the returned string makes it copy first.
    return QString::fromRawData(m_block.constData() + span.offset, qsizetype(span.length));
}

std::optional<QString> MessageLookup::rawText(const QString& key) const
{
    const Message* message = find(key);
    if (!message)
        return std::nullopt;
    return textOf(message->text);
}

std::optional<QString> MessageLookup::evaluate(const QString& key, const QList<MessageArg>& args) const
{
    const Message* message = find(key);
    if (!message)
        return std::nullopt;
    // Must come before the piece count is tested: a plural message has no pieces either, and its
    // raw "{0, plural, ...}" would be returned.
    if (message->plural)
        return format(textOf(message->text), args, m_localeName);
    if (message->pieceCount == 0)
        return textOf(message->text);
    return join(m_block, m_pieces.data() + message->firstPiece, message->pieceCount, args);
}

QString MessageLookup::format(const QString& text, const QList<MessageArg>& args, const QString& localeName)
{
    const QString chosen = choosePluralForms(text, args, localeName).value_or(text);
    std::vector<Piece> pieces;
    // Base 0, because the pieces refer to `chosen` itself. The count is that of the arguments
    // given, so "{0} / {1}" with the single argument 5 becomes "5 / {1}".
    parse(chosen, 0, static_cast<int>(args.size()), pieces);
    return join(chosen, pieces.data(), pieces.size(), args);
}

QString MessageLookup::pluralCategory(const QString& localeName, qint64 number)
{
    const qint64 n = number < 0 ? -number : number;
    const QStringView language = QStringView(localeName).left(2);
    if (language == u"ru" || language == u"uk") {
        // In these languages 1 and 21 are "one", but 11 is not. Likewise 22 is "few", while 13
        // ends in 3 yet lies in 12 to 14 and falls through to "many", as do 0 and 5.
        if (n % 10 == 1 && n % 100 != 11)
            return QStringLiteral("one");
        if (n % 10 >= 2 && n % 10 <= 4 && (n % 100 < 12 || n % 100 > 14))
            return QStringLiteral("few");
        return QStringLiteral("many");
    }
    // Chinese and Japanese words do not change with the number.
    if (language == u"zh" || language == u"ja")
        return QStringLiteral("other");
    return n == 1 ? QStringLiteral("one") : QStringLiteral("other");
}

std::optional<QString> MessageLookup::choosePluralForms(const QString& text, const QList<MessageArg>& args,
                                                        const QString& localeName)
{
    auto head = pluralHead().match(text);
    if (!head.hasMatch())
        return std::nullopt;
    QString out;
    qsizetype from = 0;
    while (head.hasMatch()) {
        const qsizetype start = head.capturedStart();
        const qsizetype end = pastClosingBrace(text, start);
        // A block that is never closed ends the search; the text from there on is copied unchanged
        // after the loop.
        if (end < 0)
            break;
        out += QStringView(text).mid(from, start - from);
        const int argument = head.captured(1).toInt();
        const QString number = argument < args.size() ? args[argument].text() : QString();
        bool whole = false;
        const qint64 value = number.toLongLong(&whole);
        // A missing argument gives an empty text, which does not parse as a whole number; like
        // "1.5" it takes the "other" form.
        const QString category = whole ? pluralCategory(localeName, value) : QStringLiteral("other");
        // The forms: a selector ("one", "=0") followed by its braced text.
        std::optional<QString> exact, ofCategory, other;
        qsizetype i = head.capturedEnd();
        // end - 1 is the block's own closing brace, so the scan for selectors stops in front of
        // it.
        while (i < end - 1) {
            while (i < end - 1 && text[i].isSpace())
                ++i;
            const qsizetype selectorStart = i;
            while (i < end - 1 && text[i] != u'{' && !text[i].isSpace())
                ++i;
            const QString selector = text.mid(selectorStart, i - selectorStart);
            while (i < end - 1 && text[i].isSpace())
                ++i;
            if (i >= end - 1 || text[i] != u'{')
                break;
            const qsizetype formEnd = pastClosingBrace(text, i);
            if (formEnd < 0 || formEnd > end)
                break;
            // Drops the form's two braces: "{# rules}" is 9 characters long, so 7 are taken,
            // starting after the first.
            const QString form = text.mid(i + 1, formEnd - i - 2);
            if (whole && selector == u'=' + QString::number(value))
                exact = form;
            else if (selector == category)
                ofCategory = form;
            else if (selector == u"other")
                other = form;
            i = formEnd;
        }
        // With English rules "{0, plural, =0 {none} one {# rule} other {# rules}}" gives "none"
        // for 0, "1 rule" for 1 and "3 rules" for 3. With no matching form at all the block
        // becomes empty.
        QString form = exact.value_or(ofCategory.value_or(other.value_or(QString())));
        // The number goes in only within the chosen form; a "#" elsewhere in the message stays.
        out += form.replace(u'#', number);
        from = end;
        // The search goes on behind the block, so a plural block nested in a form is not worked
        // out.
        head = pluralHead().match(text, end);
    }
    out += QStringView(text).mid(from);
    return out;
}

void MessageLookup::parse(QStringView text, quint32 base, int argCount, std::vector<Piece>& out)
{
    // `out` may already hold the pieces of earlier messages, so whether this text added one is
    // measured from here.
    const size_t first = out.size();
    qsizetype literalStart = 0;
    const auto endLiteral = [&](qsizetype end) {
        if (end > literalStart)
            out.push_back({ { base + quint32(literalStart), quint32(end - literalStart) }, -1 });
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool placeholder = text[i] == u'{' && i + 2 < text.size() && text[i + 1].isDigit() && text[i + 2] == u'}';
        const int index = placeholder ? text[i + 1].digitValue() : -1;
        // An index beyond argCount is no placeholder: its braces stay part of the surrounding
        // literal.
        if (index < 0 || index >= argCount)
            continue;
        endLiteral(i);
        out.push_back({ {}, index });
        // Moves to the closing brace, and the loop's own step goes past it. "a{0}b" gives the
        // literal at 0, argument 0, and a literal starting at 4.
        i += 2;
        literalStart = i + 1;
    }
    endLiteral(text.size());
    // An empty template still gets one empty piece, so a piece count of 0 is left to messages that
    // were never parsed.
    if (out.size() == first)
        out.push_back({ { base, 0 }, -1 });
}

QString MessageLookup::join(QStringView block, const Piece* pieces, size_t count, const QList<MessageArg>& args)
{
    QString result;
    for (size_t i = 0; i < count; ++i) {
        // Pieces are cut for the argument count in the key list, but a call may pass fewer; the
        // placeholder is then written back, such as "{1}".
        const Piece& piece = pieces[i];
        if (piece.argument < 0)
            result += block.mid(piece.literal.offset, piece.literal.length);
        else if (piece.argument < args.size())
            result += args[piece.argument].text();
        else
            result += QStringLiteral("{%1}").arg(piece.argument);
    }
    return result;
}

} // namespace kestivo
