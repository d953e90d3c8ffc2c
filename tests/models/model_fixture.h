/*
 * Shared helpers for the model tests: they register the key used for stored addresses and turn
 * data files or literals into Json.
 */
#pragma once

#include "common/build_values.h"
#include "common/json.h"

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

namespace kestivo::test {

/// The address key the stored documents under data/ were made with.
inline const QString kTestXorKey = QStringLiteral("K3y-For_Tests_0123456789abcdefgh");

inline void useTestXorKey()
{
    BuildValues::instance().set(QStringLiteral("XOR_KEY"), kTestXorKey);
}

inline Json readDataFile(const char* name)
{
    // The path starts at the source directory compiled in, so the tests run from any working
    // directory.
    QFile file(QStringLiteral(KESTIVO_SOURCE_DIR "/tests/models/data/") + QString::fromLatin1(name));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(std::string("cannot read test data ") + name);
    // Keeps the bytes alive while the parser walks the iterators.
    const auto text = file.readAll();
    return Json::parse(text.constBegin(), text.constEnd());
}

inline Json parse(const char* text)
{
    return Json::parse(text);
}

} // namespace kestivo::test
