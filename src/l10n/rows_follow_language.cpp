/*
 * Reports a model's rows as changed on each language change; the model is the connection's context
 * object, so the connection ends with it.
 */
#include "l10n/rows_follow_language.h"

#include "l10n/localization.h"

#include <QAbstractItemModel>

namespace kestivo {

void rowsFollowLanguage(QAbstractItemModel& model)
{
    QObject::connect(&Localization::instance(), &Localization::languageChanged, &model, [&model] {
        const int rows = model.rowCount();
        if (rows > 0)
            Q_EMIT model.dataChanged(model.index(0, 0), model.index(rows - 1, 0));
    });
}

} // namespace kestivo
