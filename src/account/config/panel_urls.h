#pragma once

// Panel addresses as providers write them: lists of texts that may each hold
// several addresses separated by blanks, commas or semicolons (full-width
// forms included).

#include "common/json.h"

#include <QString>
#include <QStringList>

namespace kestivo::account {

/// The clean addresses of the items, split, trimmed, each once at its first
/// appearance, as written.
QStringList splitPanelUrls(const Json& items);
QStringList splitPanelUrls(const QStringList& items);

/// An http or https address (https assumed without a scheme) whose host holds
/// only ASCII letters, digits, ".", "-", ":", "[" and "]".
bool isCleanPanelUrl(const QString& text);

} // namespace kestivo::account
