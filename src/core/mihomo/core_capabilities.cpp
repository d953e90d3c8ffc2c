/*
 * Finds out which extra stacks, group types and node types a core binary takes, and remembers the
 * answer by the binary's digest. CoreCapabilities::of first hashes the core and reads the store
 * away from the calling thread, then asks Probe::kept for a matching entry. On a miss Probe::run
 * starts the core once per document, one run after another, and a finished answer goes back to
 * disk through Probe::storeWith. The kinds 0, 1 and 2 index refusedSet, kRefusedKeys and extrasOf
 * alike, so these three must keep the same order. The digest memo is the one state shared by all
 * calls and has its own lock.
 */
#include "core/mihomo/core_capabilities.h"

#include "common/async/off_thread.h"
#include "common/json_reader.h"
#include "common/log/common_print.h"
#include "common/storage/atomic_file.h"
#include "core/mihomo/desktop_mihomo_process.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <mutex>
#include <sys/stat.h>

namespace kestivo {

using namespace doc;
using namespace std::chrono_literals;

namespace {

/// Raised when the extras probed change: answers kept for another set are
/// probed again.
constexpr int kProbeSet = 1;
// 65536 bytes. A store above this reads as empty, so the next finished probe replaces it with its
// own entry alone.
constexpr qint64 kStoreLimit = 64 * 1024;
constexpr size_t kStoreEntries = 8;
constexpr qsizetype kVersionLength = 200;
// 1 GiB. A larger core gets no digest, so its answer is neither looked up nor stored and it is
// probed on each call.
constexpr qint64 kCoreFileLimit = qint64(1) << 30;
constexpr qint64 kHashBlock = 1 << 20;
constexpr qsizetype kDigestMemoEntries = 16;

void log(const QString& line)
{
    commonPrint().log(line);
}

// The change time is compared as well as the modification time: a tool can put the old
// modification time back after a write, but doing so moves the change time.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified {};
    timespec changed {};

    bool operator==(const FileIdentity& other) const
    {
        return device == other.device && inode == other.inode && size == other.size
            && modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec
            && changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

// stat follows symbolic links, so for a linked core this is the identity of the target, and
// pointing the link elsewhere changes it.
std::optional<FileIdentity> identityOf(const QString& path)
{
    struct stat status { };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return FileIdentity { status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim };
}

/// The digests of the core files this process has hashed, by path: hashing
/// a core of some tens of megabytes at every launch would hold each connect
/// up. A file changed in place changes its identity and is hashed again.
struct DigestMemo {
    std::mutex lock;
    QHash<QString, std::pair<FileIdentity, QString>> entries;
};

DigestMemo& digestMemo()
{
    static DigestMemo memo;
    return memo;
}

// The identity is taken before the first byte is read. If the file changes while it is hashed, the
// memo holds the old identity, the next lookup does not match and the file is hashed again.
std::optional<QString> digestOf(const QString& path)
{
    const auto identity = identityOf(path);
    if (!identity || identity->size > kCoreFileLimit)
        return std::nullopt;
    auto& memo = digestMemo();
    {
        // The lock covers the lookup and later the insert, not the hashing in between. Two callers
        // may therefore hash the same file at once, but neither waits for the other's disk reads.
        const std::lock_guard guard(memo.lock);
        const auto it = memo.entries.constFind(path);
        if (it != memo.entries.constEnd() && it->first == *identity)
            return it->second;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 total = 0;
    while (!file.atEnd()) {
        const QByteArray block = file.read(kHashBlock);
        // An empty block before the end means the read failed. Going on would give the digest of a
        // part of the file, or loop without progress.
        if (block.isEmpty())
            return std::nullopt;
        total += block.size();
        // Counted again here because the file can grow after its size was checked.
        if (total > kCoreFileLimit)
            return std::nullopt;
        hash.addData(block);
    }
    const QString digest = QString::fromLatin1(hash.result().toHex());
    const std::lock_guard guard(memo.lock);
    // The memo is emptied as a whole at 16 entries instead of tracking which is oldest; the cost
    // is one more hash for each core still in use.
    if (memo.entries.size() >= kDigestMemoEntries)
        memo.entries.clear();
    memo.entries.insert(path, { *identity, digest });
    return digest;
}

/// The kept entries, newest first: none for a file that is missing, larger
/// than any this client writes or not of its form.
Json readStore(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kStoreLimit)
        return Json::array();
    // Asking for one byte more than the limit shows a file that grew after the size check: 65537
    // bytes read means too large.
    const QByteArray text = file.read(kStoreLimit + 1);
    if (text.size() > kStoreLimit)
        return Json::array();
    const auto store = readJsonOrNothing(std::string_view(text.constData(), size_t(text.size())));
    const auto* cores = store ? childList(*store, "cores") : nullptr;
    if (!cores)
        return Json::array();
    Json entries = Json::array();
    // Entries that are not objects are dropped here, so the later readers can look up keys in each
    // one.
    for (const auto& entry : *cores)
        if (entry.is_object() && entries.size() < kStoreEntries)
            entries.push_back(entry);
    return entries;
}

// Keeps just the names that are among the present extras, so an unknown or damaged name in the
// store never reaches the acceptance. A missing list gives an empty set, which reads as nothing
// refused for that kind.
std::set<std::string> knownNames(const Json& refused, const char* key, const std::vector<std::string>& extras)
{
    std::set<std::string> names;
    if (const auto* list = childList(refused, key))
        for (const auto& name : *list)
            if (name.is_string()
                && std::find(extras.begin(), extras.end(), name.get_ref<const Json::string_t&>()) != extras.end())
                names.insert(name.get_ref<const Json::string_t&>());
    return names;
}

Json namesJson(const std::set<std::string>& names)
{
    Json list = Json::array();
    for (const auto& name : names)
        list.push_back(name);
    return list;
}

/// The three kinds of extras: 0 stacks, 1 group types, 2 node types.
template <typename Acceptance> auto& refusedSet(Acceptance& acceptance, int kind)
{
    // Being a template, this gives a writable set to the probe and a read-only one to storeWith,
    // which holds a const acceptance.
    return kind == 0 ? acceptance.refusedStacks
        : kind == 1  ? acceptance.refusedGroupTypes
                     : acceptance.refusedProxyTypes;
}

const char* const kRefusedKeys[] = { "stacks", "groups", "proxies" };

const std::vector<std::string>& extrasOf(int kind)
{
    return kind == 0 ? CoreAcceptance::extraStacks()
        : kind == 1  ? CoreAcceptance::extraGroupTypes()
                     : CoreAcceptance::extraProxyTypes();
}

// The index keeps names apart when several nodes share one document, as the core refuses duplicate
// node names. No field special to the type is filled in.
Json probeNode(const std::string& type, size_t index)
{
    Json node = Json::object();
    node["name"] = "probe-" + std::to_string(index);
    node["type"] = type;
    node["server"] = "127.0.0.1";
    node["port"] = 443;
    return node;
}

/// One small document per extra, in the order of the store's kinds; kind
/// -1 is the document with every extra at once.
struct ProbeCase {
    int kind;
    std::string name;
    Json document;
};

// The TUN device stays disabled, so the document asks for the stack's name to be parsed without
// asking for an interface. An existing "tun" object in the document is replaced.
Json stackDocument(const std::string& stack, Json document = Json::object())
{
    Json tun = Json::object();
    tun["enable"] = false;
    tun["stack"] = stack;
    document["tun"] = std::move(tun);
    return document;
}

Json groupDocument(const std::string& type, Json document = Json::object())
{
    Json group = Json::object();
    group["name"] = "probe";
    group["type"] = type;
    // DIRECT is built into the core, so the group has a member without the document having to
    // define a node.
    group["proxies"] = Json::array({ "DIRECT" });
    if (!document.contains("proxy-groups"))
        document["proxy-groups"] = Json::array();
    document["proxy-groups"].push_back(std::move(group));
    return document;
}

Json proxyDocument(const std::string& type, Json document = Json::object())
{
    if (!document.contains("proxies"))
        document["proxies"] = Json::array();
    // The size before the append is the new node's index: the first becomes probe-0, the second
    // probe-1.
    document["proxies"].push_back(probeNode(type, document["proxies"].size()));
    return document;
}

// Builds the joint document and the single ones in the same loops. With one stack, one group type
// and three node types the result has six cases: the joint one, then five singles.
std::vector<ProbeCase> probeCases()
{
    std::vector<ProbeCase> cases;
    Json everything = Json::object();
    for (const auto& stack : CoreAcceptance::extraStacks()) {
        // The joint document is moved in and handed back larger, while the single case starts from
        // an empty object.
        everything = stackDocument(stack, std::move(everything));
        cases.push_back({ 0, stack, stackDocument(stack) });
    }
    for (const auto& type : CoreAcceptance::extraGroupTypes()) {
        everything = groupDocument(type, std::move(everything));
        cases.push_back({ 1, type, groupDocument(type) });
    }
    for (const auto& type : CoreAcceptance::extraProxyTypes()) {
        everything = proxyDocument(type, std::move(everything));
        cases.push_back({ 2, type, proxyDocument(type) });
    }
    // The joint case must come first: run() stops after it when the core accepts it, which saves
    // all the single runs.
    cases.insert(cases.begin(), ProbeCase { -1, std::string(), std::move(everything) });
    return cases;
}

/// Runs the callback when the signal fires while it lives.
class CancelHook {
public:
    // m_signal is declared before m_id and so is ready when onFire is called on it. If the signal
    // has already fired, the callback runs right here and the id is 0, which no registered
    // callback has.
    CancelHook(CancelSignal signal, std::function<void()> callback)
        : m_signal(std::move(signal))
        , m_id(m_signal.onFire(std::move(callback)))
    { }
    // Copies of the signal can outlive the hook, and the callback may refer to locals of the
    // hook's scope. Without the removal a late fire() would call into a scope that is gone.
    ~CancelHook() { m_signal.remove(m_id); }
    CancelHook(const CancelHook&) = delete;
    CancelHook& operator=(const CancelHook&) = delete;

private:
    CancelSignal m_signal;
    int m_id;
};

QString refusedText(const CoreAcceptance& acceptance)
{
    if (acceptance.acceptsEverything())
        return QStringLiteral("扩展全部支持");
    QStringList parts;
    for (const auto& stack : acceptance.refusedStacks)
        parts << qs(stack) + QStringLiteral(" 网络栈");
    for (const auto& type : acceptance.refusedGroupTypes)
        parts << qs(type) + QStringLiteral(" 分组");
    if (!acceptance.refusedProxyTypes.empty()) {
        QStringList types;
        for (const auto& type : acceptance.refusedProxyTypes)
            types << qs(type);
        parts << QStringLiteral("节点类型 ") + types.join(QLatin1Char('/'));
    }
    return QStringLiteral("不支持 ") + parts.join(QStringLiteral("、"));
}

} // namespace

class CoreCapabilities::Probe {
public:
    // Takes the first entry whose digest and probe set both match and whose "refused" is an
    // object; other entries are passed over, not treated as errors. A result from here counts as
    // learnt, since storeWith is called for finished probes only.
    static std::optional<CoreCapabilities> kept(const Json& entries, const QString& digest)
    {
        for (const auto& entry : entries) {
            const auto* probes = child(entry, "probes");
            const auto* refused = child(entry, "refused");
            if (textAt(entry, "digest") != digest.toStdString() || !probes || !probes->is_number_integer()
                || probes->get<long long>() != kProbeSet || !refused || !refused->is_object())
                continue;
            CoreCapabilities capabilities;
            for (int kind = 0; kind < 3; ++kind)
                refusedSet(capabilities.m_acceptance, kind) = knownNames(*refused, kRefusedKeys[kind], extrasOf(kind));
            capabilities.m_version = qs(textAt(entry, "version").value_or("")).left(kVersionLength);
            capabilities.m_learnt = true;
            return capabilities;
        }
        return std::nullopt;
    }

    // Puts the new entry first and copies the older ones behind it, leaving out one with the same
    // digest. With eight entries of other cores already kept, seven are copied and the last, the
    // oldest, falls out.
    static QByteArray storeWith(const Json& previous, const QString& digest, const CoreCapabilities& capabilities)
    {
        Json refused = Json::object();
        for (int kind = 0; kind < 3; ++kind)
            refused[kRefusedKeys[kind]] = namesJson(refusedSet(capabilities.m_acceptance, kind));
        Json entry = Json::object();
        entry["digest"] = digest;
        entry["probes"] = kProbeSet;
        entry["version"] = capabilities.m_version;
        entry["refused"] = std::move(refused);
        Json cores = Json::array({ std::move(entry) });
        for (const auto& old : previous)
            if (textAt(old, "digest") != digest.toStdString() && cores.size() < kStoreEntries)
                cores.push_back(old);
        Json store = Json::object();
        store["cores"] = std::move(cores);
        return QByteArray::fromStdString(store.dump());
    }

    // The result starts in its cautious form and loses a refusal for each extra the core accepts.
    // An early return therefore hands back what was proven so far, with m_learnt still false.
    static QCoro::Task<CoreCapabilities> run(QString corePath, QString homeDir, Limits limits, CancelSignal cancel)
    {
        CoreCapabilities result;
        QDir().mkpath(homeDir);
        // The probe's documents go in a private folder of their own, removed
        // with it; the runs take the core's home as a launch does.
        QTemporaryDir dir(QDir(homeDir).filePath(QStringLiteral(".core-probe-XXXXXX")));
        if (!dir.isValid()) {
            unfinished(QStringLiteral("无法建立探测目录"));
            co_return result;
        }
        const QString file = dir.filePath(QStringLiteral("probe.yaml"));
        QPointer<QProcess> running;
        // Declared after running, so it is destroyed first and the callback cannot see a dead
        // pointer. Between two runs there may be no process to kill; the isFired() checks in the
        // loop cover that moment.
        const CancelHook hook(cancel, [&running] {
            if (running)
                running->kill();
        });
        QElapsedTimer clock;
        clock.start();
        // One clock serves the version run and all test runs. With the default limits, after 17000
        // ms a run gets min(5000, 3000) = 3000 ms.
        const auto timeLeft = [&] { return limits.total - std::chrono::milliseconds(clock.elapsed()); };

        // The version only names the core in the log and the store; a core
        // that gives none is probed all the same.
        const auto versionTimeout = std::min(limits.perRun, timeLeft());
        std::optional<QString> version;
        if (versionTimeout > 0ms) {
            std::optional<QString> line
                = co_await DesktopMihomoProcess::versionLine(corePath, versionTimeout, &running);
            version = std::move(line);
        }
        result.m_version = version.value_or(QString());

        const std::vector<ProbeCase> cases = probeCases();
        for (const ProbeCase& probe : cases) {
            // Kept in a variable because the message after the run needs the time that was left
            // before it.
            const auto left = timeLeft();
            const auto timeout = std::min(limits.perRun, left);
            if (cancel.isFired())
                co_return result;
            if (timeout <= 0ms) {
                unfinished(QStringLiteral("超出探测时限"));
                co_return result;
            }
            const std::optional<bool> accepted
                = co_await accepts(corePath, homeDir, file, probe.document, timeout, &running);
            // Checked again after the run: a cancelled run was killed and has no verdict, and this
            // returns before it is logged as a failed probe.
            if (cancel.isFired())
                co_return result;
            if (!accepted) {
                // A run cut short by the time left is the probe's time running out.
                unfinished(left < limits.perRun ? QStringLiteral("超出探测时限") : QStringLiteral("测试运行无结论"));
                co_return result;
            }
            // Acceptance of the joint document settles everything, so the cautious form is
            // replaced and the loop ends. A refusal does not tell which extra was at fault, so the
            // single cases follow.
            if (probe.kind < 0) {
                if (!*accepted)
                    continue;
                result.m_acceptance = CoreAcceptance {};
                break;
            }
            if (*accepted)
                refusedSet(result.m_acceptance, probe.kind).erase(probe.name);
        }
        // Reached only when the joint document was accepted or each single one got a verdict.
        result.m_learnt = true;
        log(QStringLiteral("[core] 内核能力探测完成(")
            + (result.m_version.isEmpty() ? QStringLiteral("无版本信息") : result.m_version) + QStringLiteral("): ")
            + refusedText(result.m_acceptance));
        co_return result;
    }

private:
    static void unfinished(const QString& why)
    {
        log(QStringLiteral("[core] 内核能力探测未完成(") + why + QStringLiteral("),本次按保守写法下发,下次起核再探测"));
    }

    /// Whether the core's test run takes the document; nothing when the run
    /// gave no verdict.
    static QCoro::Task<std::optional<bool>> accepts(QString corePath, QString homeDir, QString file, Json document,
                                                    std::chrono::milliseconds timeout, QPointer<QProcess>* running)
    {
        QFile out(file);
        const std::string text = document.dump();
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || out.write(text.data(), qint64(text.size())) != qint64(text.size()))
            co_return std::nullopt;
        // Closing flushes the buffered text; the core opens the file by path and would otherwise
        // find it short or empty.
        out.close();
        const CoreValidation verdict
            = co_await DesktopMihomoProcess::validateConfig(corePath, file, homeDir, timeout, running);
        // A run without a verdict is kept apart from a refusal, so that a timeout is not stored as
        // an extra the core lacks.
        if (!verdict.judged)
            co_return std::nullopt;
        co_return verdict.ok;
    }
};

QString CoreCapabilities::storePath(const QString& homeDir)
{
    return QDir(homeDir).filePath(QStringLiteral("core_capabilities.json"));
}

QCoro::Task<CoreCapabilities> CoreCapabilities::of(QString corePath, QString homeDir)
{
    const Limits limits;
    CoreCapabilities capabilities = co_await of(std::move(corePath), std::move(homeDir), limits);
    co_return capabilities;
}

QCoro::Task<CoreCapabilities> CoreCapabilities::of(QString corePath, QString homeDir, Limits limits,
                                                   CancelSignal cancel)
{
    const QString store = storePath(homeDir);
    std::optional<QString> digest;
    std::optional<CoreCapabilities> kept;
    Json previous = Json::array();
    // Captures the coroutine's locals by reference. That holds because the coroutine awaits the
    // work and touches none of them until it is done.
    auto look = [&] {
        digest = digestOf(corePath);
        previous = readStore(store);
        if (digest)
            kept = Probe::kept(previous, *digest);
    };
    try {
        co_await runOffThread(look);
    } catch (...) {
        // Without a digest the probe still runs, but its answer is not written, as there would be
        // no key to find it by.
        digest.reset();
        kept.reset();
    }
    if (kept)
        co_return *kept;

    CoreCapabilities found = co_await Probe::run(corePath, homeDir, limits, cancel);
    // Both are needed: a partial answer would be taken as final at the next launch.
    if (found.m_learnt && digest) {
        auto keep = [&] { writeFileAtomically(store, Probe::storeWith(previous, *digest, found), 0600); };
        try {
            co_await runOffThread(keep);
        } catch (const std::exception& e) {
            // A failed write costs no more than another probe later; the answer found is still
            // returned.
            log(QStringLiteral("[core] 内核能力结果写盘失败(下次起核重新探测): ") + QString::fromUtf8(e.what()));
        }
    }
    co_return found;
}

} // namespace kestivo
