#include "pipeline/config_sanity.h"

#include "common/api_fallback.h"
#include "pipeline/yaml_document.h"

#include <algorithm>

namespace kestivo {

namespace {

bool isRealEntry(const Json& entry)
{
    if (!entry.is_object())
        return false;
    const auto name = entry.find("name");
    if (name == entry.end() || name->is_null())
        return true;
    const std::string text = name->is_string() ? name->get<std::string>() : name->dump().str();
    return !ApiFallback::isInternalName(text);
}

} // namespace

bool rawConfigHasRealNodes(const Json& config)
{
    if (!config.is_object())
        return false;
    if (const auto providers = config.find("proxy-providers");
        providers != config.end() && providers->is_object() && !providers->empty())
        return true;
    const auto proxies = config.find("proxies");
    if (proxies == config.end() || !proxies->is_array())
        return false;
    return std::any_of(proxies->begin(), proxies->end(), isRealEntry);
}

bool configHasRealNodes(const QString& text)
{
    try {
        // Only the node list is kept: a download is checked before it is
        // stored, and the whole document of a large one is many times its size.
        return rawConfigHasRealNodes(yamlNodeSkeleton(text.toStdString(), isRealEntry));
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace kestivo
