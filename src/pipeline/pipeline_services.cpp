/*
 * Supplies the pipeline's default services and adapts stored profile bodies to the interfaces it
 * reads through. Bodies come from EncryptedProfileIo, whole or as a stream, and a ProfileReadError
 * on either path leaves as ProfileFileSystemError, the type callers can recognise. The remaining
 * services forward to the proxy chain code or answer that there is nothing to inject. withDefaults
 * ties them together by filling the gaps in a copy of the caller's services.
 */
#include "pipeline/pipeline_services.h"

#include "chains/proxy_chain_store.h"

#include "common/log/common_print.h"
#include "common/log/crash_reporter.h"
#include "common/security/encrypted_profile_io.h"
#include "common/security/profile_body_stream.h"
#include "common/storage/app_path.h"

#include <QHostAddress>
#include <QNetworkInterface>

namespace kestivo {

QCoro::Task<QByteArray> EncryptedProfileBodyReader::readAsString(const QString& path)
{
    QByteArray text;
    try {
        text = co_await EncryptedProfileIo::readAsUtf8(path);
    } catch (const ProfileReadError& e) {
        throw ProfileFileSystemError(e.what(), std::nullopt);
    }
    co_return text;
}

// A null source is a valid answer, not a failure: it sends the caller to readAsString.
QCoro::Task<std::unique_ptr<TextSource>> ProfileBodyReader::openStream(const QString&)
{
    co_return std::unique_ptr<TextSource>();
}

namespace {

class StoredBodySource : public TextSource {
public:
    explicit StoredBodySource(std::unique_ptr<ProfileBodyStream> body)
        : m_body(std::move(body))
    { }

    size_t read(char* out, size_t size) override
    {
        return retryable([&] { return m_body->read(out, size); });
    }

    void restart() override
    {
        retryable([&] {
            m_body->restart();
            // The value is unused; retryable returns size_t, so the lambda must return something
            // convertible to it.
            return 0;
        });
    }

private:
    // Repeats nothing itself; it only converts the exception type. Other exceptions pass through
    // unchanged.
    template <typename Fn> static size_t retryable(Fn&& fn)
    {
        try {
            return fn();
        } catch (const ProfileReadError& e) {
            throw ProfileFileSystemError(e.what(), std::nullopt);
        }
    }

    std::unique_ptr<ProfileBodyStream> m_body;
};

} // namespace

std::unique_ptr<TextSource> storedBodySource(std::unique_ptr<ProfileBodyStream> body)
{
    // Wrapping a null body would hide its absence until the first read dereferenced it.
    if (!body)
        return nullptr;
    return std::make_unique<StoredBodySource>(std::move(body));
}

QCoro::Task<std::unique_ptr<TextSource>> EncryptedProfileBodyReader::openStream(const QString& path)
{
    std::unique_ptr<ProfileBodyStream> body;
    try {
        body = co_await EncryptedProfileIo::openStream(path);
    } catch (const ProfileReadError& e) {
        throw ProfileFileSystemError(e.what(), std::nullopt);
    }
    co_return storedBodySource(std::move(body));
}

QCoro::Task<std::optional<NodeLine>> NoNodeLine::readSelected()
{
    co_return std::nullopt;
}

QCoro::Task<bool> NoApiFallback::inject(Json&, const std::optional<QString>&)
{
    co_return false;
}

QCoro::Task<ProxyChainData> StoredProxyChains::readOnce()
{
    co_return co_await ProxyChainStore::readOnce(m_homeDir);
}

QString StoredProxyChains::defaultLabel() const
{
    return ProxyChainData::defaultLabel();
}

ProxyChainApplyResult StoredProxyChains::apply(Json& config, const QList<ChainInput>& chains, const Json& nodes)
{
    return ProxyChainInjector::apply(config, chains, nodes);
}

QCoro::Task<bool> globalUnicastIpv6()
{
    for (const auto& entry : QNetworkInterface::allAddresses()) {
        if (entry.protocol() != QAbstractSocket::IPv6Protocol)
            continue;
        // Byte 0 is the most significant. Global unicast is 2000::/3, so it runs from 0x20 to
        // 0x3F: 2001:db8::1 gives 0x20 and matches, while fe80::1 (0xFE), fd00::1 (0xFD) and ::1
        // (0x00) do not.
        const auto first = entry.toIPv6Address()[0];
        if (first >= 0x20 && first <= 0x3F)
            co_return true;
    }
    co_return false;
}

PipelineServices PipelineServices::withDefaults() const
{
    PipelineServices s = *this;
    // Must come before proxyChains is filled, since StoredProxyChains keeps the path it is
    // constructed with.
    if (s.homeDir.isEmpty())
        s.homeDir = appPath().homeDirPath();
    if (!s.profileReader)
        s.profileReader = std::make_shared<EncryptedProfileBodyReader>();
    if (!s.boardConfig)
        s.boardConfig = std::make_shared<NoBoardConfig>();
    // Already set by the member initialiser, so this catches a caller that passed null.
    if (!s.nodeLine)
        s.nodeLine = std::make_shared<NoNodeLine>();
    if (!s.apiFallback)
        s.apiFallback = std::make_shared<NoApiFallback>();
    if (!s.proxyChains)
        s.proxyChains = std::make_shared<StoredProxyChains>(s.homeDir);
    if (!s.reportIssue)
        s.reportIssue
            = [](const QString& type, const QString& detail) { CrashReporter::instance().reportIssue(type, detail); };
    if (!s.log)
        s.log = [](const QString& line) { commonPrint().log(line); };
    return s;
}

} // namespace kestivo
