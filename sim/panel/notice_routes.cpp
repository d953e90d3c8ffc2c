/*
 * Builds the default list of notices and serves whichever list it was given in pages. The handler
 * holds a reference to that list and reads it anew on each call, so changes made by its owner show
 * in the next answer, and the list must outlive the handler. It neither sorts nor filters: list
 * order is page order, and a notice marked as hidden is still sent and counted.
 */
#include "notice_routes.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace sim {

namespace {
constexpr int kPageSize = 5;
}

// Returns seven notices with ids from 7 down to 1. The three plain ones are added first, in
// falling order, and the four content samples are then put in front of them.
Json NoticeRoutes::defaultNotices(PanelKind kind)
{
    // The kinds differ in the type of "show": XBoard sends true or false, V2Board 1 or 0.
    const bool x = kind == PanelKind::xboard;
    Json notices = Json::array();
    notices.push_back(Json { { "id", 3 },
                             { "title", "Maintenance on Saturday" },
                             { "content", "<p>Nodes in Tokyo restart at 02:00 UTC.</p>" },
                             { "show", x ? Json(true) : Json(1) },
                             { "img_url", "https://panel.kestivo.test/notice/3.png" },
                             { "tags", Json::array({ "maintenance" }) },
                             { "created_at", 1716000000 },
                             { "updated_at", 1716003600 } });
    notices.push_back(Json { { "id", 2 },
                             { "title", "New nodes in Singapore" },
                             { "content", "Two new lines." },
                             { "show", x ? Json(true) : Json(1) },
                             { "img_url", Json() },
                             { "tags", Json() },
                             { "created_at", 1715000000 },
                             { "updated_at", 1715000000 } });
    // This one has neither "img_url" nor "tags", while notice 2 sends both as null, so a client
    // meets absent members as well as null ones.
    notices.push_back(Json { { "id", 1 },
                             { "title", "Old notice" },
                             { "content", "Hidden." },
                             { "show", x ? Json(false) : Json(0) },
                             { "created_at", 1714000000 },
                             { "updated_at", 1714000000 } });
    // The newest four show the content kinds a client must draw safely:
    // Markdown, rich HTML, and hostile HTML and Markdown (script, event
    // handlers, javascript links, a loopback image, raw HTML in Markdown).
    const std::vector<std::pair<std::string, std::string>> kinds {
        { "Markdown: spring offer",
          "## 春季优惠\n\n全部套餐 **八折**,截止 *4 月 30 日*。\n\n- 月付 16 元\n- 年付 160 元\n\n"
          "> 名额有限。详情见 [状态页](https://example.com/status)。\n\n```\nCODE SPRING\n```\n" },
        { "HTML: network upgrade",
          "<h3>线路升级</h3><p>东京与新加坡节点将于周六 <strong>02:00</strong> 重启。</p>"
          "<ul><li>订阅地址不变</li><li>无需重新导入</li></ul>"
          "<p>进度见 <a href=\"https://example.com/status\">状态页</a>。</p>" },
        { "Hostile HTML",
          "<p onclick=\"alert(1)\">Read <a href=\"javascript:alert(2)\">this</a>.</p>"
          "<script>alert(3)</script><img src=\"http://127.0.0.1:9/tracker.png\" onerror=\"alert(4)\">"
          "<div style=\"background-image:url(http://127.0.0.1:9/bg.png)\">styled</div>"
          "<p style=\"background-image:u\\72l(http://127.0.0.1:9/escaped.png)\">escaped</p>"
          "<img\u00a0src=http:&#47;&#47;127.0.0.1:9&#47;blank-in-name.png>"
          "<table><tr><td><table><tr><td><table><tr><td><table><tr><td><table><tr><td><table><tr><td>"
          "<table><tr><td><table><tr><td>nested</td></tr></table></td></tr></table></td></tr></table>"
          "</td></tr></table></td></tr></table></td></tr></table></td></tr></table></td></tr></table>" },
        { "Hostile Markdown",
          "Click [here](javascript:alert(5)).\n\n<image src=\"http://127.0.0.1:9/raw.png\" onerror=\"alert(6)\">\n\n"
          "<iframe src=\"http://127.0.0.1:9/frame\"></iframe>\n\n![tracker](http://127.0.0.1:9/md.png)\n" },
    };
    // Ids rise while each notice goes to the front, which leaves 7 first and 4 just before 3. The
    // index runs the other way: id 4 takes the last sample, id 7 the first. The id range and the
    // number of samples must change together, as at() throws on an index out of range.
    for (int id = 4; id <= 7; ++id) {
        // The names refer to the pair inside the vector, so no text is copied until the notice is
        // built.
        const auto& [title, content] = kinds.at(std::size_t(7 - id));
        notices.insert(notices.begin(),
                       Json { { "id", id },
                              { "title", title },
                              { "content", content },
                              { "show", x ? Json(true) : Json(1) },
                              { "img_url", Json() },
                              { "tags", Json() },
                              { "created_at", 1716000000 + id * 86400 },
                              { "updated_at", 1716000000 + id * 86400 } });
    }
    return notices;
}

std::optional<PanelReply> NoticeRoutes::handle(const PanelCall& call)
{
    if (!call.is("GET", "/user/notice/fetch"))
        return std::nullopt;
    // Both kinds page notices by 5 with "current" and send them without their envelope.
    const qint64 count = qint64(m_notices.size());
    // A missing, non-numeric or negative page becomes 1. The upper bound of count + 1 always lies
    // past the last page, so a huge number still gives an empty list, and the multiplication below
    // cannot overflow.
    const qint64 page = std::clamp<qint64>(call.queryValue(QStringLiteral("current")).toLongLong(), 1, count + 1);
    Json slice = Json::array();
    // With the seven default notices, page 1 covers indexes 0 to 4 and page 2 indexes 5 and 6,
    // where the count cuts it short. Page 3 would start at 10, so the loop does not run.
    for (qint64 i = (page - 1) * kPageSize; i < std::min<qint64>(page * kPageSize, count); ++i)
        slice.push_back(m_notices.at(size_t(i)));
    // The total counts the whole list, not the slice, so a client can tell from it whether more
    // pages follow.
    return PanelReply::json(200, Json { { "data", slice }, { "total", count } });
}

} // namespace sim
