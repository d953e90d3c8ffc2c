#pragma once

// The knowledge base's records and rules: an article as the panel sends it,
// the language code the article list is asked for, and how a reply becomes
// the list, its categories and an article's body.

#include "common/json.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace kestivo::usercentre {

struct KnowledgeArticle {
    qint64 id = 0;
    QString category;
    QString title;
    /// The panel's Markdown with HTML in it; empty: fetched by id.
    QString body;
    /// Seconds since the epoch: updated, else created, else 0.
    qint64 createdAt = 0;

    QDateTime createdDate() const { return QDateTime::fromMSecsSinceEpoch(createdAt * 1000); }

    /// Empty when the element cannot be read (not an object, or a field of
    /// the wrong kind): such an entry is skipped, the others are kept.
    static std::optional<KnowledgeArticle> fromJson(const Json& object);
};

/// The first of the keys whose value is a non-empty text; empty otherwise.
QString pickArticleString(const Json& object, std::initializer_list<const char*> keys);

/// The platform locale; tests set their own.
using PlatformLocale = std::function<QLocale()>;

/// The code the article list is asked for: the interface language the user
/// chose ("zh_CN", "en"), else the platform locale's language and region.
QString docsLanguage(const std::optional<QString>& chosenLocale, const PlatformLocale& platform = {});

/// The most articles read from one list: a knowledge base holds dozens; a
/// panel that sends tens of thousands would hold the window for minutes.
inline constexpr int kMaxListedArticles = 1000;

/// The articles of the reply's "data": a list, or the lists among an
/// object's members in order.
QList<KnowledgeArticle> parseArticles(const Json& reply);

using ArticleGroups = std::vector<std::pair<QString, QList<KnowledgeArticle>>>;
/// Categories in the order of their first article, articles in list order.
ArticleGroups groupArticles(const QList<KnowledgeArticle>& articles);

/// The body in the reply to the query of one article; empty when none.
QString parseDetailBody(const Json& reply);

/// "2024-03-05".
QString formatArticleDate(const QDateTime& time);
/// "2024-03-05 09:07".
QString formatArticleDateTime(const QDateTime& time);

} // namespace kestivo::usercentre
