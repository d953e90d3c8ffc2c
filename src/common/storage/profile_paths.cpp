#include "common/storage/profile_paths.h"

#include "common/extensions.h"

namespace kestivo {

ProfilePaths::ProfilePaths(QString homeDir)
    : m_home(std::move(homeDir))
{ }

bool ProfilePaths::isPlainId(const QString& id)
{
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String(".."))
        return false;
    for (const QChar c : id)
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control)
            return false;
    return true;
}

const QString& ProfilePaths::checked(const QString& id)
{
    if (!isPlainId(id))
        throw InvalidProfileIdError("profile id is not a plain file name: \"" + id.toStdString() + "\"");
    return id;
}

QString ProfilePaths::profilesDir() const
{
    return m_home + QStringLiteral("/profiles");
}

QString ProfilePaths::profilePath(const QString& id) const
{
    return profilesDir() + u'/' + checked(id) + QStringLiteral(".yaml");
}

QString ProfilePaths::providersDirPath(const QString& id) const
{
    return profilesDir() + QStringLiteral("/providers/") + checked(id);
}

QString ProfilePaths::sharedProxyProvidersDir() const
{
    return profilesDir() + QStringLiteral("/providers/_shared/proxies");
}

QString ProfilePaths::sharedProxyProviderPath(const QString& url) const
{
    return sharedProxyProvidersDir() + u'/' + toMd5(url);
}

QString ProfilePaths::sharedRuleProviderPath(const QString& url) const
{
    return profilesDir() + QStringLiteral("/providers/_shared/rules/") + toMd5(url);
}

} // namespace kestivo
