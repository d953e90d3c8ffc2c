#pragma once

#include "json_text.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace kestivo::zuvicore {

/// A document the core refuses; the message is the reason as the core
/// prints it.
class ConfigError : public std::runtime_error {
public:
    explicit ConfigError(const QString& message)
        : std::runtime_error(message.toStdString())
    { }
    QString message() const { return QString::fromStdString(what()); }
};

/// The core's configuration document: YAML (the client writes JSON text,
/// which is YAML too) read into a JSON tree and checked the way the core
/// checks it before it runs anything. Keys it does not know are kept and
/// ignored.
class ConfigDocument {
public:
    /// Whose checks a document gets: this core's own, or the upstream
    /// core's stricter ones on top (UpstreamCore).
    enum class Dialect { own, upstream };

    /// Parses and checks the text; throws ConfigError.
    static ConfigDocument parse(const QByteArray& text, Dialect dialect = Dialect::own);
    /// Reads the file and parses it; throws ConfigError.
    static ConfigDocument load(const QString& path, Dialect dialect = Dialect::own);
    /// Reads YAML text into JSON without checking it; throws ConfigError.
    static Json readYaml(const QByteArray& text);

    const Json& json() const { return json_; }

    QString mode() const;
    QString logLevel() const;
    int mixedPort() const { return static_cast<int>(intAt(json_, "mixed-port")); }
    bool allowLan() const { return boolAt(json_, "allow-lan"); }
    QString bindAddress() const;
    QString externalController() const { return textAt(json_, "external-controller"); }
    QString secret() const { return textAt(json_, "secret"); }
    /// The local-socket controller paths: the pipe listener key (a Unix
    /// socket on this platform) and the Unix socket key, without repeats.
    QStringList localControllerPaths() const;
    bool tunEnabled() const { return boolAt(json_.value("tun", Json::object()), "enable"); }

    /// Proxy type word the core reports for a node's configured type, empty
    /// for a type it does not know.
    static QString proxyTypeWord(const QString& configType);
    /// Group type word the core reports for a configured group type.
    static QString groupTypeWord(const QString& configType);
    static bool isBuiltinOutbound(const QString& name);
    static const QStringList& builtinOutbounds();
    /// Splits a rule at commas outside parentheses.
    static QStringList splitRule(const QString& rule);

private:
    void check() const;

    Json json_ = Json::object();
};

} // namespace kestivo::zuvicore
