/*
 * Hands a test's C++ objects to QML as context properties, without taking ownership.
 */
#include "views/views_state_fixture.h"

#include <QQmlContext>

namespace kestivo::test {

void ViewsStateFixture::expose(const QString& name, QObject* object)
{
    engine->rootContext()->setContextProperty(name, object);
}

} // namespace kestivo::test
