/*
 * Keeps a stack of requests, the last on top, each with a caller waiting on its Completer. The
 * public show functions and openFromRow fill a Request and pass it to show, which pushes it and
 * suspends. close, dismiss and detach take requests off through finishTop, while closeAll empties
 * the stack in one go; both ways complete the Completer, which lets the caller go on. attach has
 * to come first, as show answers none at once without it.
 */
#include "widgets/sheet_service.h"

#include "common/async/detached_task.h"

#include <QQmlEngine>
#include <QTimer>

#include <utility>

namespace kestivo {

namespace {
/// Longer than the slowest closing slide.
constexpr int kModelReleaseDelayMs = 500;
} // namespace

SheetService* SheetService::instance()
{
    static SheetService* service = new SheetService;
    return service;
}

SheetService* SheetService::create(QQmlEngine*, QJSEngine*)
{
    QQmlEngine::setObjectOwnership(instance(), QQmlEngine::CppOwnership);
    return instance();
}

QCoro::Task<std::optional<QVariant>> SheetService::showSheet(QUrl component, QObject* model, double viewWidth)
{
    Request request;
    request.component = std::move(component);
    request.model = model;
    request.presentation = sheetTypeFor(viewWidth) == SheetType::bottomSheet ? BottomSheet : SideSheet;
    request.blur = true;
    return show(std::move(request));
}

QCoro::Task<std::optional<QVariant>> SheetService::showExtend(QUrl component, QObject* model, double viewWidth,
                                                              bool blur)
{
    Request request;
    request.component = std::move(component);
    request.model = model;
    request.presentation = sheetTypeFor(viewWidth) == SheetType::bottomSheet ? Page : SideSheet;
    request.blur = blur;
    return show(std::move(request));
}

void SheetService::openFromRow(const QUrl& component, const QString& title, QQuickItem* row, double viewWidth,
                               bool blur)
{
    Request request;
    request.component = component;
    request.title = title;
    request.presentation = sheetTypeFor(viewWidth) == SheetType::bottomSheet ? GrowingPage : SideSheet;
    request.blur = blur;
    if (row) {
        // Measured now, since the row may move or be gone later.
        request.source = row->mapRectToScene(QRectF(0, 0, row->width(), row->height()));
        request.sourceItem = row;
    }
    detachTask(show(std::move(request)));
}

QCoro::Task<std::optional<QVariant>> SheetService::show(Request request)
{
    // The service deletes the model itself once the sheet closes, so the QML garbage collector
    // must not do so earlier.
    if (request.model)
        QQmlEngine::setObjectOwnership(request.model, QQmlEngine::CppOwnership);
    // The model is deleted here too, so a caller must not use it after an answer of none.
    if (!m_attached) {
        delete request.model.data();
        co_return std::nullopt;
    }
    auto done = Completer<std::optional<QVariant>>::create();
    request.done = done;
    request.id = ++m_serial;
    m_stack.append(std::move(request));
    Q_EMIT sheetChanged();
    auto answer = co_await done->future();
    co_return answer;
}

void SheetService::attach()
{
    m_attached = true;
}

void SheetService::detach()
{
    // Cleared before the loop, so a show called meanwhile is turned away instead of refilling the
    // stack.
    m_attached = false;
    while (!m_stack.isEmpty())
        finishTop(std::nullopt);
}

void SheetService::close(const QVariant& result)
{
    finishTop(result);
}

void SheetService::dismiss()
{
    finishTop(std::nullopt);
}

void SheetService::closeAll()
{
    if (m_stack.isEmpty())
        return;
    const QList<Request> closing = std::exchange(m_stack, {});
    ++m_serial;
    Q_EMIT sheetChanged();
    for (const Request& request : closing) {
        // The host still shows the top one's content while it slides out.
        if (request.model)
            QTimer::singleShot(kModelReleaseDelayMs, request.model, &QObject::deleteLater);
    }
    // The captured copy keeps the Completers alive until the timer fires. They complete from the
    // top down: A, B, C opened in that order are answered C, B, A.
    QTimer::singleShot(0, this, [closing] {
        for (auto it = closing.crbegin(); it != closing.crend(); ++it)
            it->done->complete(std::nullopt);
    });
}

void SheetService::finishTop(std::optional<QVariant> result)
{
    if (m_stack.isEmpty())
        return;
    // Taken off before the caller is answered, so a sheet it opens next goes onto a stack without
    // this one. deleteLater keeps the model alive past the complete call below.
    const Request top = m_stack.takeLast();
    ++m_serial;
    Q_EMIT sheetChanged();
    if (top.model)
        top.model->deleteLater();
    top.done->complete(std::move(result));
}

} // namespace kestivo
