#pragma once

// A plan's description as the plan card draws it. The panel's text is
// untrusted: HTML passes the untrusted-HTML filter, Markdown is turned into
// HTML the notices' way and filtered too, and every image is taken out of
// the markup, so that nothing is fetched until the user asks for the images
// (then only http(s) ones, through the image cache).

#include <QString>
#include <QStringList>

namespace kestivo {

struct PlanDescription {
    bool isHtml = false;
    /// Rich text without images.
    QString html;
    QStringList images;
};

/// HTML when the text holds "<", an ASCII letter, anything up to ">".
bool planDescriptionIsHtml(const QString& description);
PlanDescription renderPlanDescription(const QString& description);

} // namespace kestivo
