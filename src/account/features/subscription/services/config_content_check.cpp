/*
 * Keeps one process-wide check function and forwards each text to it, refusing the text while none
 * is installed.
 */
#include "account/features/subscription/services/config_content_check.h"

#include "common/log/file_logger.h"

namespace kestivo::account {

namespace {

// The local static is built on first use, so install does not depend on initialization order
// between source files.
ConfigContentCheck::Check& installed()
{
    static ConfigContentCheck::Check check;
    return check;
}

} // namespace

void ConfigContentCheck::install(Check check)
{
    installed() = std::move(check);
}

bool ConfigContentCheck::hasRealNodes(const QString& text)
{
    if (!installed()) {
        FileLogger(QStringLiteral("config_content_check")).error(QStringLiteral("节点检查未安装，拒绝订阅内容"));
        return false;
    }
    return installed()(text);
}

} // namespace kestivo::account
