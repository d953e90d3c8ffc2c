/*
 * Converts panel kinds to and from text through the enumerator names, which must be lower case for
 * parsing to find them.
 */
#include "boardsdk/panel_type.h"

namespace kestivo::boardsdk {

PanelType panelTypeFromString(const QString& text)
{
    const QString lower = text.toLower();
    for (PanelType type : enumValues<PanelType>()) {
        if (panelTypeValue(type) == lower)
            return type;
    }
    return PanelType::xboard;
}

QString panelTypeValue(PanelType type)
{
    return enumName(type);
}

} // namespace kestivo::boardsdk
