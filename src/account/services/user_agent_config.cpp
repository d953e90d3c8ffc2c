/*
 * Resolves the User-Agent text anew on each call: the process-wide override comes first, then the
 * current HTTP environment's source, and empty text if that source is unset or throws.
 */
#include "account/services/user_agent_config.h"

#include "common/http_environment.h"

namespace kestivo::account {

namespace {

std::optional<QString>& overrideSlot()
{
    static std::optional<QString> value;
    return value;
}

} // namespace

QString UserAgentConfig::applicationUserAgent()
{
    // Only the optional is tested, so an override holding empty text still wins.
    if (overrideSlot())
        return *overrideSlot();
    const auto& source = HttpEnvironment::current().userAgent;
    if (!source)
        return {};
    try {
        return source();
    } catch (...) {
        return {};
    }
}

QString UserAgentConfig::get(UserAgentScenario)
{
    QString text = applicationUserAgent();
    for (auto& c : text) {
        // This checks UTF-16 units, so a character stored as a surrogate pair becomes two question
        // marks.
        if (c.unicode() < 32 || c.unicode() > 126)
            c = u'?';
    }
    return text;
}

void UserAgentConfig::setOverride(const std::optional<QString>& value)
{
    overrideSlot() = value;
}

std::optional<QString> UserAgentConfig::override()
{
    return overrideSlot();
}

} // namespace kestivo::account
