/*
 * Builds path strings from one home directory without touching the disk. Ids pass through
 * checked(), which throws unless isPlainId() accepts them, and urls enter a path only through
 * toMd5().
 */
#include "common/storage/profile_paths.h"

#include "common/extensions.h"

namespace kestivo {

namespace {
const QString kSharedDir = QStringLiteral("_shared");
} // namespace

ProfilePaths::ProfilePaths(QString homeDir)
    : m_home(std::move(homeDir))
{ }

bool ProfilePaths::isPlainId(const QString& id)
{
    // Only the whole id counts here: "..a" and "a..b" pass, because without a separator they
    // cannot name a parent folder.
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String(".."))
        return false;
    for (const QChar c : id)
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control)
            return false;
    return true;
}

// Hands back its own argument so the call fits inside a concatenation; the returned reference must
// not outlive the id passed in.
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
    // Deleting a profile deletes this folder: it must never be the shared one.
    if (checked(id) == kSharedDir)
        throw InvalidProfileIdError("profile id names the shared providers folder");
    // The bare id is enough here, since checked() above has already thrown for one that is not
    // plain.
    return profilesDir() + QStringLiteral("/providers/") + id;
}

QString ProfilePaths::sharedProxyProvidersDir() const
{
    return profilesDir() + QStringLiteral("/providers/") + kSharedDir + QStringLiteral("/proxies");
}

QString ProfilePaths::sharedProxyProviderPath(const QString& url) const
{
    return sharedProxyProvidersDir() + u'/' + toMd5(url);
}

QString ProfilePaths::sharedRuleProviderPath(const QString& url) const
{
    return profilesDir() + QStringLiteral("/providers/") + kSharedDir + QStringLiteral("/rules/") + toMd5(url);
}

} // namespace kestivo
