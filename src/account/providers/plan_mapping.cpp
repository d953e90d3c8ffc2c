/*
 * Builds the plan record for the pages from one panel reply. mapPlan first refuses an unusable
 * transfer allowance, then copies the fields and hands the same content text to both parsers, one
 * for the description and one for the badge. Each parser reads the JSON for itself through
 * contentArray and keeps no state, so either can be called alone. Malformed content never fails a
 * plan: the parsers fall back to the original text, to no description or to an empty badge.
 */
#include "account/providers/plan_mapping.h"

#include "common/json_reader.h"

#include <cmath>
#include <stdexcept>

namespace kestivo::account {

namespace {

/// The content as a JSON array; none when it is anything else.
std::optional<Json> contentArray(const QString& content)
{
    // Held in a local because the view given to the parser only points into these bytes.
    const QByteArray utf8 = content.toUtf8();
    try {
        Json parsed = readJson(std::string_view(utf8.constData(), size_t(utf8.size())));
        if (parsed.is_array())
            return parsed;
    } catch (const std::exception&) {
        // Not JSON, or nested beyond reason: plain description text.
    }
    return std::nullopt;
}

// Accepts true, a number equal to 1 and the string "1". A missing member, null, 2 or the string
// "true" all count as unsupported, so an unclear entry is struck through rather than ticked.
bool isSupported(const Json& item)
{
    const auto it = item.find("support");
    if (it == item.end())
        return false;
    if (it->is_boolean())
        return it->get<bool>();
    if (it->is_number())
        return it->get<double>() == 1.0;
    if (it->is_string())
        return it->get<std::string>() == "1";
    return false;
}

// The value must already be known to be a string, since get() throws for other types; both callers
// test is_string() first.
QString text(const Json& value)
{
    return QString::fromStdString(value.get<std::string>());
}

std::optional<DateTime> fromUnixSeconds(const std::optional<qint64>& seconds)
{
    // Beyond year 9999 either way is no date a panel means.
    constexpr qint64 kLimit = 253'402'300'799;
    // The range test has to come before the multiplication: within the limit the product stays
    // near 2.5e17, well inside 64 bits, while an unchecked value could overflow. For example,
    // 1700000000 seconds become 1700000000000000 microseconds.
    if (!seconds || *seconds > kLimit || *seconds < -kLimit)
        return std::nullopt;
    return DateTime::fromMicrosecondsSinceEpoch(*seconds * 1'000'000, false);
}

} // namespace

std::optional<QString> parsePlanContent(const std::optional<QString>& content)
{
    if (!content || content->trimmed().isEmpty())
        return std::nullopt;
    const std::optional<Json> items = contentArray(*content);
    if (!items)
        return content;
    QString lines;
    for (const Json& item : *items) {
        if (!item.is_object())
            continue;
        QString feature;
        if (const auto it = item.find("feature"); it != item.end() && !it->is_null()) {
            // A feature that is not text means the array is no feature list after all, so the
            // lines gathered so far are dropped and the whole original content is returned.
            if (!it->is_string())
                return content;
            feature = text(*it).trimmed();
        }
        // Objects without a feature, such as one that only carries the badge, add no line.
        if (feature.isEmpty())
            continue;
        if (isSupported(item))
            lines += QStringLiteral("<div style=\"margin:5px 0\"><span style=\"color:#22c55e\">✓</span>&nbsp;")
                + feature + QStringLiteral("</div>");
        else
            lines += QStringLiteral("<div style=\"margin:5px 0;color:#8a93a8\"><span>✕</span>&nbsp;<s>") + feature
                + QStringLiteral("</s></div>");
    }
    // Without this an array like [] would yield an empty wrapper element instead of no
    // description.
    if (lines.isEmpty())
        return std::nullopt;
    return QStringLiteral("<div style=\"text-align:left;line-height:1.4\">") + lines + QStringLiteral("</div>");
}

// Takes the first label object with non-blank text. A label with blank text is passed over and a
// later one may win, but a member of the wrong type ends the search with no badge.
Json parsePlanLabel(const std::optional<QString>& content)
{
    Json none = Json::object();
    if (!content || content->trimmed().isEmpty())
        return none;
    const std::optional<Json> items = contentArray(*content);
    if (!items)
        return none;
    // A member that is present but not text spoils the badge: no badge.
    const auto member = [](const Json& label, const char* key, bool& bad) -> std::optional<QString> {
        const auto it = label.find(key);
        if (it == label.end() || it->is_null())
            return std::nullopt;
        if (!it->is_string()) {
            bad = true;
            return std::nullopt;
        }
        return text(*it);
    };
    for (const Json& item : *items) {
        if (!item.is_object())
            continue;
        const auto labelIt = item.find("label");
        if (labelIt == item.end() || !labelIt->is_object())
            continue;
        bool bad = false;
        const std::optional<QString> labelText = member(*labelIt, "text", bad);
        if (bad)
            return none;
        if (!labelText || labelText->trimmed().isEmpty())
            continue;
        // Both colours are read before the flag is tested, so either one can spoil the badge. The
        // defaults below fill in only for absent or null colours; an empty string is kept as it
        // is.
        const std::optional<QString> textColor = member(*labelIt, "textColor", bad);
        const std::optional<QString> background = member(*labelIt, "background", bad);
        if (bad)
            return none;
        Json label = Json::object();
        label["text"] = labelText->trimmed().toStdString();
        label["textColor"] = textColor.value_or(QStringLiteral("#ffffff")).toStdString();
        label["background"] = background.value_or(QStringLiteral("#e8542f")).toStdString();
        Json result = Json::object();
        result["label"] = std::move(label);
        return result;
    }
    return none;
}

DomainPlan mapPlan(const boardsdk::PlanModel& plan)
{
    // Doubles at or beyond 2^63 do not convert to a 64-bit integer.
    constexpr double kQuotaLimit = 9.2e18;
    // NaN and infinity are refused along with large values, because converting any of them to an
    // integer is undefined behaviour.
    if (!std::isfinite(plan.transferEnable) || std::fabs(plan.transferEnable) >= kQuotaLimit)
        throw std::invalid_argument("plan " + std::to_string(plan.id) + ": transfer_enable is not a usable number");
    DomainPlan mapped;
    mapped.id = plan.id;
    mapped.name = plan.name;
    mapped.groupId = plan.groupId;
    // Fractions are cut towards zero, so 1024.9 becomes 1024.
    mapped.transferQuota = static_cast<qint64>(std::trunc(plan.transferEnable));
    mapped.description = parsePlanContent(plan.content);
    mapped.tags = plan.tags.value_or(QStringList {});
    mapped.speedLimit = plan.speedLimit;
    mapped.deviceLimit = plan.deviceLimit;
    mapped.isVisible = plan.show;
    mapped.renewable = plan.renew;
    mapped.sort = plan.sort;
    mapped.onetimePrice = plan.onetimePrice;
    mapped.monthlyPrice = plan.monthPrice;
    mapped.quarterlyPrice = plan.quarterPrice;
    mapped.halfYearlyPrice = plan.halfYearPrice;
    mapped.yearlyPrice = plan.yearPrice;
    mapped.twoYearPrice = plan.twoYearPrice;
    mapped.threeYearPrice = plan.threeYearPrice;
    mapped.resetPrice = plan.resetPrice;
    mapped.createdAt = fromUnixSeconds(plan.createdAt);
    mapped.updatedAt = fromUnixSeconds(plan.updatedAt);
    mapped.metadata = parsePlanLabel(plan.content);
    return mapped;
}

} // namespace kestivo::account
