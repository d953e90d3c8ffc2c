#pragma once

// The eleven rows of the unlock-check page, one per service in list order:
// its name, the verdict's reason and region, and its status chip (or a ring
// while the run has not reached it yet).

#include "diagnostics/unlock_result.h"

#include <QAbstractListModel>
#include <QMap>
#include <QtQml/qqmlregistration.h>

namespace kestivo {

class UnlockCheckRows : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the unlock-check page")

public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        SubtitleRole,
        RegionRole,
        ChipTextRole,
        ToneRole,
        PendingRole,
        AccessibleNameRole
    };

    explicit UnlockCheckRows(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    /// Every row again: a new run, or none.
    void reset(bool running);
    void setResult(const UnlockResult& result);
    void setRunning(bool running);

    /// What the row of a service shows, for the page and its tests.
    static QString displayName(UnlockService service);
    /// The reason's text; the blocked hint for an unreachable AI service;
    /// empty without a reason.
    static QString subtitleOf(const UnlockResult& result);
    static QString chipText(const std::optional<UnlockResult>& result);
    /// "available", "partial", "unavailable", "failed" or "idle".
    static QString toneOf(const std::optional<UnlockResult>& result);

private:
    void changedAll();

    QMap<UnlockService, UnlockResult> m_results;
    bool m_running = false;
};

} // namespace kestivo
