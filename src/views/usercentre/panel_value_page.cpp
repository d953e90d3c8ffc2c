/*
 * Answers for the page through its view, reporting "loading" until showPanelValue() has made one
 * and dataFace() once a value is shown.
 */
#include "views/usercentre/panel_value_page.h"

namespace kestivo {

PanelValuePage::PanelValuePage(QObject* parent)
    : QObject(parent)
{ }

PanelValuePage::~PanelValuePage() = default;

QString PanelValuePage::face() const
{
    if (!m_view)
        return QStringLiteral("loading");
    return m_view->hasData() ? dataFace() : m_view->face();
}

void PanelValuePage::refresh()
{
    if (m_view)
        m_view->refresh();
}

} // namespace kestivo
