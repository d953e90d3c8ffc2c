#pragma once

// The update dialog: what a check found (version, notes, the digest's
// start), "Handle later" for an update that is not forced, and "Update Now",
// which downloads and starts a package with a progress dialog or opens any
// other link in the browser; a failure shows the error dialog with the
// browser as the way out. One update action runs at a time in the whole
// process. A forced update without an address offers to leave the client.

#include "common/async/owner_token.h"
#include "common/cancel_token.h"
#include "common/required.h"
#include "updates/update_check_state.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace kestivo {

class KeyValueStore;
class UpdateInstaller;

struct UpdateDialogDeps {
    std::shared_ptr<const UpdateInstaller> installer;
    std::shared_ptr<KeyValueStore> store;
    /// Opens an http(s) link outside; false when it could not.
    Required<QCoro::Task<bool>(QString url)> openExternal;
    /// Leaves the client through its exit sequence.
    Required<void()> exitApp;
    // optional: the system clock when empty (tests fix the time)
    std::function<qint64()> nowMs = {};
};

/// The progress dialog of a download.
class UpdateProgressModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the update dialog")
    /// A fraction, negative while the size is unknown.
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged FINAL)
    Q_PROPERTY(QString text READ text NOTIFY progressChanged FINAL)

public:
    explicit UpdateProgressModel(CancelToken cancel)
        : m_cancel(std::move(cancel))
    { }
    double progress() const { return m_progress; }
    QString text() const;
    void setProgress(double value);
    Q_INVOKABLE void cancel() { m_cancel.cancel(); }

Q_SIGNALS:
    void progressChanged();

private:
    CancelToken m_cancel;
    double m_progress = -1;
};

/// The error dialog after a failed update action.
class UpdateErrorModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the update dialog")
    Q_PROPERTY(QString body READ body CONSTANT FINAL)
    Q_PROPERTY(bool hasUrl READ hasUrl CONSTANT FINAL)

public:
    UpdateErrorModel(QString body, bool hasUrl)
        : m_body(std::move(body))
        , m_hasUrl(hasUrl)
    { }
    QString body() const { return m_body; }
    bool hasUrl() const { return m_hasUrl; }

private:
    QString m_body;
    bool m_hasUrl;
};

class UpdateDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the update prompt")
    Q_PROPERTY(bool forced READ forced CONSTANT FINAL)
    Q_PROPERTY(QString versionText READ versionText CONSTANT FINAL)
    Q_PROPERTY(QString notes READ notes CONSTANT FINAL)
    Q_PROPERTY(bool hasNotes READ hasNotes CONSTANT FINAL)
    /// "SHA-256: " + the first 12 digits + "…"; empty without a digest.
    Q_PROPERTY(QString digestText READ digestText CONSTANT FINAL)
    /// "Exit" for a forced update without an address, else "Update Now".
    Q_PROPERTY(QString primaryText READ primaryText CONSTANT FINAL)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged FINAL)

public:
    UpdateDialogModel(UpdateCheckState state, UpdateDialogDeps deps);

    bool forced() const { return m_state.forceUpdate; }
    QString versionText() const { return QStringLiteral("v") + m_state.latestVersion.value_or(QString()); }
    QString notes() const { return m_state.releaseNotes.value_or(QString()); }
    bool hasNotes() const { return !notes().isEmpty(); }
    QString digestText() const;
    QString primaryText() const;
    bool busy() const { return actionRunning(); }

    /// "Handle later": puts this version off, then closes.
    Q_INVOKABLE void later();
    Q_INVOKABLE void updateNow();

    /// The process-wide flag of a running update action.
    static bool actionRunning();
    /// The whole primary action; completes when it ended.
    QCoro::Task<> runPrimary();

Q_SIGNALS:
    void busyChanged();

private:
    QCoro::Task<bool> downloadWithProgress();
    QCoro::Task<> launchUrl(QString url);
    QCoro::Task<> showError(QString text, QString url);
    void close();
    qint64 now() const;

    UpdateCheckState m_state;
    UpdateDialogDeps m_deps;
    OwnerToken m_owner;
};

/// Shows the dialog for a check's state and completes when it closed. A
/// forced one closes by none of Esc, the barrier or the back gesture.
QCoro::Task<> showUpdateDialog(UpdateCheckState state, UpdateDialogDeps deps);

} // namespace kestivo
