#pragma once

// Watches the boot log while the application starts. When the log says the
// root view started, it ends silently; when it does not within 30 s (90 s
// once the UI binding reported ready), or the log holds a boot-phase error,
// it asks the user once whether to open the log's folder. It never changes
// the log, never stops the application and never asks twice.

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace kestivo {

class BootLogWatcher : public QObject {
    Q_OBJECT
public:
    /// Answers true for "open the folder".
    using AskUser = std::function<bool(const QString& title, const QString& text)>;
    using OpenFolder = std::function<void(const QString& logPath)>;

    /// The defaults: a warning box on this thread and the file manager.
    explicit BootLogWatcher(QString logPath, AskUser ask = {}, OpenFolder open = {}, QObject* parent = nullptr);

    /// Polls every interval (5 s); tests shorten it. The limits scale with it
    /// (6 and 18 polls).
    void setPollInterval(std::chrono::milliseconds interval) { m_interval = interval; }
    void start();

    bool finished() const { return m_finished; }
    /// The limit in seconds the box named; none when no box was shown.
    std::optional<int> askedAtLimit() const { return m_askedAt; }

    static QString boxTitle();
    static QString boxText(int limitSeconds, const QString& logPath);

private:
    void poll();
    void finalCheck();
    void finish();
    std::optional<QByteArray> read() const;

    QString m_path;
    AskUser m_ask;
    OpenFolder m_open;
    QTimer m_timer;
    std::chrono::milliseconds m_interval { 5000 };
    int m_elapsed = 0;
    int m_limit = 30;
    bool m_bindingSeen = false;
    bool m_finished = false;
    std::optional<int> m_askedAt;
};

/// Asks the file manager to show the file selected; the folder opens in the
/// default handler when no file manager answers.
void showFileInFolder(const QString& path);

} // namespace kestivo
