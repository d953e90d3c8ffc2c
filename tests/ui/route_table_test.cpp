#include "l10n/message_key_list.h"
#include "ui/route_table.h"

#include <gtest/gtest.h>

using namespace kestivo;

// Every route is titled with a message of the catalogues, so a page that is
// not there yet never shows its route name.
TEST(RouteTitles, EveryRouteIsTitledWithAMessage)
{
    for (const RouteDef& route : routes()) {
        const QString key = routeTitleKey(route.name);
        const MessageKey* message = MessageKeyList::instance().find(key);
        ASSERT_TRUE(message) << route.name.toStdString() << " -> \"" << key.toStdString() << '"';
        EXPECT_FALSE(message->isTemplate()) << route.name.toStdString();
    }
    EXPECT_EQ(routeTitleKey(QStringLiteral("nowhere")), QString());
}
