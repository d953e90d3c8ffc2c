#include "knowledge_routes.h"

namespace sim {

namespace {

Json article(int id, const char* language, const char* title)
{
    return Json { { "id", id },
                  { "language", language },
                  { "category", "Getting started" },
                  { "title", title },
                  { "updated_at", 1716000000 + id } };
}

Json articlesOf(const QString& language)
{
    Json list = Json::array();
    if (language == QLatin1String("zh-CN")) {
        list.push_back(article(1, "zh-CN", "如何导入订阅"));
        list.push_back(article(2, "zh-CN", "常见问题"));
    } else if (language == QLatin1String("en-US") || language == QLatin1String("en")) {
        list.push_back(article(3, "en-US", "Importing the subscription"));
    }
    return list;
}

} // namespace

std::optional<PanelReply> KnowledgeRoutes::handle(const PanelCall& call)
{
    if (!call.is("GET", "/user/knowledge/fetch"))
        return std::nullopt;
    if (call.query.hasQueryItem(QStringLiteral("id"))) {
        const int id = call.queryValue(QStringLiteral("id")).toInt();
        if (id < 1 || id > 3)
            return failure(m_kind, 400, QStringLiteral("文章不存在"));
        Json one = article(id, id == 3 ? "en-US" : "zh-CN", "Article");
        one["body"] = "<p>Step one.</p>";
        return success(m_kind, one);
    }
    // Grouped by category, as the panels send it; a language without articles gets an empty list.
    const Json list = articlesOf(call.queryValue(QStringLiteral("language")));
    return success(m_kind, list.empty() ? Json::array() : Json { { "Getting started", list } });
}

} // namespace sim
