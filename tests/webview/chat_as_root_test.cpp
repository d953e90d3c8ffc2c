// The support chat opened by a client run as root, as a user may run it: the
// web engine cannot start its sandbox for root. The test program runs itself
// again as the client that opens the chat, without the start flags the other
// web tests give the engine, and watches that the chat opens, that the web
// processes hold nothing of the client's core or sockets, and that nothing
// of the chat outlives the page or the program.

#include "app/boot/web_view_loader.h"
#include "support/async_test.h"
#include "support/child_process.h"
#include "webview/chat_panel.h"
#include "webview/page_script.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QWebEngineView>

#include <csignal>
#include <cstdio>

#include <gtest/gtest.h>
#include <unistd.h>

namespace kestivo::test {

using namespace std::chrono_literals;

namespace {

constexpr const char* kChildEnv = "KESTIVO_CHAT_AS_ROOT_CHILD";

struct ProcessEntry {
    qint64 pid = 0;
    qint64 parent = 0;
    char state = '?';
};

std::optional<ProcessEntry> entryOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.readAll();
    // The name in parentheses may hold anything: the fields follow its last
    // parenthesis.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() < 2 || fields[0].isEmpty())
        return std::nullopt;
    return ProcessEntry { pid, fields[1].toLongLong(), fields[0][0] };
}

/// Every process under `root`, by the parent links in /proc.
QList<qint64> descendantsOf(qint64 root)
{
    QList<ProcessEntry> all;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = name.toLongLong(&number);
        if (const auto entry = number ? entryOf(pid) : std::nullopt)
            all.append(*entry);
    }
    QList<qint64> found { root };
    for (qsizetype i = 0; i < found.size(); ++i) {
        for (const ProcessEntry& entry : all) {
            if (entry.parent == found[i] && !found.contains(entry.pid))
                found.append(entry.pid);
        }
    }
    found.removeFirst();
    return found;
}

QByteArray commandLine(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool isWebProcess(qint64 pid)
{
    return commandLine(pid).contains("QtWebEngineProcess");
}

/// Ended, or ended and left for a parent that does not reap it.
bool gone(qint64 pid)
{
    const auto entry = entryOf(pid);
    return !entry || entry->state == 'Z' || entry->state == 'X';
}

QString linkOf(const QString& path)
{
    char target[512];
    const ssize_t length = ::readlink(path.toLocal8Bit().constData(), target, sizeof target);
    return length > 0 ? QString::fromLocal8Bit(target, length) : QString();
}

/// The pipes and sockets a process holds ("pipe:[123]", "socket:[456]").
QSet<QString> channelsOf(qint64 pid)
{
    QSet<QString> channels;
    const QString dir = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& fd : QDir(dir).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = linkOf(dir + u'/' + fd);
        if (target.startsWith(QLatin1String("pipe:")) || target.startsWith(QLatin1String("socket:")))
            channels.insert(target);
    }
    return channels;
}

QList<qint64> webProcessesOf(qint64 pid)
{
    QList<qint64> web;
    for (const qint64 each : descendantsOf(pid)) {
        if (isWebProcess(each))
            web.append(each);
    }
    return web;
}

ChatPanel* shownPanel()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* panel = qobject_cast<ChatPanel*>(widget); panel && panel->isVisible())
            return panel;
    }
    return nullptr;
}

} // namespace

// The client's side, in a process of its own (run by the test below).
TEST(ChatAsRootClient, OpensTheChatAndKeepsTheCoreAndSocketsToItself)
{
    if (!qEnvironmentVariableIsSet(kChildEnv))
        GTEST_SKIP() << "run by ChatAsRoot in a process of its own";
    // A child of the client's, as its core is, and a socket the client serves.
    QProcess core;
    endWithTestProgram(core);
    core.start(QStringLiteral("sleep"), { QStringLiteral("120") });
    ASSERT_TRUE(core.waitForStarted());
    QTcpServer control;
    ASSERT_TRUE(control.listen(QHostAddress::LocalHost));
    QSet<QString> ours = channelsOf(core.processId());
    ASSERT_FALSE(ours.isEmpty());
    ours.insert(linkOf(QStringLiteral("/proc/self/fd/%1").arg(control.socketDescriptor())));

    QHttpServer vendor;
    vendor.route("/packs/js/sdk.js", [] {
        return QHttpServerResponse("text/javascript",
                                   QByteArray("window.chatwootSDK = { run: function () { window.__ran = true; } };"));
    });
    const quint16 port = vendor.listen(QHostAddress::LocalHost);
    ASSERT_GT(port, 0);

    // As the client opens it: the loader brings the web module in.
    auto loader = std::make_unique<WebViewLoader>(ChatPanelWiring {},
                                                  QStringLiteral(KESTIVO_BIN_DIR "/../lib/libkestivo_webview.so"));
    loader->install();
    account::ChatPageParameters chat;
    chat.chatwootBaseUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);
    chat.chatwootWebsiteToken = QStringLiteral("token");
    account::CustomerServiceHelper::showChatPanel(chat);
    ChatPanel* panel = shownPanel();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(waitUntil([&] { return panel->model() && !panel->model()->loading(); }, 60s));
    ASSERT_EQ(panel->face(), "web") << panel->errorText().toStdString();
    ASSERT_TRUE(waitUntil(
        [&] { return runScript(*panel->webView()->page(), QStringLiteral("window.__ran === true")).toBool(); }, 30s));

    const QList<qint64> web = webProcessesOf(::getpid());
    ASSERT_FALSE(web.isEmpty());
    for (const qint64 pid : web) {
        const QSet<QString> held = channelsOf(pid);
        for (const QString& channel : ours)
            EXPECT_FALSE(held.contains(channel)) << "web process " << pid << " holds " << channel.toStdString();
        EXPECT_FALSE(descendantsOf(pid).contains(core.processId())) << "the core runs under web process " << pid;
    }
    const auto coreEntry = entryOf(core.processId());
    ASSERT_TRUE(coreEntry);
    EXPECT_EQ(coreEntry->parent, ::getpid());

    // The page goes with the panel, and its renderer with it.
    loader.reset();
    EXPECT_TRUE(waitUntil(
        [] {
            for (const qint64 pid : webProcessesOf(::getpid())) {
                if (commandLine(pid).contains("--type=renderer") && !gone(pid))
                    return false;
            }
            return true;
        },
        20s));
    // What is left of the engine must end with the program; the test below
    // looks once this process has ended.
    QStringList left;
    for (const qint64 pid : webProcessesOf(::getpid()))
        left.append(QString::number(pid));
    std::printf("web processes left: %s\n", qPrintable(left.join(u' ')));
    std::fflush(stdout);
    signalProcess(core.processId(), SIGKILL);
    core.waitForFinished();
}

TEST(ChatAsRoot, TheChatOpensAndNothingOfItOutlivesTheProgram)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "about a client run as root";
    if (qEnvironmentVariableIsSet(kChildEnv))
        GTEST_SKIP();
    QProcess client;
    endWithTestProgram(client);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // None of the start flags the other web tests give the engine: the
    // client has to manage as root on its own. (Offscreen offers no GPU.)
    environment.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
    environment.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--disable-gpu"));
    environment.insert(QString::fromLatin1(kChildEnv), QStringLiteral("1"));
    client.setProcessEnvironment(environment);
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--gtest_filter=ChatAsRootClient.*") });
    ASSERT_TRUE(client.waitForStarted());
    const bool ended = waitUntil([&] { return client.state() == QProcess::NotRunning; }, 150s);
    const QString output = QString::fromLocal8Bit(client.readAll());
    ASSERT_TRUE(ended) << output.toStdString();
    EXPECT_EQ(client.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(client.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QLatin1String("[  PASSED  ] 1 test.")) && !output.contains(QLatin1String("SKIPPED")))
        << output.toStdString();

    const auto left = QRegularExpression(QStringLiteral("web processes left:([ 0-9]*)")).match(output);
    ASSERT_TRUE(left.hasMatch()) << output.toStdString();
    for (const QString& pid : left.captured(1).split(u' ', Qt::SkipEmptyParts))
        EXPECT_TRUE(waitUntil([&] { return gone(pid.toLongLong()); }, 10s)) << "web process " << pid.toStdString();
}

} // namespace kestivo::test
