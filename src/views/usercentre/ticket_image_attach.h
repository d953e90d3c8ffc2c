#pragma once

// Attaching a screenshot to a ticket or a reply: the user picks one image
// file, it goes to the image host, and the host's address is handed on.
// One pick and upload at a time; without an image-host key the control is
// not offered. The page's file dialog does the picking unless a picker is
// given (tests).

#include "common/required.h"
#include "ui/zuvi_toast.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace kestivo {

template <typename T> class Completer;

struct ImageAttachDeps {
    /// The image host's key as the remote configuration holds it now.
    Required<QString()> apiKey;
    /// The chosen file, none when the user cancelled.
    // optional: the page's file dialog picks when empty (tests pick without one)
    std::function<QCoro::Task<std::optional<QString>>()> pick = {};
    /// The picture's address on the host.
    Required<QCoro::Task<QString>(QString apiKey, QString filePath)> upload;
    Required<void(QString text, ToastKind kind)> toast;
};

class TicketImageAttach : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the ticket views")
    Q_PROPERTY(bool uploading READ uploading NOTIFY changed FINAL)
    /// An image-host key is configured.
    Q_PROPERTY(bool available READ available NOTIFY changed FINAL)

public:
    explicit TicketImageAttach(ImageAttachDeps deps, QObject* parent = nullptr);
    ~TicketImageAttach() override;

    bool uploading() const { return m_uploading; }
    bool available() const;

    Q_INVOKABLE void start();
    /// The pick and upload, awaited by tests.
    QCoro::Task<> run();

    /// The page's dialog answers.
    Q_INVOKABLE void picked(const QUrl& file);
    Q_INVOKABLE void pickCancelled();

Q_SIGNALS:
    void changed();
    /// The page opens its file dialog.
    void pickRequested();
    void uploaded(const QString& url);

private:
    QCoro::Task<std::optional<QString>> askPage();
    void setUploading(bool uploading);

    ImageAttachDeps m_deps;
    bool m_uploading = false;
    std::shared_ptr<Completer<std::optional<QString>>> m_dialog;
};

} // namespace kestivo
