#include "pipeline/config_sanity.h"

#include "pipeline/pipeline_services.h"
#include "pipeline/yaml_document.h"

namespace kestivo {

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
    for (const Json& entry : *proxies) {
        if (!entry.is_object())
            continue;
        const auto name = entry.find("name");
        if (name == entry.end() || name->is_null())
            return true;
        const std::string text = name->is_string() ? name->get<std::string>() : name->dump();
        if (!ApiFallback::isInternalName(text))
            return true;
    }
    return false;
}

bool configHasRealNodes(const QString& text)
{
    try {
        return rawConfigHasRealNodes(yamlToPlain(text.toStdString()));
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace kestivo
