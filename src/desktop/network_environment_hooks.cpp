#include "desktop/network_environment_hooks.h"

#include "desktop/dial_failure_watch.h"

namespace kestivo {

std::function<std::optional<DialFailureBurst>(const QString&)> dialFailureFeed(DialFailureWatch& watch)
{
    return [&watch](const QString& line) -> std::optional<DialFailureBurst> {
        const auto summary = watch.feed(line);
        if (!summary)
            return std::nullopt;
        DialFailureBurst burst;
        for (const auto& [key, count] : summary->entries())
            burst.counts.append({ key.tag(), count });
        burst.tags = dialFailureTags(*summary);
        return burst;
    };
}

} // namespace kestivo
