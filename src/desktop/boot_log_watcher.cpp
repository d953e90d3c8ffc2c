/*
 * Polls a log file with a single-shot timer and, when the expected marker stays away too long,
 * asks the user whether to open its folder. start arms the timer, poll re-arms it after each look,
 * and once the limit is reached finalCheck reads the log again and decides whether to ask. Time is
 * counted in polls, not on a clock. m_finished closes the watch for good, so a later start does
 * nothing.
 */
#include "desktop/boot_log_watcher.h"

#include "common/boot_diagnostics.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>

namespace kestivo {

namespace {
constexpr int kStepSeconds = 5;
constexpr qint64 kMaxRead = 4 * 1024 * 1024;
} // namespace

BootLogWatcher::BootLogWatcher(QString logPath, AskUser ask, OpenFolder open, QObject* parent)
    : QObject(parent)
    , m_path(std::move(logPath))
    , m_ask(std::move(ask))
    , m_open(std::move(open))
{
    if (!m_ask) {
        m_ask = [](const QString& title, const QString& text) {
            return QMessageBox::warning(nullptr, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
        };
    }
    if (!m_open)
        m_open = showFileInFolder;
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &BootLogWatcher::poll);
}

void BootLogWatcher::start()
{
    if (m_finished || m_timer.isActive())
        return;
    m_timer.start(m_interval);
}

// Absent means there is no file; an empty array means it exists but cannot be opened. finalCheck
// depends on the difference: the first ends the watch silently, the second leads to the question.
std::optional<QByteArray> BootLogWatcher::read() const
{
    QFile file(m_path);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    // The markers sit near the start; a huge log is read only in part.
    return file.read(kMaxRead);
}

void BootLogWatcher::poll()
{
    if (m_finished)
        return;
    if (const auto contents = read()) {
        if (contents->contains(BootDiagnostics::kAfterRunApp.toUtf8())) {
            finish();
            return;
        }
        // Runs before the limit is tested, so a marker first seen on the sixth poll still extends
        // the wait: 30 is then compared with 90, not with 30.
        if (!m_bindingSeen && contents->contains(BootDiagnostics::kBindingReady.toUtf8())) {
            m_limit = 90;
            m_bindingSeen = true;
        }
    }
    // Adds five whatever the real interval is, which is how the limits scale with it. The count
    // goes 5, 10, up to 30, and the sixth poll is the first to fail the test below.
    m_elapsed += kStepSeconds;
    if (m_elapsed < m_limit) {
        m_timer.start(m_interval);
        return;
    }
    finalCheck();
}

void BootLogWatcher::finalCheck()
{
    const auto contents = read();
    if (!contents) {
        finish();
        return;
    }
    if (contents->contains(BootDiagnostics::kAfterRunApp.toUtf8())
        && !contents->contains(BootDiagnostics::kErrorMark.toUtf8())) {
        finish();
        return;
    }
    m_askedAt = m_limit;
    // The watch is closed before asking, because the default box runs a nested event loop in which
    // start or the timer could otherwise begin another round.
    finish();
    if (m_ask(boxTitle(), boxText(m_limit, m_path)))
        m_open(m_path);
}

void BootLogWatcher::finish()
{
    m_finished = true;
    m_timer.stop();
}

QString BootLogWatcher::boxTitle()
{
    return QStringLiteral("Kestivo 启动诊断");
}

QString BootLogWatcher::boxText(int limitSeconds, const QString& logPath)
{
    return QStringLiteral(
               "Kestivo 启动可能异常（已超过 %1 秒且检测到错误日志）。\n\n诊断日志位置：\n%2\n\n"
               "是否打开 TEMP 文件夹？\n  [是] 打开文件夹（找日志发给客服）\n  [否] 继续等待（可能只是启动慢）")
        .arg(limitSeconds)
        .arg(logPath);
}

void showFileInFolder(const QString& path)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList { QUrl::fromLocalFile(path).toString() } << QString();
    // Blocks the calling thread for up to three seconds. An error reply and a timeout both fall
    // through to opening the folder.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

} // namespace kestivo
