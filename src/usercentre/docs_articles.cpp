/*
 * Reads the panel's help articles from JSON replies and prepares them for display. A list reply
 * goes through parseArticles, which builds each entry with KnowledgeArticle::fromJson, and
 * groupArticles then sorts the entries into categories; a detail reply yields just its body text
 * through parseDetailBody. Both paths accept several shapes of "data" and answer with an empty
 * result when none fits. docsLanguage works out the language tag, and the last two functions write
 * dates.
 */
#include "usercentre/docs_articles.h"

#include "common/localized_text_source.h"
#include "common/text_keys.h"

#include <QRegularExpression>

#include <algorithm>

namespace kestivo::usercentre {

namespace {

// In order of preference: the first of these that holds a non-empty string is the body.
constexpr std::initializer_list<const char*> kBodyKeys { "body", "content", "answer" };

/// An integer field: absent or null gives the fallback, another kind fails.
bool readInteger(const Json& object, const char* key, std::optional<qint64>& out)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return true;
    // A string such as "5" or a fraction is refused, and fromJson then rejects the whole article.
    if (!it->is_number_integer())
        return false;
    out = it->get<qint64>();
    return true;
}

} // namespace

// An empty string or a value of another kind does not stop the search: with an empty "title" and
// "question" set to "Q", the result is "Q". Elements that are not objects give an empty string, so
// callers need not check first.
QString pickArticleString(const Json& object, std::initializer_list<const char*> keys)
{
    if (!object.is_object())
        return {};
    for (const char* key : keys) {
        const auto it = object.find(key);
        if (it != object.end() && it->is_string() && !it->get_ref<const Json::string_t&>().empty())
            return QString::fromStdString(it->get<std::string>());
    }
    return {};
}

// Strict about numbers and the category, where a wrong kind rejects the article, but lenient about
// title and body, which are simply empty when no usable string is found. A missing id becomes 0.
std::optional<KnowledgeArticle> KnowledgeArticle::fromJson(const Json& object)
{
    if (!object.is_object())
        return std::nullopt;
    std::optional<qint64> id, updated, created;
    if (!readInteger(object, "id", id) || !readInteger(object, "updated_at", updated)
        || !readInteger(object, "created_at", created))
        return std::nullopt;
    KnowledgeArticle article;
    article.id = id.value_or(0);
    const auto category = object.find("category");
    if (category != object.end() && !category->is_null()) {
        if (!category->is_string())
            return std::nullopt;
        article.category = QString::fromStdString(category->get<std::string>());
    } else {
        article.category = localizedText(msg::other);
    }
    article.title = pickArticleString(object, { "title", "question" });
    article.body = pickArticleString(object, kBodyKeys);
    // Holds the time of the last update when there is one, and the creation time only without it.
    article.createdAt = updated ? *updated : created.value_or(0);
    return article;
}

// A chosen locale wins over the platform's. Codes that QLocale does not know are kept as written.
QString docsLanguage(const std::optional<QString>& chosenLocale, const PlatformLocale& platform)
{
    QLocale locale;
    if (chosenLocale && !chosenLocale->isEmpty()) {
        // Split by hand: QLocale("en") would fill in a region ("en_US").
        static const QRegularExpression separators(QStringLiteral("[-_]"));
        const QStringList parts = chosenLocale->split(separators);
        const QLocale::Language language = QLocale::codeToLanguage(parts.value(0));
        const QString region = parts.size() > 1 ? parts[1] : QString();
        const QString languageCode
            = language == QLocale::AnyLanguage ? parts.value(0) : QLocale::languageToCode(language);
        QString regionCode;
        if (!region.isEmpty()) {
            const QLocale::Territory territory = QLocale::codeToTerritory(region);
            regionCode = territory == QLocale::AnyTerritory ? region : QLocale::territoryToCode(territory);
        }
        // Chinese gets a region even when none was chosen: "zh" gives "zh-CN" and "zh_TW" gives
        // "zh-TW", while "en" stays "en".
        if (languageCode == QLatin1String("zh"))
            return QStringLiteral("zh-") + (regionCode.isEmpty() ? QStringLiteral("CN") : regionCode);
        return regionCode.isEmpty() ? languageCode : languageCode + QLatin1Char('-') + regionCode;
    }
    locale = platform ? platform() : QLocale::system();
    const QString languageCode = QLocale::languageToCode(locale.language());
    const QString regionCode
        = locale.territory() == QLocale::AnyTerritory ? QString() : QLocale::territoryToCode(locale.territory());
    if (languageCode == QLatin1String("zh")) {
        if (!regionCode.isEmpty())
            return QStringLiteral("zh-") + regionCode;
        // Without a region the script decides: traditional characters ("Hant") give "zh-TW",
        // anything else "zh-CN".
        const QString script = QLocale::scriptToCode(locale.script()).toLower();
        return script.startsWith(QLatin1String("hant")) ? QStringLiteral("zh-TW") : QStringLiteral("zh-CN");
    }
    return regionCode.isEmpty() ? languageCode : languageCode + QLatin1Char('-') + regionCode;
}

// "data" may be a list of articles or an object whose values are lists. In the second form the
// keys are ignored, and the category comes from each article itself.
QList<KnowledgeArticle> parseArticles(const Json& reply)
{
    QList<KnowledgeArticle> out;
    if (!reply.is_object())
        return out;
    const auto data = reply.find("data");
    if (data == reply.end())
        return out;
    // The cap counts the articles of all lists together, as they share out. Elements that fromJson
    // rejects are skipped and do not count.
    auto readList = [&out](const Json& list) {
        for (const Json& element : list) {
            if (out.size() >= kMaxListedArticles)
                return;
            if (auto article = KnowledgeArticle::fromJson(element))
                out.append(std::move(*article));
        }
    };
    if (data->is_array()) {
        readList(*data);
    } else if (data->is_object()) {
        for (const auto& [name, value] : data->items()) {
            if (value.is_array())
                readList(value);
        }
    }
    return out;
}

// Groups stand in the order in which their categories first appear, and articles keep their order
// within a group: categories A, B, A give A with two articles, then B with one.
ArticleGroups groupArticles(const QList<KnowledgeArticle>& articles)
{
    ArticleGroups groups;
    for (const KnowledgeArticle& article : articles) {
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&](const auto& group) { return group.first == article.category; });
        if (it == groups.end())
            groups.emplace_back(article.category, QList<KnowledgeArticle> { article });
        else
            it->second.append(article);
    }
    return groups;
}

// For an object, its own body comes first, then the first non-empty body found in one of its
// lists. For a list, only the first element is looked at.
QString parseDetailBody(const Json& reply)
{
    if (!reply.is_object())
        return {};
    const auto data = reply.find("data");
    if (data == reply.end())
        return {};
    if (data->is_object()) {
        const QString direct = pickArticleString(*data, kBodyKeys);
        if (!direct.isEmpty())
            return direct;
        for (const auto& [name, value] : data->items()) {
            if (!value.is_array())
                continue;
            for (const Json& element : value) {
                const QString body = pickArticleString(element, kBodyKeys);
                if (!body.isEmpty())
                    return body;
            }
        }
        return {};
    }
    if (data->is_array() && !data->empty() && data->front().is_object())
        return pickArticleString(data->front(), kBodyKeys);
    return {};
}

// Uses the time zone the value already carries; an invalid time gives an empty string.
QString formatArticleDate(const QDateTime& time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd"));
}

QString formatArticleDateTime(const QDateTime& time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

} // namespace kestivo::usercentre
