// The floor the start-up bench measures the program against: a bare Qt Quick
// Controls window showing Chinese text, built as the program is and started
// on the same platform. With --banner it also draws what the idle home keeps
// moving: a clock that changes every second and a one-line banner whose title
// slides in from below every four seconds (300 ms). With --share-gl it sets
// the shared-GL-contexts attribute before the application starts, as the web
// engine asks.
//
//   startup_floor [--banner] [--share-gl]

#include <QGuiApplication>
#include <QQmlApplicationEngine>

#include <cstring>

namespace {

const char kWindow[] = R"(
import QtQuick
import QtQuick.Controls

ApplicationWindow {
    id: window
    width: 420
    height: 720
    visible: true
    title: "基准窗口"
    property bool banner: false

    Column {
        anchors.centerIn: parent
        spacing: 12
        Label { text: "你好，世界：一个空白的窗口"; font.pixelSize: 18 }
        Button { text: "连接" }
        Label {
            id: clock
            visible: window.banner
            property int seconds: 0
            text: "已连接 " + Math.floor(seconds / 60) + ":" + (seconds % 60 < 10 ? "0" : "") + seconds % 60
            Timer { running: window.banner; repeat: true; interval: 1000; onTriggered: clock.seconds++ }
        }
        Item {
            visible: window.banner
            width: 320
            height: 40
            clip: true
            Text {
                id: notice
                width: parent.width
                height: parent.height
                verticalAlignment: Text.AlignVCenter
                property int index: 0
                text: "公告 " + index + "：服务维护通知"
                NumberAnimation on y { id: slide; from: 40; to: 0; duration: 300; running: false }
                onTextChanged: slide.restart()
            }
            Timer { running: window.banner; repeat: true; interval: 4000; onTriggered: notice.index++ }
        }
    }
}
)";

bool hasFlag(int argc, char* argv[], const char* flag)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], flag) == 0)
            return true;
    return false;
}

} // namespace

int main(int argc, char* argv[])
{
    if (hasFlag(argc, argv, "--share-gl"))
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(QByteArray(kWindow));
    if (engine.rootObjects().isEmpty())
        return 1;
    engine.rootObjects().first()->setProperty("banner", hasFlag(argc, argv, "--banner"));
    return app.exec();
}
