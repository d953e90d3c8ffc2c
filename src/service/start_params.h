#pragma once

// The body of POST /start, read strictly: the helper runs as root and takes
// this text from the network, so a duplicate member, a member of the wrong
// type, trailing text or anything that is not one JSON value refuses it.

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestivo::helper {

struct StartParams {
    QString path;
    QString arg;
    std::optional<QStringList> args;
    std::optional<bool> confine;
    std::optional<bool> purge;

    bool operator==(const StartParams&) const = default;
};

/// Parses an object {"path", "arg", "args", "confine", "purge"} (unknown
/// members ignored) or the same five members as an array by position.
std::optional<StartParams> parseStartParams(QByteArrayView body);

} // namespace kestivo::helper
