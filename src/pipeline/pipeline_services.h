#pragma once

// What the configuration pipeline uses of its neighbours: the profile file
// store, the desktop layer (IPv6, QUIC setting, paths), the account backend
// (remote configuration, panel fallback inbound), the node line and the proxy
// chains. Each is a small interface; until a neighbour provides its own, the
// defaults below stand in and inject nothing.

#include "chains/proxy_chain_data.h"
#include "chains/proxy_chain_injector.h"
#include "common/config_document.h"
#include "common/enum_traits.h"
#include "common/json.h"
#include "common/ordered_map.h"
#include "common/record.h"
#include "common/required.h"
#include "models/node_line.h"
#include "pipeline/yaml_document.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace kestivo {

class ProfileBodyStream;

// The user's QUIC setting and how QUIC ends up blocked (shown by settings).
KESTIVO_ENUM(QuicBlockMode, block, allow, followProfile)
KESTIVO_ENUM(QuicEffective, notBlocked, blockedByClient, blockedByProfile, blockedByUserRule, blockedExceptUserRules,
             partlyByProfile)

/// A file-system failure while reading a profile body; the pipeline retries
/// such a failure once.
class ProfileFileSystemError : public std::runtime_error {
public:
    ProfileFileSystemError(const std::string& what, std::optional<int> osErrorCode)
        : std::runtime_error(what)
        , osErrorCode(osErrorCode)
    { }
    std::optional<int> osErrorCode;
};

/// Reads the decrypted bytes of a profile body file (profiles are encrypted at
/// rest). Throws ProfileFileSystemError for a file-system failure; any other
/// exception (a body that cannot be decrypted) passes to the caller.
class ProfileBodyReader {
public:
    virtual ~ProfileBodyReader() = default;
    virtual QCoro::Task<QByteArray> readAsString(const QString& path) = 0;
    /// The body as a source its text is read from in pieces, so the whole
    /// text never exists at once; none for a body readAsString reads whole
    /// (the default). Throws as readAsString; the source's reads do too.
    virtual QCoro::Task<std::unique_ptr<TextSource>> openStream(const QString& path);
};

/// Profile bodies as the application stores them: encrypted at rest.
class EncryptedProfileBodyReader : public ProfileBodyReader {
public:
    QCoro::Task<QByteArray> readAsString(const QString& path) override;
    QCoro::Task<std::unique_ptr<TextSource>> openStream(const QString& path) override;
};

/// A stored body as a text source, its file-system failures reported as
/// ProfileFileSystemError; none for none.
std::unique_ptr<TextSource> storedBodySource(std::unique_ptr<ProfileBodyStream> body);

/// The remote account configuration as the pipeline reads it.
class BoardConfigView {
public:
    virtual ~BoardConfigView() = default;
    virtual bool isInitialized() const = 0;
    /// The configuration accessor is ready (only asked when initialised).
    virtual bool isReady() const = 0;
    virtual OrderedMap<QString, QString> geoxUrl() const = 0;
    virtual QStringList nodeLineKeep() const = 0;
    virtual QString apiProxyUrl() const = 0;
    virtual QString apiProxyNodeYaml() const = 0;
    /// Throws when not initialised.
    virtual QStringList allPanelUrls() const = 0;
    /// The OSS mode in force, 0 or 1.
    virtual int activeOssMode() const = 0;
};

class NodeLineSource {
public:
    virtual ~NodeLineSource() = default;
    /// The selected line, or nothing. Never fails.
    virtual QCoro::Task<std::optional<NodeLine>> readSelected() = 0;
    /// Points the servers of the document's nodes at the line's host, except
    /// for the nodes keep(node) answers true for. Number of nodes rewritten.
    virtual int apply(Json& config, const NodeLine& line, const std::function<bool(const Json&)>& keep) = 0;
};

/// The loopback SOCKS inbound through which the client reaches its panel when
/// direct access fails.
class ApiFallbackInjection {
public:
    virtual ~ApiFallbackInjection() = default;
    /// Chooses the inbound port (avoiding the document's own ports) and the
    /// credentials, then adds the fallback nodes, group and inbound for the
    /// node text (nothing: not known yet; empty: no fallback node). True when
    /// fallback nodes were added (or, for an empty text, the inbound bound to
    /// the main group). Never fails.
    virtual QCoro::Task<bool> inject(Json& config, const std::optional<QString>& nodeText) = 0;
    /// The node text the last injection was written for (none before the
    /// first, or when it was not known): a change of the text asks for a new
    /// configuration.
    virtual std::optional<QString> lastAppliedNodeYaml() const { return std::nullopt; }
};

/// The user's own nodes and entry-to-exit chains.
class ProxyChains {
public:
    virtual ~ProxyChains() = default;
    /// One read of the store; empty data when missing or unreadable.
    virtual QCoro::Task<ProxyChainData> readOnce() = 0;
    /// The localized name of the feature.
    virtual QString defaultLabel() const = 0;
    /// Appends the usable nodes and one chain outbound per active chain;
    /// answers what became of each chain.
    virtual ProxyChainApplyResult apply(Json& config, const QList<ChainInput>& chains, const Json& nodes) = 0;
};

/// The store file in the home directory and the injector.
class StoredProxyChains : public ProxyChains {
public:
    explicit StoredProxyChains(QString homeDir)
        : m_homeDir(std::move(homeDir))
    { }
    QCoro::Task<ProxyChainData> readOnce() override;
    QString defaultLabel() const override;
    ProxyChainApplyResult apply(Json& config, const QList<ChainInput>& chains, const Json& nodes) override;

private:
    QString m_homeDir;
};

/// Defaults for the neighbours the caller leaves out: no remote
/// configuration, no node line, no fallback inbound.
class NoBoardConfig : public BoardConfigView {
public:
    bool isInitialized() const override { return false; }
    bool isReady() const override { return false; }
    OrderedMap<QString, QString> geoxUrl() const override { return {}; }
    QStringList nodeLineKeep() const override { return {}; }
    QString apiProxyUrl() const override { return {}; }
    QString apiProxyNodeYaml() const override { return {}; }
    QStringList allPanelUrls() const override { return {}; }
    int activeOssMode() const override { return 0; }
};

class NoNodeLine : public NodeLineSource {
public:
    QCoro::Task<std::optional<NodeLine>> readSelected() override;
    int apply(Json&, const NodeLine&, const std::function<bool(const Json&)>&) override { return 0; }
};

class NoApiFallback : public ApiFallbackInjection {
public:
    QCoro::Task<bool> inject(Json& config, const std::optional<QString>& nodeText) override;
};

/// Whether some interface has a global unicast IPv6 address.
QCoro::Task<bool> globalUnicastIpv6();

/// The desktop's IPv6 and QUIC switches as the pipeline uses them.
struct PipelineNetwork {
    /// Switches IPv6 on when the profile needs it; true when it did.
    Required<QCoro::Task<bool>(const Json& config, bool ipv6)> ipv6AutoEnable;
    /// Whether the host has usable IPv6 now.
    Required<QCoro::Task<bool>()> hasUsableIpv6;
    Required<QuicBlockMode()> quicMode;
    Required<void(QuicEffective)> setQuicEffective;
};

/// Everything a pipeline run reads from outside the document.
struct PipelineServices {
    PipelineNetwork network;
    /// The application home directory (profiles and shared provider files);
    /// default: AppPath's home, which the core runs in too.
    QString homeDir {};
    /// Default: the encrypted profile store.
    std::shared_ptr<ProfileBodyReader> profileReader {};
    /// The remote configuration the account layer has applied (the account
    /// layer's RemoteBoardConfig); default: none.
    std::shared_ptr<BoardConfigView> boardConfig {};
    std::shared_ptr<NodeLineSource> nodeLine = std::make_shared<NoNodeLine>();
    std::shared_ptr<ApiFallbackInjection> apiFallback = std::make_shared<NoApiFallback>();
    /// Default: the chain store in the home directory and the injector.
    std::shared_ptr<ProxyChains> proxyChains {};
    // optional: a named issue report (type, detail) goes to the crash reporter when empty (tests keep their own)
    std::function<void(const QString&, const QString&)> reportIssue {};
    // optional: the application log when empty (the program logs there; tests capture their own)
    LogFn log {};

    /// Fills the defaults of the members left empty.
    PipelineServices withDefaults() const;
};

} // namespace kestivo
