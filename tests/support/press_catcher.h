#pragma once

// A layer over a page, beneath the window's popups, that counts every tap
// reaching it: as the pages' rows take taps (a tap handler) and as the iOS
// skin's switches do (a mouse area). It stands for whatever the page has at
// the pressed point. Hidden until armed, so the page's own controls open the
// popup under test.

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <gtest/gtest.h>

namespace kestivo::test {

/// The catcher over the whole of `page`, above its children, hidden.
inline QQuickItem* addPressCatcher(QQmlEngine& engine, QQuickItem* page)
{
    QQmlComponent component(&engine);
    component.setData("import QtQuick\n"
                      "Item { id: catcher; objectName: 'press-catcher'; anchors.fill: parent; z: 10000\n"
                      "  visible: false\n"
                      "  property int reached: 0\n"
                      "  Item { anchors.fill: parent; TapHandler { onTapped: catcher.reached++ } }\n"
                      "  MouseArea { anchors.fill: parent; onClicked: catcher.reached++ } }",
                      QUrl(QStringLiteral("qrc:/test/PressCatcher.qml")));
    auto* catcher = qobject_cast<QQuickItem*>(component.beginCreate(engine.rootContext()));
    if (catcher == nullptr) {
        ADD_FAILURE() << component.errorString().toStdString();
        return nullptr;
    }
    catcher->setParent(page);
    catcher->setParentItem(page);
    component.completeCreate();
    return catcher;
}

/// The taps that reached the catcher.
inline int caught(const QQuickItem* catcher)
{
    return catcher ? catcher->property("reached").toInt() : -1;
}

/// A point of an open popup's card `dy` below its top edge, halfway across,
/// in the scene.
inline QPointF popupPoint(const QObject* popup, qreal dy)
{
    const QPointF at(popup->property("x").toReal() + popup->property("width").toReal() / 2,
                     popup->property("y").toReal() + dy);
    const auto* parent = qobject_cast<const QQuickItem*>(popup->property("parent").value<QObject*>());
    return parent ? parent->mapToScene(at) : at;
}

} // namespace kestivo::test
