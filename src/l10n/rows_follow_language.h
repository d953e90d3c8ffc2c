#pragma once

class QAbstractItemModel;

namespace kestivo {

/// A list whose rows word texts when they are read (delay texts, section
/// titles): when the interface language changes, every row is reported
/// changed so the views read them again in the new language.
void rowsFollowLanguage(QAbstractItemModel& model);

} // namespace kestivo
