#pragma once

// Shared helpers of the pipeline tests: documents from YAML text, a log
// that keeps its lines, a plain-file profile reader.

#include "clash/config_document.h"
#include "clash/pipeline_services.h"
#include "clash/yaml_document.h"

#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstring>

namespace kestivo::test {

inline Json yaml(const char* text)
{
    return yamlToPlain(text);
}

/// The YAML text of a fixture file under tests/clash/data.
inline QByteArray fixtureText(const QString& name)
{
    QFile file(QStringLiteral(KESTIVO_SOURCE_DIR "/tests/clash/data/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

inline Json fixture(const QString& name)
{
    return yamlToPlain(fixtureText(name).toStdString());
}

struct LogLines {
    QStringList lines;
    LogFn fn()
    {
        return [this](const QString& line) { lines << line; };
    }
    bool contains(const QString& part) const
    {
        for (const auto& line : lines)
            if (line.contains(part))
                return true;
        return false;
    }
};

/// Reads profile bodies as plain files (the encrypted store reads them in
/// the application).
class PlainProfileBodyReader : public ProfileBodyReader {
public:
    QCoro::Task<QByteArray> readAsString(const QString& path) override
    {
        ++reads;
        if (failNextRead) {
            failNextRead = false;
            if (onFailure)
                onFailure();
            throw ProfileFileSystemError("read failed", EIO);
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw ProfileFileSystemError(file.errorString().toStdString(), std::nullopt);
        co_return file.readAll();
    }
    int reads = 0;
    bool failNextRead = false;
    std::function<void()> onFailure;
};

} // namespace kestivo::test
