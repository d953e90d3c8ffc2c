/*
 * Writes an error number into failure text as a marker, finds it again and sorts it into a named
 * class, with a missing number staying missing throughout.
 */
#include "core/mihomo/launch_block.h"

#include <QRegularExpression>

#include <cerrno>

namespace kestivo {

QString osErrorMarker(int code)
{
    return QStringLiteral("[os_error=%1]").arg(code);
}

std::optional<int> launchOsErrorOf(const std::optional<QString>& text)
{
    // Only digits match, so "[os_error=-1]" counts as no marker.
    static const QRegularExpression marker(QStringLiteral("\\[os_error=(\\d+)\\]"));
    const auto match = marker.match(text.value_or(QString()));
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const int code = match.captured(1).toInt(&ok);
    // A digit run too large for int matches the pattern but fails the conversion, and is reported
    // as no code rather than as 0.
    return ok ? std::optional<int>(code) : std::nullopt;
}

std::optional<QString> launchOsErrorClass(std::optional<int> code)
{
    if (!code)
        return std::nullopt;
    switch (*code) {
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("core_file_missing");
    case EACCES:
    case EPERM:
        return QStringLiteral("permission_denied");
    case ENOEXEC:
        return QStringLiteral("core_exec_bad_format");
    default:
        return std::nullopt;
    }
}

SmartAppControlState readSmartAppControlState()
{
    return SmartAppControlState::unknown;
}

QString smartAppControlStateName(SmartAppControlState state)
{
    switch (state) {
    case SmartAppControlState::on:
        return QStringLiteral("on");
    case SmartAppControlState::off:
        return QStringLiteral("off");
    case SmartAppControlState::evaluation:
        return QStringLiteral("evaluation");
    case SmartAppControlState::unknown:
        // Shares the return below, which also serves a value outside the enumerators.
        break;
    }
    return QStringLiteral("unknown");
}

} // namespace kestivo
