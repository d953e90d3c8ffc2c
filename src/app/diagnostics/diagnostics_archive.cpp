/*
 * Packs logs and status texts into a zip held in memory. build reads each log file, scrubs the
 * texts and adds them one by one, then closes the archive and returns its bytes; the readme goes
 * in as given. MemoryZip owns the libzip handles and the data of every entry, which must stay
 * alive until the close. Failures of libzip surface as std::runtime_error.
 */
#include "app/diagnostics/diagnostics_archive.h"

#include "common/log/log_sanitizer.h"

#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <list>
#include <memory>
#include <stdexcept>

namespace kestivo {

namespace {

/// An archive being written into memory; the source keeps the bytes after
/// the archive is closed.
class MemoryZip {
public:
    MemoryZip()
    {
        zip_error_t error;
        zip_error_init(&error);
        m_source = zip_source_buffer_create(nullptr, 0, 0, &error);
        if (m_source)
            m_archive = zip_open_from_source(m_source, ZIP_TRUNCATE, &error);
        // Copied before zip_error_fini, which releases what the message may rest on.
        const QString text = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        if (!m_archive) {
            // The destructor does not run when a constructor throws, so the source is released
            // here.
            if (m_source)
                zip_source_free(m_source);
            throw std::runtime_error("zip: " + text.toStdString());
        }
        // The archive takes over the source on opening. This extra reference keeps the bytes
        // readable after zip_close and is the one the destructor gives back.
        zip_source_keep(m_source);
    }
    ~MemoryZip()
    {
        // Still set when finish was not reached or the close failed; discarding drops the entries
        // without writing them.
        if (m_archive)
            zip_discard(m_archive);
        zip_source_free(m_source);
    }
    MemoryZip(const MemoryZip&) = delete;
    MemoryZip& operator=(const MemoryZip&) = delete;

    void add(const QString& name, QByteArray data)
    {
        // libzip reads the buffer only when the archive is closed.
        m_buffers.push_back(std::move(data));
        // A list never moves its elements as it grows. The final 0 below tells libzip not to free
        // the data, which stays owned here.
        const QByteArray& kept = m_buffers.back();
        zip_source_t* source = zip_source_buffer(m_archive, kept.constData(), zip_uint64_t(kept.size()), 0);
        if (!source)
            fail();
        // An entry of the same name is replaced, so of two log files with equal names the later
        // one remains.
        const zip_int64_t index
            = zip_file_add(m_archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            // The archive owns the source only once the add has worked; until then it must be
            // freed here.
            zip_source_free(source);
            fail();
        }
        zip_set_file_compression(m_archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 6);
    }

    QByteArray finish()
    {
        // Compresses the entries and writes them into m_source. On failure the archive stays open,
        // so fail can read its error and the destructor discards it.
        if (zip_close(m_archive) < 0)
            fail();
        // A successful close has freed the handle; the destructor must not discard it again.
        m_archive = nullptr;
        zip_stat_t stat;
        if (zip_source_stat(m_source, &stat) < 0 || zip_source_open(m_source) < 0)
            throw std::runtime_error("zip: cannot read the archive back");
        // Left uninitialised because the read fills it; a read shorter than the stated size is
        // treated as a failure.
        QByteArray bytes(qsizetype(stat.size), Qt::Uninitialized);
        const zip_int64_t read = zip_source_read(m_source, bytes.data(), stat.size);
        zip_source_close(m_source);
        if (read < 0 || zip_uint64_t(read) != stat.size)
            throw std::runtime_error("zip: cannot read the archive back");
        return bytes;
    }

private:
    [[noreturn]] void fail() const { throw std::runtime_error(std::string("zip: ") + zip_strerror(m_archive)); }

    zip_source_t* m_source = nullptr;
    zip_t* m_archive = nullptr;
    // Members are destroyed after the destructor body, so the data outlives zip_discard.
    std::list<QByteArray> m_buffers;
};

QByteArray scrubbed(const QString& text)
{
    return scrubForLog(text).toUtf8();
}

} // namespace

std::optional<QString> DiagnosticsArchive::readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Reads from the start up to the limit, so a longer file loses its end.
    const QByteArray bytes = file.read(kMaxFileBytes);
    // A failed read also returns empty bytes; the error state tells it from a file that is really
    // empty.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return QString::fromUtf8(bytes);
}

QByteArray DiagnosticsArchive::build(const Contents& contents)
{
    MemoryZip zip;
    for (const QString& path : contents.logFiles) {
        // A file rotated away or removed since it was listed is skipped.
        const std::optional<QString> text = readText(path);
        if (text)
            zip.add(QStringLiteral("logs/") + QFileInfo(path).fileName(), scrubbed(*text));
    }
    zip.add(QStringLiteral("log_status.txt"), scrubbed(contents.logStatus));
    zip.add(QStringLiteral("current_session.log"), scrubbed(contents.currentSession));
    zip.add(QStringLiteral("connectivity.txt"), scrubbed(contents.connectivity));
    // Without a core snapshot the entry is left out, not written empty; the same goes for the boot
    // log.
    if (contents.coreDiag)
        zip.add(QStringLiteral("core_diag.txt"), scrubbed(*contents.coreDiag));
    if (contents.bootLog)
        zip.add(QStringLiteral("boot.log"), scrubbed(*contents.bootLog));
    zip.add(QStringLiteral("README.txt"), contents.readme.toUtf8());
    return zip.finish();
}

// Lists every possible entry, including those build may leave out, and takes the time as ready
// text.
QString DiagnosticsArchive::readme(const QString& version, const QString& exportedUtc)
{
    const auto entry = [](const QString& name, const QString& explanation) {
        // Pads names to 20 characters so the explanations line up: "logs/app.log" has 12 and gets
        // 8 spaces. A longer name would stay whole.
        return QStringLiteral("  ") + name.leftJustified(20) + explanation;
    };
    const QString quotedNoSpeed = QStringLiteral("\"没速度\"");
    QStringList lines {
        QStringLiteral("Kestivo 诊断日志导出 (v") + (version.isEmpty() ? QStringLiteral("unknown") : version)
            + QStringLiteral(")"),
        QString(28, QLatin1Char('=')),
        QString(),
        QStringLiteral("导出时间 (UTC):  ") + exportedUtc,
        QStringLiteral("脱敏:           ")
            + QStringLiteral(
                "✅ 已脱敏 (订阅地址/token/密码/email/IP 已打码;访问的域名与节点名保留供客服排障,请勿公开发群)"),
        QString(),
        QStringLiteral("文件说明:"),
        entry(QStringLiteral("connectivity.txt"),
              QStringLiteral("导出时现跑的连接自检（直连/订阅/选中节点出网）——") + quotedNoSpeed
                  + QStringLiteral("先看这个")),
        entry(QStringLiteral("log_status.txt"),
              QStringLiteral("落盘器健康状态——**app.log 缺席时先看这个**(是 init 失败还是没写盘)")),
        entry(QStringLiteral("logs/app.log"), QStringLiteral("当前最新的运行日志（持久化滚动写盘，含核心日志）")),
        entry(QStringLiteral("logs/app.1.log"), QStringLiteral("上一份历史")),
        entry(QStringLiteral("logs/app.2.log"), QStringLiteral("再上一份")),
        entry(QStringLiteral("current_session.log"), QStringLiteral("本次启动 in-memory 缓冲（最近 500 条）")),
        entry(QStringLiteral("boot.log"), QStringLiteral("桌面端启动早期诊断（仅当 plugin 初始化失败时有内容）")),
        entry(QStringLiteral("core_diag.txt"),
              QStringLiteral("内核诊断快照（协程堆栈 + "
                             "内存概况）——查\"内核活着但不出日志\"\"内存一直涨\"；内核没在跑时没有这个文件")),
        QString(),
        QStringLiteral("客服 grep 示例:"),
        QStringLiteral("  grep 'ERR-XXXXXXXX' logs/*.log    # 按用户提供的诊断码反查"),
        QStringLiteral("  grep '\\[CORE\\]' logs/*.log        # 只看 mihomo 核心日志（节点 dial/延迟/DNS/规则）"),
        QStringLiteral("  grep '\\[SELFTEST\\]' logs/*.log    # 连接自检结果（也在 connectivity.txt）"),
    };
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace kestivo
