#pragma once

// Where a profile's files live under the application home: its body, its
// provider directory and the provider files profiles share. Every such path
// is built here, and only from an id that is one plain file name, so no id
// reaches a file outside the profiles directory.

#include <QString>

#include <stdexcept>

namespace kestivo {

/// A profile id that is not one plain file name ("../x", "a/b", "", "..").
class InvalidProfileIdError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

class ProfilePaths {
public:
    explicit ProfilePaths(QString homeDir);

    /// Not empty, not "." or "..", and free of path separators and control
    /// characters.
    static bool isPlainId(const QString& id);

    QString profilesDir() const;
    /// Throw InvalidProfileIdError for an id that is not plain.
    QString profilePath(const QString& id) const;
    QString providersDirPath(const QString& id) const;

    QString sharedProxyProvidersDir() const;
    QString sharedProxyProviderPath(const QString& url) const;
    QString sharedRuleProviderPath(const QString& url) const;

private:
    static const QString& checked(const QString& id);

    QString m_home;
};

} // namespace kestivo
