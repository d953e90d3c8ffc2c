/*
 * Loads a JSON state from one path and stores it back, skipping a write that would change nothing.
 * read() and write() share m_written, the compact dump of the state last read or committed, so
 * differences of mere formatting in the file cause no write.
 */
#include "panel_state_file.h"

#include <QFile>
#include <QSaveFile>

namespace sim {

namespace {

constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

} // namespace

std::optional<Json> PanelStateFile::read(QString* error)
{
    QFile file(m_path);
    // A missing file leaves error untouched, which sets it apart from a file that was refused.
    if (!file.exists())
        return std::nullopt;
    const auto refuse = [&](const QString& reason) -> std::optional<Json> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    if (!file.open(QIODevice::ReadOnly))
        return refuse(QStringLiteral("it cannot be read"));
    if (file.size() > kMaxBytes)
        return refuse(QStringLiteral("it is larger than 4 MiB"));
    // The file may have grown since size() was asked; the extra byte shows that, while exactly
    // 4194304 bytes still pass.
    const QByteArray text = file.read(kMaxBytes + 1);
    if (text.size() > kMaxBytes)
        return refuse(QStringLiteral("it is larger than 4 MiB"));
    Json state = Json::parse(text.constBegin(), text.constEnd(), nullptr, false);
    if (state.is_discarded())
        return refuse(QStringLiteral("it is not JSON"));
    m_written = state.dump();
    return state;
}

bool PanelStateFile::write(const Json& state)
{
    std::string text = state.dump();
    if (text == m_written)
        return true;
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Passwords and tokens: nobody but the owner reads them, not even while
    // the new file is being written.
    file.setPermissions(kOwnerOnly);
    // A failed write is remembered by QSaveFile and makes commit() return false.
    file.write(text.data(), qint64(text.size()));
    if (!file.commit())
        return false;
    m_written = std::move(text);
    return true;
}

void PanelStateFile::setAside() const
{
    const QString aside = m_path + QStringLiteral(".refused");
    // QFile::rename() does not overwrite, so an earlier refused copy has to go first.
    QFile::remove(aside);
    QFile::rename(m_path, aside);
}

} // namespace sim
