#pragma once

// Secondary content above the page: a bottom sheet or a pushed page in the
// mobile view (600 wide or less), a side sheet at the right edge (at most
// 360 wide, over a dimmed and optionally blurred page) otherwise; a row's
// page grows out of the row (container transform) in the mobile view. The
// sheet host draws the top request; every way of closing answers the
// caller (dismissal: none).

#include "common/async/completer.h"
#include "widgets/transitions.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>

class QQmlEngine;
class QJSEngine;

namespace kestivo {

class SheetService : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool open READ open NOTIFY sheetChanged FINAL)
    Q_PROPERTY(QUrl component READ component NOTIFY sheetChanged FINAL)
    Q_PROPERTY(QObject* model READ model NOTIFY sheetChanged FINAL)
    /// 0 bottom sheet, 1 side sheet, 2 page, 3 page growing out of a row.
    Q_PROPERTY(int presentation READ presentation NOTIFY sheetChanged FINAL)
    /// Set: the host frames the content with this title.
    Q_PROPERTY(QString title READ title NOTIFY sheetChanged FINAL)
    Q_PROPERTY(bool blur READ blur NOTIFY sheetChanged FINAL)
    /// The row a growing page starts from, in window coordinates.
    Q_PROPERTY(QRectF sourceRect READ sourceRect NOTIFY sheetChanged FINAL)
    /// The row itself (null once it is gone), which the growing page hides.
    Q_PROPERTY(QQuickItem* sourceItem READ sourceItem NOTIFY sheetChanged FINAL)
    Q_PROPERTY(int serial READ serial NOTIFY sheetChanged FINAL)
    /// Names the top request (0 when none): a sheet opened over the shown
    /// one changes it, so the host shows the request it answers for.
    Q_PROPERTY(int topId READ topId NOTIFY sheetChanged FINAL)

public:
    enum Presentation { BottomSheet = 0, SideSheet = 1, Page = 2, GrowingPage = 3 };
    Q_ENUM(Presentation)

    static SheetService* instance();
    static SheetService* create(QQmlEngine*, QJSEngine*);

    /// A bottom sheet or a side sheet by the view's width.
    QCoro::Task<std::optional<QVariant>> showSheet(QUrl component, QObject* model, double viewWidth);
    /// A page or a side sheet (blurred behind when `blur`) by the width.
    QCoro::Task<std::optional<QVariant>> showExtend(QUrl component, QObject* model, double viewWidth, bool blur = true);
    /// The page of a settings row: growing out of `row` in the mobile view,
    /// else a side sheet; framed with `title`.
    Q_INVOKABLE void openFromRow(const QUrl& component, const QString& title, QQuickItem* row, double viewWidth,
                                 bool blur);

    Q_INVOKABLE void attach();
    Q_INVOKABLE void detach();
    /// Closes the top sheet with a value, or without one.
    Q_INVOKABLE void close(const QVariant& result);
    Q_INVOKABLE void dismiss();
    /// Closes every sheet without a value (the page under them is being
    /// left); their callers hear it once the navigation is through, so that
    /// none of them runs in its middle.
    void closeAll();

    bool open() const { return !m_stack.isEmpty(); }
    QUrl component() const { return open() ? m_stack.last().component : QUrl(); }
    QObject* model() const { return open() ? m_stack.last().model.data() : nullptr; }
    int presentation() const { return open() ? m_stack.last().presentation : BottomSheet; }
    QString title() const { return open() ? m_stack.last().title : QString(); }
    bool blur() const { return open() && m_stack.last().blur; }
    QRectF sourceRect() const { return open() ? m_stack.last().source : QRectF(); }
    QQuickItem* sourceItem() const { return open() ? m_stack.last().sourceItem.data() : nullptr; }
    int serial() const { return m_serial; }
    int topId() const { return open() ? m_stack.last().id : 0; }

Q_SIGNALS:
    void sheetChanged();

private:
    SheetService() = default;

    struct Request {
        QUrl component;
        QPointer<QObject> model;
        Presentation presentation = BottomSheet;
        QString title;
        bool blur = false;
        QRectF source;
        QPointer<QQuickItem> sourceItem;
        std::shared_ptr<Completer<std::optional<QVariant>>> done;
        int id = 0;
    };
    QCoro::Task<std::optional<QVariant>> show(Request request);
    void finishTop(std::optional<QVariant> result);

    QList<Request> m_stack;
    bool m_attached = false;
    int m_serial = 0;
};

} // namespace kestivo
