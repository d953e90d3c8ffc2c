// The whole configuration path on a large or given profile: read, the setup
// steps, the launch document, the fingerprint and the launch file the core
// reads, next to the floor of the same document's YAML load plus JSON dump.
//
//   pipeline_bench [--whole-text] [--nodes N] [profile.yaml]
//   pipeline_bench --hostile
//
// The profile is stored encrypted, as the program stores it, and read as the
// program reads it: decrypted and parsed as a stream. --whole-text reads it
// whole into memory first instead, as the program did before.
//
// Without an argument it generates a profile of 5,000 nodes, 50 groups and
// 20,000 rules, and runs it again with 100 nodes of the user's own and 8
// active chains in the chain store (target: within 10 % of the run without). Prints the median of several runs and the
// peak memory the full path adds, with their ratios to the floor and to the JSON size. A profile the pipeline refuses
// prints the error and exits with 1.
//
// --hostile runs three small profiles built to stall or exhaust a careless
// reader: aliases that copy a long text into gigabytes (must be refused),
// 20,000 nodes of one name and a 5,000-deep chain of dialer proxies over a
// node the core refuses (both must go through).

#include "chains/share_link_parser.h"
#include "common/allocator_settings.h"
#include "common/security/encrypted_profile_io.h"
#include "common/security/profile_body_stream.h"
#include "common/security/profile_crypto.h"
#include "core/mihomo/mihomo_config_builder.h"
#include "pipeline/clash_setup_pipeline.h"
#include "pipeline/config_fingerprint.h"
#include "pipeline/yaml_document.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace kestivo;

namespace {

const QByteArray kKey = QByteArray::fromHex("00112233445566778899aabbccddeeff");

/// Reads the stored profile as the program's reader does, with the bench's
/// key in place of the one in the keyring.
class StoredReader : public ProfileBodyReader {
public:
    explicit StoredReader(bool streamed)
        : m_streamed(streamed)
    { }

    QCoro::Task<QByteArray> readAsString(const QString& path) override
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw ProfileFileSystemError(file.errorString().toStdString(), std::nullopt);
        QByteArray bytes = file.readAll();
        if (!ProfileCrypto::decryptInPlace(bytes, kKey))
            throw std::runtime_error("the stored profile does not decrypt");
        co_return EncryptedProfileIo::checkedUtf8(std::move(bytes));
    }

    QCoro::Task<std::unique_ptr<TextSource>> openStream(const QString& path) override
    {
        if (!m_streamed)
            co_return std::unique_ptr<TextSource>();
        auto body = std::make_unique<ProfileBodyStream>(path);
        body->setKey(kKey);
        co_return storedBodySource(std::move(body));
    }

private:
    bool m_streamed;
};

QByteArray generatedProfile(int nodes)
{
    std::string out = "mixed-port: 7890\nallow-lan: false\nmode: rule\nlog-level: info\n"
                      "dns:\n  enable: true\n  listen: 0.0.0.0:1053\n  enhanced-mode: fake-ip\n"
                      "  nameserver: [https://dns.alidns.com/dns-query, https://doh.pub/dns-query]\n"
                      "  fallback: [https://cloudflare-dns.com/dns-query, tls://8.8.8.8:853]\n"
                      "  fake-ip-filter: ['*.lan', '+.local', 'time.*.com']\nproxies:\n";
    const char* regions[] = { "HK", "JP", "SG", "US", "TW" };
    for (int i = 0; i < nodes; ++i) {
        const auto n = std::to_string(i);
        const std::string name = std::string(regions[i % 5]) + " " + n;
        switch (i % 3) {
        case 0:
            out += "  - {name: '" + name + "', type: ss, server: s" + n
                + ".example.com, port: 443, cipher: aes-128-gcm, password: 'p4ssw0rd-" + n + "', udp: true}\n";
            break;
        case 1:
            out += "  - {name: '" + name + "', type: vmess, server: v" + n
                + ".example.com, port: 8443, uuid: 2f1c6d3a-0000-4000-8000-" + std::string(12 - n.size(), '0') + n
                + ", alterId: 0, cipher: auto, tls: true, network: ws, ws-opts: {path: /ray, headers: {Host: v" + n
                + ".example.com}}}\n";
            break;
        default:
            out += "  - {name: '" + name + "', type: trojan, server: t" + n + ".example.com, port: 443, password: 'tr-"
                + n + "', sni: t" + n + ".example.com, udp: true}\n";
        }
    }
    out += "proxy-groups:\n  - name: Proxy\n    type: select\n    proxies: [Auto";
    for (int g = 1; g < 50; ++g)
        out += ", G" + std::to_string(g);
    for (int i = 0; i < nodes; ++i)
        out += ", '" + std::string(regions[i % 5]) + " " + std::to_string(i) + "'";
    out += "]\n  - {name: Auto, type: url-test, url: 'http://cp.cloudflare.com/generate_204', interval: 300, "
           "include-all: true}\n";
    for (int g = 1; g < 49; ++g) {
        out += "  - name: G" + std::to_string(g) + "\n    type: url-test\n    interval: 600\n    proxies: [";
        for (int k = 0; k < 100; ++k) {
            const int i = (g * 100 + k) % nodes;
            out += std::string(k ? ", '" : "'") + regions[i % 5] + " " + std::to_string(i) + "'";
        }
        out += "]\n";
    }
    out += "  - {name: G49, type: fallback, proxies: [Proxy, DIRECT]}\nrules:\n";
    for (int r = 0; r < 19999; ++r) {
        const auto n = std::to_string(r);
        switch (r % 4) {
        case 0:
            out += "  - DOMAIN-SUFFIX,site" + n + ".example.com,Proxy\n";
            break;
        case 1:
            out += "  - DOMAIN-KEYWORD,keyword" + n + ",DIRECT\n";
            break;
        case 2:
            out += "  - IP-CIDR,10." + std::to_string(r % 250) + "." + std::to_string(r / 250 % 250)
                + ".0/24,DIRECT,no-resolve\n";
            break;
        default:
            out += "  - DOMAIN,host" + n + ".example.org,G" + std::to_string(1 + r % 48) + "\n";
        }
    }
    out += "  - MATCH,Proxy\n";
    return QByteArray::fromStdString(out);
}

std::string aliasBomb()
{
    std::string out = "s: &s \"" + std::string(16 * 1024, 'x') + "\"\n";
    std::string below = "s";
    for (int level = 0; level < 5; ++level) {
        const auto name = "l" + std::to_string(level);
        out += name + ": &" + name + " [";
        for (int k = 0; k < 10; ++k)
            out += (k ? ", *" : "*") + below;
        out += "]\n";
        below = name;
    }
    return out;
}

std::string sameNamedNodes()
{
    std::string out = "proxies:\n";
    for (int i = 0; i < 20000; ++i)
        out += "  - {name: HK, type: ss, server: s" + std::to_string(i)
            + ".example.com, port: 443, cipher: aes-128-gcm, password: p}\n";
    return out + "proxy-groups:\n  - {name: Proxy, type: select, proxies: [HK]}\nrules:\n  - MATCH,Proxy\n";
}

std::string deepDialerChain()
{
    // Listed from the far end, so a sweep over the list drops one link per pass.
    std::string out = "proxies:\n";
    for (int i = 5000; i >= 1; --i)
        out += "  - {name: n" + std::to_string(i) + ", type: socks5, server: h" + std::to_string(i)
            + ".example.com, port: 1080, dialer-proxy: n" + std::to_string(i - 1) + "}\n";
    return out
        + "  - {name: n0, type: vmess2, server: z.example.com, port: 1}\n"
          "  - {name: Real, type: socks5, server: r.example.com, port: 1080}\n"
          "proxy-groups:\n  - {name: Proxy, type: select, proxies: [n5000, Real]}\nrules:\n  - MATCH,Proxy\n";
}

/// The peak resident size since the last resetPeakRss (VmHWM).
long peakRssKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:"))
            return std::stol(line.substr(6));
    return 0;
}

void resetPeakRss()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

long currentRssKb()
{
    std::ifstream status("/proc/self/statm");
    long pages = 0, resident = 0;
    status >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

/// The launch parameters of the profile, or the error that refused it.
/// (QCoro::waitFor never returns for a task that throws.)
QCoro::Task<void> settle(QCoro::Task<SetupParams> task, std::optional<SetupParams>& out, std::string& error)
{
    try {
        out = co_await std::move(task);
    } catch (const std::exception& e) {
        error = e.what();
    }
}

struct Outcome {
    bool refused = false;
    std::string error;
    size_t nodes = 0;
    double fullMs = 0;
};

/// A plain chain store (read as the encrypted one reads plain files): 100
/// own nodes, half named like subscription nodes, and 8 chains from them to
/// subscription nodes.
QByteArray chainStore()
{
    Json nodes = Json::array();
    for (int i = 0; i < 100; ++i) {
        Json node = Json::object();
        node["name"] = i % 2 ? "Own " + std::to_string(i) : "HK " + std::to_string(i * 5);
        node["type"] = "trojan";
        node["server"] = "own" + std::to_string(i) + ".example.com";
        node["port"] = 443;
        node["password"] = "own-" + std::to_string(i);
        nodes.push_back(std::move(node));
    }
    Json chains = Json::array();
    for (int c = 0; c < 8; ++c)
        chains.push_back(
            Json { { "entry", "Own " + std::to_string(2 * c + 1) }, { "exit", "JP " + std::to_string(c * 5 + 1) } });
    Json store = Json::object();
    store["nodes"] = std::move(nodes);
    store["chains"] = std::move(chains);
    return QByteArray::fromStdString(store.dump());
}

/// Times the floor and the full path on the profile in home/profiles/bench.yaml
/// and prints the figures.
Outcome measure(const QString& home, const QString& title, bool streamed)
{
    const auto profileFile = QDir(home).filePath(QStringLiteral("bench.plain.yaml"));
    PipelineServices services { .network = {
                                    .ipv6AutoEnable = [](const Json&, bool) -> QCoro::Task<bool> { co_return false; },
                                    .hasUsableIpv6 = globalUnicastIpv6,
                                    .quicMode = [] { return QuicBlockMode::block; },
                                    .setQuicEffective = [](QuicEffective) {},
                                } };
    services.homeDir = home;
    services.profileReader = std::make_shared<StoredReader>(streamed);
    services.log = [](const QString&) {};
    services.reportIssue = [](const QString&, const QString&) {};
    ClashSetupPipeline pipeline(services);
    Profile profile;
    profile.id = QStringLiteral("bench");
    Config config;
    config.profiles = { profile };
    config.currentProfileId = profile.id;

    size_t jsonSize = 0;
    size_t documentHeap = 0;
    const auto profileText = [&] {
        QFile file(profileFile);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    };
    const auto floor = [&] {
        const auto bytes = profileText();
        const auto heapBefore = mallinfo2().uordblks;
        const Json document = yamlToPlain(std::string_view(bytes.constData(), size_t(bytes.size())));
        documentHeap = mallinfo2().uordblks - heapBefore;
        jsonSize = document.dump().size();
    };
    Outcome outcome;
    const auto launchFile = QDir(home).filePath(QStringLiteral("running_config.yaml"));
    const auto fullPath = [&] {
        std::optional<SetupParams> params;
        std::string error;
        QCoro::waitFor(settle(pipeline.getSetupParams(config, config.patchClashConfig), params, error));
        if (!params)
            throw std::runtime_error(error);
        const auto fingerprint = configFingerprint(params->config, params->ipv6Intent, false);
        const Json launch = MihomoConfigBuilder::build(std::move(params->config), QStringLiteral("/run/zuvocore"),
                                                       41000, MihomoConfigBuilder::randomSecret(), false, false);
        const auto* proxies = doc::childList(launch, "proxies");
        outcome.nodes = proxies ? proxies->size() : 0;
        if (!MihomoConfigBuilder::writeRunningConfig(launchFile, launch))
            throw std::runtime_error("cannot write " + launchFile.toStdString());
        return size_t(QFileInfo(launchFile).size()) + size_t(fingerprint.size());
    };

    std::printf("profile                 %s\n", qPrintable(title));
    malloc_trim(0);
    const long before = currentRssKb();
    resetPeakRss();
    QElapsedTimer first;
    first.start();
    try {
        fullPath();
    } catch (const std::exception& e) {
        std::printf("refused after %.1f ms, peak memory growth %.1f MB: %s\n", first.nsecsElapsed() / 1e6,
                    (peakRssKb() - before) / 1024.0, e.what());
        outcome.refused = true;
        outcome.error = e.what();
        return outcome;
    }
    const long peakGrowthKb = peakRssKb() - before;
    floor();

    // The peaks once the code has run: what the YAML reader and the document
    // type need on their own to read the profile (the text held while it is
    // read, the reader's state, the document), then the floor with its dump,
    // against the whole path.
    const auto readOnly = [&] {
        const auto bytes = profileText();
        const Json document = yamlToPlain(std::string_view(bytes.constData(), size_t(bytes.size())));
    };
    const auto warmPeakKb = [&](const auto& run) {
        malloc_trim(0);
        const long start = currentRssKb();
        resetPeakRss();
        run();
        return peakRssKb() - start;
    };
    const long readPeakKb = warmPeakKb(readOnly);
    const long floorPeakKb = warmPeakKb(floor);
    const long warmFullPeakKb = warmPeakKb(fullPath);

    const int runs = 7;
    std::vector<double> floorMs, fullMs;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        floor();
        floorMs.push_back(timer.nsecsElapsed() / 1e6);
        timer.restart();
        fullPath();
        fullMs.push_back(timer.nsecsElapsed() / 1e6);
    }
    const double f = median(floorMs);
    const double p = median(fullMs);
    outcome.fullMs = p;
    std::printf("nodes in the launch     %zu\n", outcome.nodes);
    std::printf("document JSON size      %.2f MB\n", jsonSize / 1048576.0);
    std::printf("floor (YAML load + JSON dump)  %8.1f ms (median of %d)\n", f, runs);
    std::printf("full path                      %8.1f ms (median of %d)  = %.2fx the floor (target <= 2x)\n", p, runs,
                p / f);
    std::printf("the document in memory         %8.1f MB = %.2fx the JSON size\n", documentHeap / 1048576.0,
                double(documentHeap) / double(jsonSize));
    std::printf("peak memory of the full path   %8.1f MB = %.2fx the JSON size (target <= 6x)\n", peakGrowthKb / 1024.0,
                peakGrowthKb * 1024.0 / double(jsonSize));
    const auto ofJson = [&](long kb) { return kb * 1024.0 / double(jsonSize); };
    std::printf("run again: peak of the read    %8.1f MB = %.2fx (the YAML text, the reader, the document)\n",
                readPeakKb / 1024.0, ofJson(readPeakKb));
    std::printf("           of the floor        %8.1f MB = %.2fx\n", floorPeakKb / 1024.0, ofJson(floorPeakKb));
    std::printf("           of the full path    %8.1f MB = %.2fx\n", warmFullPeakKb / 1024.0, ofJson(warmFullPeakKb));
    return outcome;
}

/// The peak memory of reading the profile as it is stored (encrypted at
/// rest) into its document, whole and as a stream, against the text's size.
void measureStoredRead(const QString& home)
{
    const QString path = QDir(home).filePath(QStringLiteral("profiles/bench.yaml"));
    StoredReader reader(true);
    const auto whole = [&] {
        const QByteArray text = QCoro::waitFor(reader.readAsString(path));
        return yamlToPlain(std::string_view(text.constData(), size_t(text.size()))).dump().size();
    };
    const auto streamed = [&] {
        auto source = QCoro::waitFor(reader.openStream(path));
        return yamlToPlainStreamed(*source).value().dump().size();
    };
    const auto peakOf = [&](const auto& read) {
        std::vector<double> peaks;
        for (int i = 0; i < 3; ++i) {
            malloc_trim(0);
            const long start = currentRssKb();
            resetPeakRss();
            read();
            peaks.push_back(double(peakRssKb() - start));
        }
        return median(peaks);
    };
    const auto timeOf = [&](const auto& read) {
        std::vector<double> ms;
        for (int i = 0; i < 7; ++i) {
            QElapsedTimer timer;
            timer.start();
            read();
            ms.push_back(timer.nsecsElapsed() / 1e6);
        }
        return median(ms);
    };
    const double textSize = double(QFileInfo(path).size());
    const double wholeKb = peakOf(whole);
    const double streamedKb = peakOf(streamed);
    const double wholeMs = timeOf(whole);
    const double streamedMs = timeOf(streamed);
    std::printf("stored profile into its document, with its JSON dump (peak: median of 3, time: of 7):\n"
                "  whole text               %8.1f MB = %.2fx the text, %6.1f ms\n"
                "  as a stream              %8.1f MB = %.2fx the text, %6.1f ms\n",
                wholeKb / 1024.0, wholeKb * 1024.0 / textSize, wholeMs, streamedKb / 1024.0,
                streamedKb * 1024.0 / textSize, streamedMs);
}

/// The profile as the program stores it, and as plain text for the floor.
bool writeProfile(const QString& home, const QByteArray& text)
{
    QFile stored(QDir(home).filePath(QStringLiteral("profiles/bench.yaml")));
    QFile plain(QDir(home).filePath(QStringLiteral("bench.plain.yaml")));
    const QByteArray encrypted = ProfileCrypto::encrypt(text, kKey);
    return stored.open(QIODevice::WriteOnly | QIODevice::Truncate) && stored.write(encrypted) == encrypted.size()
        && plain.open(QIODevice::WriteOnly | QIODevice::Truncate) && plain.write(text) == text.size();
}

} // namespace

int main(int argc, char** argv)
{
    applyAllocatorSettings();
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    QDir(home.path()).mkpath(QStringLiteral("profiles"));
    const QStringList arguments = app.arguments();

    if (arguments.size() > 1 && arguments[1] == QLatin1String("--hostile")) {
        struct Case {
            const char* title;
            std::string text;
            bool mustRefuse;
        };
        const Case cases[] = { { "aliases copying 16 KB into 1.6 GB", aliasBomb(), true },
                               { "20,000 nodes of one name", sameNamedNodes(), false },
                               { "5,000-deep dialer chain over a refused node", deepDialerChain(), false } };
        bool asExpected = true;
        for (const auto& c : cases) {
            writeProfile(home.path(), QByteArray::fromStdString(c.text));
            const auto outcome = measure(
                home.path(), QStringLiteral("%1 (%2 KB)").arg(QString::fromLatin1(c.title)).arg(c.text.size() / 1024),
                true);
            asExpected = asExpected && outcome.refused == c.mustRefuse;
            std::printf("\n");
        }
        return asExpected ? 0 : 1;
    }

    QStringList rest = arguments;
    const bool streamed = !(rest.size() > 1 && rest[1] == QLatin1String("--whole-text"));
    if (!streamed)
        rest.remove(1);
    // --nodes N: the generated profile with N nodes instead of 5,000.
    int nodes = 5000;
    if (rest.size() > 2 && rest[1] == QLatin1String("--nodes")) {
        nodes = std::max(1, rest[2].toInt());
        rest.remove(1, 2);
    }
    if (rest.size() > 1) {
        QFile given(rest[1]);
        if (!given.open(QIODevice::ReadOnly) || !writeProfile(home.path(), given.readAll())) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(rest[1]));
            return 2;
        }
    } else {
        writeProfile(home.path(), generatedProfile(nodes));
    }
    // OpenSSL's set-up (about 2 MB, once per process) is behind the program
    // by the time it reads a profile: it has loaded the key and decrypted
    // before. So it is here, before the cold run.
    ProfileCrypto::tryDecrypt(ProfileCrypto::encrypt(QByteArrayLiteral("x"), kKey), kKey);
    const auto outcome
        = measure(home.path(),
                  rest.size() > 1 ? rest[1] : QStringLiteral("generated (%1 nodes, 50 groups, 20000 rules)").arg(nodes),
                  streamed);
    if (outcome.refused) {
        std::fprintf(stderr, "the profile does not go through: %s\n", outcome.error.c_str());
        return 1;
    }
    if (rest.size() > 1)
        return 0;
    measureStoredRead(home.path());

    QFile store(home.filePath(QStringLiteral("proxy_chain.json")));
    if (!store.open(QIODevice::WriteOnly) || store.write(chainStore()) < 0)
        return 2;
    store.close();
    std::printf("\n");
    const auto chained = measure(home.path(), QStringLiteral("the same with 100 own nodes and 8 chains"), streamed);
    if (chained.refused)
        return 1;
    std::printf("with chains / without          %8.2fx (target <= 1.10x); %zu more nodes\n",
                chained.fullMs / outcome.fullMs, chained.nodes - outcome.nodes);

    // A large paste of share links, as the own-node form takes it.
    QStringList links;
    for (int i = 0; i < 10000; ++i)
        links << QStringLiteral("vless://u%1@h%1.example:443?security=reality&pbk=k&sid=ab&type=ws&path=/p#N%1").arg(i);
    const QString paste = links.join(QStringLiteral("\r\n"));
    QElapsedTimer parse;
    parse.start();
    const auto parsed = ShareLinkParser::parseMany(paste);
    std::printf("10,000 share links             %8lld ms (target < 200 ms, optimised); %lld nodes\n",
                static_cast<long long>(parse.elapsed()), static_cast<long long>(parsed.size()));
    return 0;
}
