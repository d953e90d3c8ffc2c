#pragma once

// The language tag sent to the panel as "Content-Language", derived from the
// interface language so that panel texts (notices, plan descriptions) follow it.

#include <QString>

namespace kestivo {

/// "zh_Hant_HK" -> "zh-TW", "zh" -> "zh-CN", "ru" -> "ru-RU", anything else "en-US".
QString panelContentLanguage(const QString& localeName);
/// `panelContentLanguage` of the current interface locale.
QString currentPanelContentLanguage();

} // namespace kestivo
