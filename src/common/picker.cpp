/*
 * Asks the user for a path and writes the bytes there, in a coroutine suspended while the dialog
 * is open. The bytes are held by reference across that wait, so the caller must keep them alive
 * until the task ends.
 */
#include "common/picker.h"

#include "common/async/flow_await.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>

#include <stdexcept>

namespace kestivo {

QCoro::Task<std::optional<QString>> Picker::saveFile(const QString& fileName, const QByteArray& bytes) const
{
    const auto downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // The dialog deletes itself on close; the QPointer then reads null instead of dangling after
    // the wait.
    QPointer<QFileDialog> dialog = new QFileDialog(nullptr, QString(), QDir(downloads).filePath(fileName));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    const auto result = co_await carryFlow(qCoro(dialog.data(), &QFileDialog::finished));
    if (!dialog || result != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        co_return std::nullopt;
    const QString path = dialog->selectedFiles().first();

    // An existing file at the path is replaced only by a successful commit; a short write throws
    // before that.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error("could not write the file: " + file.errorString().toStdString());
    co_return path;
}

const Picker& picker()
{
    static const Picker instance;
    return instance;
}

} // namespace kestivo
