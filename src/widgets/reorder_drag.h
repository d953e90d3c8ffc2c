#pragma once

// The logic of dragging a row of a reorderable list to another place: the
// lifted row follows the pointer, the rows between its old and its new place
// move aside by one row, and while the lifted row reaches past the top or
// bottom edge of the view the list scrolls that way by itself (at most 20
// pixels every 20 ms, so at most 1000 pixels a second). The list binds its
// geometry in, moves its content when asked (`scrollRequested`) and reorders
// its data on `reordered`. Rows share one height.

#include "common/async/scheduler.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace kestivo {

class ReorderDrag : public QObject {
    Q_OBJECT
    QML_ELEMENT
    /// The list's geometry, bound by the list.
    Q_PROPERTY(double rowHeight READ rowHeight WRITE setRowHeight NOTIFY geometryChanged FINAL)
    Q_PROPERTY(int count READ count WRITE setCount NOTIFY geometryChanged FINAL)
    Q_PROPERTY(double viewportHeight READ viewportHeight WRITE setViewportHeight NOTIFY geometryChanged FINAL)
    /// The scroll offset and how far it may go.
    Q_PROPERTY(double contentY READ contentY WRITE setContentY NOTIFY geometryChanged FINAL)
    Q_PROPERTY(double minContentY READ minContentY WRITE setMinContentY NOTIFY geometryChanged FINAL)
    Q_PROPERTY(double maxContentY READ maxContentY WRITE setMaxContentY NOTIFY geometryChanged FINAL)

    /// The lifted row, -1 when none.
    Q_PROPERTY(int draggedIndex READ draggedIndex NOTIFY dragChanged FINAL)
    /// Where the lifted row would land now (a place in the list without it).
    Q_PROPERTY(int targetIndex READ targetIndex NOTIFY dragChanged FINAL)
    /// How far the lifted row is from its own place, in content pixels.
    Q_PROPERTY(double dragOffset READ dragOffset NOTIFY dragChanged FINAL)
    Q_PROPERTY(bool scrolling READ scrolling NOTIFY dragChanged FINAL)

public:
    explicit ReorderDrag(QObject* parent = nullptr);
    ~ReorderDrag() override;

    /// The clock of the edge scroll; the system one unless a test sets its own.
    void setScheduler(Scheduler& scheduler) { m_scheduler = &scheduler; }

    /// Lifts the row at `index`, held at `pointerY` (view coordinates).
    Q_INVOKABLE void start(int index, double pointerY);
    /// The pointer moved to `pointerY` (view coordinates).
    Q_INVOKABLE void move(double pointerY);
    /// Drops the row where it is (also when the press was taken away):
    /// `reordered` when its place changed.
    Q_INVOKABLE void finish();

    /// How far the row at `index` stands aside while the row at `from` is
    /// held over the place `target`: one row up or down for the rows in
    /// between, none for the others.
    Q_INVOKABLE double shiftFor(int index, int from, int target) const;

    double rowHeight() const { return m_rowHeight; }
    void setRowHeight(double height);
    int count() const { return m_count; }
    void setCount(int count);
    double viewportHeight() const { return m_viewportHeight; }
    void setViewportHeight(double height);
    double contentY() const { return m_contentY; }
    void setContentY(double y);
    double minContentY() const { return m_minContentY; }
    void setMinContentY(double y);
    double maxContentY() const { return m_maxContentY; }
    void setMaxContentY(double y);

    int draggedIndex() const { return m_from; }
    int targetIndex() const { return m_target; }
    double dragOffset() const;
    bool scrolling() const { return m_step != nullptr; }

    /// The longest step of the edge scroll and the time between steps.
    static constexpr double maxScrollStep = 20;
    static constexpr std::chrono::milliseconds scrollInterval { 20 };

Q_SIGNALS:
    void geometryChanged();
    void dragChanged();
    /// The list should show content from `contentY` on.
    void scrollRequested(double contentY);
    void reordered(int from, int to);

private:
    void update();
    /// The next edge-scroll step's new offset, none when the row is inside
    /// the view or the list cannot scroll that way.
    std::optional<double> edgeScrollTarget() const;
    void scrollStep();
    void stopScrolling();

    Scheduler* m_scheduler;
    double m_rowHeight = 0;
    int m_count = 0;
    double m_viewportHeight = 0;
    double m_contentY = 0;
    double m_minContentY = 0;
    double m_maxContentY = 0;

    int m_from = -1;
    int m_target = -1;
    // Where the pointer took the row, in content coordinates, and where it
    // is now in view coordinates.
    double m_grabContentY = 0;
    double m_pointerY = 0;
    std::shared_ptr<ScheduledCall> m_step;
};

} // namespace kestivo
