#pragma once

// The marker that the client was connected when it started the installer of
// an application update, so that the updated client connects again at its
// next start. The marker lives at most until that start.

#include <QDateTime>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

namespace kestivo {

class Preferences;

class UpdateResume {
public:
    static inline const QString kKey = QStringLiteral("zuvi_resume_vpn_after_update_v1");

    /// preferences: none means the process-wide ones; now: the wall clock.
    explicit UpdateResume(Preferences* preferences = nullptr, std::function<QDateTime()> now = {});

    /// Writes version + "|" + epoch ms when connected and the version is
    /// known. Errors are swallowed.
    QCoro::Task<> markIfConnected(bool connected, QString version);
    /// Removes the marker and answers whether to connect again. Errors
    /// answer false.
    QCoro::Task<bool> consume(QString currentVersion);

private:
    Preferences& preferences() const;
    QDateTime now() const { return m_now ? m_now() : QDateTime::currentDateTime(); }

    Preferences* m_preferences;
    std::function<QDateTime()> m_now;
};

/// True when the marker was written at most 6 hours before now by a version
/// other than the current one.
bool shouldResumeAfterUpdate(const QString& stored, const QString& currentVersion, const QDateTime& now);

} // namespace kestivo
