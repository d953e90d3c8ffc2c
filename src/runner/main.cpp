// The program the user starts: it creates the application object and the main
// window and hosts the application library's interface.

#include "account/services/zuvi_image_cache_manager.h"
#include "app_entry.h"

#include <QApplication>
#include <QQmlApplicationEngine>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestivo"));
    QApplication::setOrganizationName(QStringLiteral("Kestivo"));
    QApplication::setApplicationVersion(QStringLiteral(KESTIVO_VERSION "+" KESTIVO_BUILD_NUMBER));

    QQmlApplicationEngine engine;
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    // Remote images of the pages load through the cache and its proxy fallback.
    kestivo::account::ZuviImageCacheManager::instance().installOn(engine);
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.load(kestivo::appRootViewUrl());
    if (engine.rootObjects().isEmpty())
        return 1;
    return app.exec();
}
