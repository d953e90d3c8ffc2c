#pragma once

// The one place where account pages report a failed operation: a plain error
// toast, or the error dialog that explains a network failure with the panel
// diagnosis, shows the technical detail on request and exports the logs.

#include "common/net_diagnosis.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>

namespace kestivo {

/// What the failure report needs of the sign-in layer and the controller.
class FailureServices {
public:
    virtual ~FailureServices() = default;
    virtual bool isNetworkFailure(const std::exception_ptr& error) const = 0;
    virtual bool isTlsFailure(const std::exception_ptr& error) const = 0;
    /// Never fails in production; a failure here is swallowed.
    virtual QCoro::Task<NetDiagnosis> diagnosePanelUnreachable() = 0;
    /// The controller's diagnostics export: true saved, false cancelled;
    /// throws when it fails or when there is no controller yet.
    virtual QCoro::Task<bool> exportLogs() = 0;
};

/// The localized text of a verdict.
QString netDiagnosisMessage(NetVerdict verdict);

/// The error dialog's state. The dialog service owns it while the dialog is
/// open; results arriving after it closed are dropped.
class ErrorDetailModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by BoardNotification")
    Q_PROPERTY(QString title READ title CONSTANT FINAL)
    Q_PROPERTY(QString shownMessage READ shownMessage NOTIFY changed FINAL)
    /// Empty: there is no detail line (the toggle is hidden).
    Q_PROPERTY(QString detailText READ detailText NOTIFY changed FINAL)
    Q_PROPERTY(bool diagnosing READ diagnosing NOTIFY changed FINAL)
    Q_PROPERTY(bool detailOpen READ detailOpen NOTIFY changed FINAL)
    Q_PROPERTY(bool exporting READ exporting NOTIFY changed FINAL)
    // The dialog's fixed texts, in the language of the moment it opened.
    Q_PROPERTY(QString checkingText MEMBER m_checkingText CONSTANT FINAL)
    Q_PROPERTY(QString detailsText MEMBER m_detailsText CONSTANT FINAL)
    Q_PROPERTY(QString confirmText MEMBER m_confirmText CONSTANT FINAL)
    Q_PROPERTY(QString exportText MEMBER m_exportText CONSTANT FINAL)
    Q_PROPERTY(QString exportingText MEMBER m_exportingText CONSTANT FINAL)

public:
    ErrorDetailModel(FailureServices& services, QString title, QString message, std::optional<QString> detail,
                     bool tlsFailure);

    /// Follows a running diagnosis (none: no diagnosis).
    void followDiagnosis(QCoro::Task<NetDiagnosis> diagnosis);

    QString title() const { return m_title; }
    QString shownMessage() const;
    QString detailText() const;
    bool diagnosing() const { return m_diagnosing; }
    bool detailOpen() const { return m_detailOpen; }
    bool exporting() const { return m_exporting; }
    const std::optional<NetDiagnosis>& netDiagnosis() const { return m_netDiagnosis; }

    Q_INVOKABLE void toggleDetail();
    Q_INVOKABLE void exportLog();

Q_SIGNALS:
    void changed();

private:
    static QCoro::Task<> runDiagnosis(QPointer<ErrorDetailModel> self, QCoro::Task<NetDiagnosis> diagnosis);
    static QCoro::Task<> runExport(QPointer<ErrorDetailModel> self, FailureServices& services);

    FailureServices& m_services;
    QString m_title;
    QString m_message;
    std::optional<QString> m_detail;
    bool m_tlsFailure = false;
    std::optional<NetDiagnosis> m_netDiagnosis;
    bool m_diagnosing = false;
    bool m_detailOpen = false;
    bool m_exporting = false;
    QString m_checkingText;
    QString m_detailsText;
    QString m_confirmText;
    QString m_exportText;
    QString m_exportingText;
};

class BoardNotification {
public:
    /// Set once by the application; without it every failure is a toast.
    static void setServices(FailureServices* services);

    /// An error toast, unless the error is a network failure or dialog is
    /// set: then the error dialog, completing when it closes. Nothing at all
    /// when no dialog can be shown.
    static QCoro::Task<> showFailure(QString message, std::exception_ptr error, std::optional<QString> detail = {},
                                     bool dialog = false, std::optional<QString> title = {});
};

} // namespace kestivo
