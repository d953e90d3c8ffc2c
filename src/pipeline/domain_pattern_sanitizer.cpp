/*
 * Checks the domain patterns in the dns and sniffer sections and deletes the bad ones in place.
 * sanitizeDomainPatterns chooses the settings to look at and hands them to one Cleaner, which
 * takes lists item by item and maps by their comma-separated keys, asking domainPatternProblem
 * about what is not a set reference. The Cleaner's running count becomes the return value.
 * Settings that are missing or of the wrong shape are passed over.
 */
#include "pipeline/domain_pattern_sanitizer.h"

namespace kestivo {

using namespace doc;

namespace {

// Nine characters are enough to look at, the length of the longer prefix "rule-set:"; letter case
// is ignored.
bool isSetRef(std::string_view text)
{
    const auto l = lower(text.substr(0, 9));
    return l.starts_with("geosite:") || l.starts_with("rule-set:");
}

class Cleaner {
public:
    explicit Cleaner(const LogFn& log)
        : m_log(log)
    { }

    // Items that are not strings stay. The log gives the list's label and the reason, not the
    // pattern itself.
    void cleanList(Json* list, const QString& label)
    {
        if (!list || !list->is_array())
            return;
        auto& items = list->get_ref<Json::array_t&>();
        std::erase_if(items, [&](const Json& item) {
            if (!item.is_string() || isSetRef(item.get_ref<const Json::string_t&>()))
                return false;
            const auto problem = domainPatternProblem(item.get_ref<const Json::string_t&>());
            if (!problem)
                return false;
            ++m_count;
            m_log(QStringLiteral("[domain_pattern] %1 里有一条内核不认的域名写法(%2),已跳过").arg(label, *problem));
            return true;
        });
    }

    void cleanKeys(Json* map, const QString& label)
    {
        if (!map || !map->is_object())
            return;
        // The keys are copied first because the loop below erases and inserts entries of the same
        // map.
        std::vector<std::string> keys;
        for (const auto& [k, v] : map->get_ref<const Json::object_t&>())
            keys.push_back(k);
        for (const auto& key : keys) {
            if (isSetRef(key))
                continue;
            std::vector<std::string> kept;
            int dropped = 0;
            for (const auto piece : split(key, ','))
                if (domainPatternProblem(piece))
                    ++dropped;
                else
                    kept.emplace_back(piece);
            if (!dropped)
                continue;
            m_count += dropped;
            m_log(QStringLiteral("[domain_pattern] %1 里有 %2 个内核不认的域名写法,已跳过").arg(label).arg(dropped));
            // The value is moved out before its key is erased, then stored under the surviving
            // pieces: "a.com,b..com" becomes "a.com". With no piece left the whole entry goes.
            Json value = std::move((*map)[key]);
            map->erase(key);
            if (!kept.empty())
                (*map)[join(kept, ",")] = std::move(value);
        }
    }

    int count() const { return m_count; }

private:
    // Held by reference, so the log function must outlive the Cleaner.
    const LogFn& m_log;
    int m_count = 0;
};

} // namespace

std::optional<QString> domainPatternProblem(std::string_view pattern)
{
    if (pattern.empty())
        return QStringLiteral("空");
    if (pattern.back() == '.')
        return QStringLiteral("结尾多了一个点");
    if (trimmed(pattern).size() != pattern.size())
        return QStringLiteral("首尾有空白");
    const auto lowered = lower(pattern);
    const auto labels = split(lowered, '.');
    // The first label may be empty when others follow: ".a.com" passes, while "a..com" fails with
    // label 2 named.
    if (labels.size() > 1) {
        for (size_t i = 1; i < labels.size(); ++i)
            if (labels[i].empty())
                return QStringLiteral("第 %1 段是空的").arg(i + 1);
    } else if (labels.front().empty()) {
        return QStringLiteral("空");
    }
    for (size_t i = 0; i < labels.size(); ++i) {
        const auto label = labels[i];
        // "+.a.com" passes; "a+.com", "a.+.com" and a lone "+" each fail one of these three tests.
        if (label.find('+') != std::string_view::npos) {
            if (label != "+")
                return QStringLiteral("\"+\" 必须独占一段");
            if (i != 0)
                return QStringLiteral("\"+\" 只能在最前面");
            if (labels.size() == 1)
                return QStringLiteral("\"+\" 后面要有域名");
        }
        // Unlike "+", a "*" label may stand at any position or alone: "a.*.com" passes, "a*.com"
        // does not.
        if (label.find('*') != std::string_view::npos && label != "*")
            return QStringLiteral("\"*\" 必须独占一段");
    }
    return std::nullopt;
}

int sanitizeDomainPatterns(Json& config, const LogFn& log)
{
    Cleaner cleaner(log);
    if (auto* dns = childMap(config, "dns")) {
        // In mode "rule" the list is left alone; with no mode set it is cleaned as patterns.
        const auto mode = textAt(*dns, "fake-ip-filter-mode");
        if (!mode || lower(*mode) != "rule")
            cleaner.cleanList(child(*dns, "fake-ip-filter"), QStringLiteral("dns.fake-ip-filter"));
        if (auto* filter = childMap(*dns, "fallback-filter"))
            cleaner.cleanList(child(*filter, "domain"), QStringLiteral("dns.fallback-filter.domain"));
        cleaner.cleanKeys(child(*dns, "nameserver-policy"), QStringLiteral("dns.nameserver-policy"));
        cleaner.cleanKeys(child(*dns, "proxy-server-nameserver-policy"),
                          QStringLiteral("dns.proxy-server-nameserver-policy"));
    }
    if (auto* sniffer = childMap(config, "sniffer")) {
        cleaner.cleanList(child(*sniffer, "force-domain"), QStringLiteral("sniffer.force-domain"));
        cleaner.cleanList(child(*sniffer, "skip-domain"), QStringLiteral("sniffer.skip-domain"));
    }
    return cleaner.count();
}

} // namespace kestivo
