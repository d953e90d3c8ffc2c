#pragma once

// The letter avatar of a recommended app without a logo: the first character
// of its trimmed name on a colour derived from that name, the same colours
// for the same name every time.

#include <QColor>
#include <QString>

namespace kestivo {

struct AppAvatar {
    /// Upper-case first code point of the trimmed name; empty for a blank name
    /// (the view then shows the apps icon).
    QString initial;
    QColor fill;
    QColor ink;
};

/// 0..359, stable across runs and builds.
int appAvatarHue(const QString& trimmedName);
AppAvatar appAvatar(const QString& name, bool dark);

/// Whether a recommended app's download address may be opened: it parses and
/// its scheme is http or https (any case).
bool isAppDownloadUrl(const QString& address);

} // namespace kestivo
