#pragma once

// The panel kinds: xboard sends "Bearer " + token, the V2Board kinds send the
// token as stored.

#include "common/enum_traits.h"

namespace kestivo::boardsdk {

KESTIVO_ENUM(PanelType, xboard, v2board, xv2b)

/// The kind whose value equals the lower-cased text; anything else is xboard.
PanelType panelTypeFromString(const QString& text);
/// "xboard", "v2board", "xv2b".
QString panelTypeValue(PanelType type);

} // namespace kestivo::boardsdk
