/*
 * Lets the set-up pipeline run in a test without its real neighbours. PipelineHarness owns a
 * temporary home directory and one fake per neighbour, and wires them into a ClashSetupPipeline
 * the first time pipeline() is called. Tests set fields on the fakes to stage an answer, run the
 * pipeline, then read what the fakes and the log recorded. The fakes are shared with the pipeline,
 * so changing their fields between two runs also affects the later run.
 */
#pragma once

// Shared helpers of the pipeline tests: documents from YAML text, a log
// that keeps its lines, a plain-file profile reader.

#include "common/config_document.h"
#include "pipeline/clash_setup_pipeline.h"
#include "pipeline/pipeline_services.h"
#include "pipeline/quiet_network.h"
#include "pipeline/yaml_document.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

namespace kestivo::test {

inline Json yaml(const char* text)
{
    return yamlToPlain(text);
}

/// The YAML text of a fixture file under tests/pipeline/data.
inline QByteArray fixtureText(const QString& name)
{
    // KESTIVO_SOURCE_DIR must be defined by the build as a string literal, because it is joined to
    // the path at compile time.
    QFile file(QStringLiteral(KESTIVO_SOURCE_DIR "/tests/pipeline/data/") + name);
    // A file that cannot be opened gives empty bytes, not an error, so a mistyped fixture name
    // shows up as an empty document in the test.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

inline Json fixture(const QString& name)
{
    return yamlToPlain(fixtureText(name).toStdString());
}

struct LogLines {
    QStringList lines;
    // The returned function keeps a pointer to this object, so the LogLines must stay in place for
    // as long as anything may still log through it.
    LogFn fn()
    {
        return [this](const QString& line) { lines << line; };
    }
    bool contains(const QString& part) const
    {
        for (const auto& line : lines)
            if (line.contains(part))
                return true;
        return false;
    }
};

/// Reads profile bodies as plain files (the encrypted store reads them in
/// the application).
class PlainProfileBodyReader : public ProfileBodyReader {
public:
    // The exceptions are thrown inside a coroutine, so they reach the caller when the task is
    // awaited, not at the call.
    QCoro::Task<QByteArray> readAsString(const QString& path) override
    {
        // Counted before the staged failure, so a failed read and its retry make 2.
        ++reads;
        if (failNextRead) {
            // Cleared before the throw, so exactly one read fails and a retry succeeds.
            failNextRead = false;
            if (onFailure)
                onFailure();
            throw ProfileFileSystemError("read failed", EIO);
        }
        QFile file(path);
        // A real open failure carries no error code, whereas the staged one above carries EIO.
        if (!file.open(QIODevice::ReadOnly))
            throw ProfileFileSystemError(file.errorString().toStdString(), std::nullopt);
        co_return file.readAll();
    }
    int reads = 0;
    bool failNextRead = false;
    std::function<void()> onFailure;
};

// The answers are plain fields a test can set at any time. The one flag, initialized, answers both
// isInitialized and isReady, so a board that is initialised but not ready cannot be staged here.
class FakeBoardConfig : public BoardConfigView {
public:
    bool initialized = false;
    QString apiProxy;
    QString nodeYaml;
    QStringList panelUrls;
    QStringList keep;
    OrderedMap<QString, QString> geox;
    bool isInitialized() const override { return initialized; }
    bool isReady() const override { return initialized; }
    OrderedMap<QString, QString> geoxUrl() const override { return geox; }
    QStringList nodeLineKeep() const override { return keep; }
    QString apiProxyUrl() const override { return apiProxy; }
    QString apiProxyNodeYaml() const override { return nodeYaml; }
    QStringList allPanelUrls() const override { return panelUrls; }
    int activeOssMode() const override { return 0; }
};

/// A node line that records what the keep predicate answered per node.
class FakeNodeLine : public NodeLineSource {
public:
    std::optional<NodeLine> line;
    QList<bool> kept;
    QCoro::Task<std::optional<NodeLine>> readSelected() override { co_return line; }
    int apply(Json& config, const NodeLine&, const std::function<bool(const Json&)>& keep) override
    {
        // Starting afresh on each call makes the list describe the last apply only; an empty list
        // after a run means apply was not reached or saw no nodes.
        kept.clear();
        int applied = 0;
        for (auto& node : config["proxies"]) {
            kept << keep(node);
            // Only nodes the predicate does not keep are counted as applied. The nodes themselves
            // are left unchanged.
            applied += kept.back() ? 0 : 1;
        }
        return applied;
    }
};

class FakeProxyChains : public ProxyChains {
public:
    ProxyChainData data;
    QList<ChainInput> triples;
    /// What apply answers.
    ProxyChainApplyResult result;
    bool fail = false;
    QCoro::Task<ProxyChainData> readOnce() override
    {
        if (fail)
            throw std::runtime_error("store unreadable");
        co_return data;
    }
    QString defaultLabel() const override { return QStringLiteral("链式代理"); }
    // Records the chains it was given and returns the staged result without editing the document,
    // so a test sees exactly what the pipeline asked for.
    ProxyChainApplyResult apply(Json&, const QList<ChainInput>& chains, const Json&) override
    {
        triples = chains;
        return result;
    }
};

/// A pipeline over a temporary home directory with fake neighbours.
struct PipelineHarness {
    QTemporaryDir home;
    LogLines log;
    std::shared_ptr<PlainProfileBodyReader> reader = std::make_shared<PlainProfileBodyReader>();
    std::shared_ptr<FakeBoardConfig> board = std::make_shared<FakeBoardConfig>();
    std::shared_ptr<FakeNodeLine> line = std::make_shared<FakeNodeLine>();
    std::shared_ptr<FakeProxyChains> chains = std::make_shared<FakeProxyChains>();
    QuicBlockMode quicMode = QuicBlockMode::block;
    std::optional<QuicEffective> quicEffective;
    bool usableIpv6 = false;
    QStringList issues;
    // Declared last and therefore destroyed first: its services hold functions that point back
    // into the members above.
    std::unique_ptr<ClashSetupPipeline> instance;

    // Built on first use and then kept, so repeated calls share one pipeline. Replacing a
    // shared_ptr member after the first call has no effect on it, but changing the object behind
    // the pointer does.
    ClashSetupPipeline& pipeline()
    {
        if (!instance) {
            // The functions that capture this read usableIpv6 and quicMode when they are called,
            // so tests may change these between runs.
            PipelineServices s { .network = {
                                     .ipv6AutoEnable = quietNetwork().ipv6AutoEnable,
                                     .hasUsableIpv6 = [this]() -> QCoro::Task<bool> { co_return usableIpv6; },
                                     .quicMode = [this] { return quicMode; },
                                     .setQuicEffective = [this](QuicEffective e) { quicEffective = e; },
                                 } };
            s.homeDir = home.path();
            s.profileReader = reader;
            s.boardConfig = board;
            s.nodeLine = line;
            s.proxyChains = chains;
            s.reportIssue = [this](const QString& type, const QString& detail) { issues << type + ":" + detail; };
            s.log = log.fn();
            instance = std::make_unique<ClashSetupPipeline>(s);
        }
        return *instance;
    }

    // The id becomes the file name under profiles/, so it has to match the id given to configWith
    // for the pipeline to find the body.
    void writeProfile(const QString& id, const QByteArray& body)
    {
        QDir(home.path()).mkpath(QStringLiteral("profiles"));
        QFile file(home.filePath(QStringLiteral("profiles/") + id + QStringLiteral(".yaml")));
        file.open(QIODevice::WriteOnly);
        file.write(body);
    }

    Config configWith(const QString& id, const std::function<void(Profile&)>& change = {})
    {
        Profile profile;
        profile.id = id;
        // The hook runs before the profile is copied into the list; changes made to the local
        // profile afterwards would be lost.
        if (change)
            change(profile);
        Config config;
        config.profiles = { profile };
        config.currentProfileId = id;
        return config;
    }
};

} // namespace kestivo::test
