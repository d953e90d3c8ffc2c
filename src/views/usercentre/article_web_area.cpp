#include "views/usercentre/article_web_area.h"

#include "views/usercentre/article_page_model.h"
#include "views/usercentre/article_web_view_hook.h"

namespace kestivo {

ArticleWebArea::ArticleWebArea(QQuickItem* parent)
    : QQuickItem(parent)
{ }

void ArticleWebArea::setModel(ArticlePageModel* model)
{
    if (m_model == model)
        return;
    m_model = model;
    Q_EMIT modelChanged();
    attachOnce();
}

void ArticleWebArea::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    Q_EMIT activeChanged();
    attachOnce();
}

void ArticleWebArea::itemChange(ItemChange change, const ItemChangeData& data)
{
    QQuickItem::itemChange(change, data);
    if (change == ItemSceneChange)
        attachOnce();
}

void ArticleWebArea::attachOnce()
{
    if (m_attached || !m_active || !m_model || !window())
        return;
    if (!ArticleWebViewHook::attach) {
        // No web view after all: the rich text takes its place, once the
        // binding that made this area active has finished (the change of
        // face would run it again from inside itself).
        QMetaObject::invokeMethod(m_model.data(), &ArticlePageModel::webViewFailed, Qt::QueuedConnection);
        return;
    }
    m_attached = true;
    ArticleWebViewHook::attach(this, m_model);
}

} // namespace kestivo
