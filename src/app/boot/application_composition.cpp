/*
 * Builds the view first and takes it down last, around the notices' wiring and the subscription
 * page that live on its holders and router.
 */
#include "app/boot/application_composition.h"

#include "app/boot/application_view.h"
#include "views/home/notice_wiring.h"
#include "views/home/subscription_page.h"

#include <QQuickWindow>

namespace kestivo {

ApplicationComposition::ApplicationComposition(QQuickWindow* window, ConnectionGuardian* guardian)
    : m_view(std::make_unique<ApplicationView>(nullptr, guardian))
{
    m_view->attachWindow(window);
    m_notices = std::make_unique<NoticeWiring>(m_view->holders());
    // attachWindow has only queued the router's start, so this page is registered before the first
    // route is chosen.
    registerSubscriptionPage(m_view->router());
}

ApplicationComposition::~ApplicationComposition()
{
    m_notices.reset();
    m_view.reset();
}

} // namespace kestivo
