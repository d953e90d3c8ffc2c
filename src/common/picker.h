#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace kestivo {

class Picker {
public:
    /// Opens the save-file dialog in the download directory with fileName
    /// proposed, writes bytes to the chosen path and yields it; none when the
    /// user cancels. A failed write throws std::runtime_error.
    QCoro::Task<std::optional<QString>> saveFile(const QString& fileName, const QByteArray& bytes) const;
};

const Picker& picker();

} // namespace kestivo
