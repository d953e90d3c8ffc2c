pragma ComponentBehavior: Bound
import QtQuick
import Kestivo.Ui
import Kestivo

// "Network Diagnostics": the host field with start and copy, then the
// connection line and the lookup, direct and proxied lines as a run goes,
// and the help box last.
CommonScaffold {
    id: page
    required property NetCheckPageModel model
    title: Localization.texts.t("networkDiagnostics")
    showBack: true
    onBack: Router.pop()

    component SectionHeader: Text {
        textFormat: Text.PlainText
        width: parent ? parent.width : 0
        leftPadding: 4
        topPadding: 8
        color: Theme.onSurfaceVariant
        font.pixelSize: 14
        font.weight: Font.DemiBold
        wrapMode: Text.Wrap
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    component Card: Rectangle {
        width: parent ? parent.width : 0
        radius: Theme.zuviR(12, Theme.revision)
        color: Theme.surface
        border.width: 1
        border.color: Theme.cardOutline
    }

    component ResultList: Card {
        id: list
        property var results: []
        height: rows.implicitHeight + 8

        Column {
            id: rows
            y: 4
            width: list.width
            Repeater {
                model: list.results
                delegate: Item {
                    id: line
                    required property var modelData
                    readonly property bool ok: line.modelData.ok
                    width: rows.width
                    height: Math.max(48, texts.implicitHeight + 16)
                    Accessible.role: Accessible.StaticText
                    Accessible.name: line.modelData.label + ": " + line.modelData.detail

                    AppIcon {
                        id: mark
                        x: 16
                        anchors.verticalCenter: parent.verticalCenter
                        name: line.ok ? "check_circle" : "error"
                        size: 20
                        color: line.ok ? Theme.success : Theme.danger
                    }
                    Column {
                        id: texts
                        anchors.left: mark.right
                        anchors.leftMargin: 16
                        anchors.right: elapsed.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        Text {
                            textFormat: Text.PlainText
                            width: parent.width
                            text: line.modelData.label
                            color: Theme.textPrimary
                            font.pixelSize: 14
                            elide: Text.ElideRight
                        }
                        Text {
                            textFormat: Text.PlainText
                            width: parent.width
                            text: line.modelData.detail
                            color: Theme.textSecondary
                            font.pixelSize: 12
                            wrapMode: Text.Wrap
                        }
                    }
                    Text {
                        id: elapsed
                        textFormat: Text.PlainText
                        anchors.right: parent.right
                        anchors.rightMargin: 16
                        anchors.verticalCenter: parent.verticalCenter
                        width: line.modelData.elapsedMs >= 1 ? implicitWidth : 0
                        visible: line.modelData.elapsedMs >= 1
                        text: line.modelData.elapsedMs + "ms"
                        color: Theme.onSurfaceVariant
                        font.pixelSize: 12
                    }
                }
            }
        }
    }

    Flickable {
        id: scroller
        objectName: "net-check-scroller"
        anchors.fill: parent
        contentHeight: content.height + 32
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: content
            x: 16
            y: 8
            width: scroller.width - 32
            spacing: 12

            Card {
                id: inputCard
                height: inputColumn.implicitHeight + 32
                Column {
                    id: inputColumn
                    x: 16
                    y: 16
                    width: inputCard.width - 32
                    spacing: 12

                    OutlinedField {
                        id: field
                        objectName: "net-check-domain"
                        width: parent.width
                        label: Localization.texts.t("testDomain")
                        // A long host wraps rather than hiding its end.
                        maxLines: 3
                        enabled: !page.model.running
                        opacity: enabled ? 1 : 0.6
                        text: page.model.domain
                        input.inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                        onTextChanged: page.model.domain = field.text
                        onSubmitted: page.model.start()

                        Text {
                            textFormat: Text.PlainText
                            x: 16
                            y: 8
                            width: field.width - 32
                            height: field.height - 8
                            verticalAlignment: Text.AlignVCenter
                            visible: field.text === ""
                            text: page.model.defaultHost
                            color: Theme.textDim
                            font.pixelSize: 16
                            elide: Text.ElideRight
                        }
                    }
                    Flow {
                        width: parent.width
                        spacing: 12
                        Button {
                            id: startButton
                            objectName: "net-check-start"
                            text: Localization.texts.t(page.model.running ? "diagnosing" : "startDiagnosis")
                            iconName: page.model.running ? "" : "play_arrow"
                            enabled: !page.model.running
                            onClicked: page.model.start()
                            BusyIndicator {
                                anchors.left: parent.left
                                anchors.leftMargin: 12
                                anchors.verticalCenter: parent.verticalCenter
                                size: 16
                                color: startButton.inkColor
                                running: page.model.running
                                visible: running
                            }
                            leftPadding: page.model.running ? 36 : (Theme.themed ? startButton.themeStyle.padH : 16)
                        }
                        Button {
                            objectName: "net-check-copy"
                            // Skins draw a filled and an outlined button at
                            // different heights: side by side they share
                            // one line.
                            height: Math.max(implicitHeight, startButton.height)
                            filled: false
                            outlined: true
                            text: Localization.texts.t("copyReport")
                            iconName: "content_copy"
                            enabled: page.model.canCopy
                            onClicked: page.model.copyReport()
                        }
                    }
                }
            }

            SectionHeader {
                visible: page.model.vpnStatus !== ""
                text: Localization.texts.t("vpnStatus")
            }
            Card {
                objectName: "net-check-status"
                visible: page.model.vpnStatus !== ""
                height: Math.max(56, statusText.implicitHeight + 24)
                Accessible.role: Accessible.StaticText
                Accessible.name: page.model.vpnStatus
                AppIcon {
                    id: shield
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    name: page.model.connectedNow ? "shield" : "shield_outlined"
                    size: 22
                    color: page.model.connectedNow ? Theme.success : Theme.textDim
                }
                Text {
                    id: statusText
                    textFormat: Text.PlainText
                    anchors.left: shield.right
                    anchors.leftMargin: 16
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    text: page.model.vpnStatus
                    color: Theme.textPrimary
                    font.pixelSize: 15
                    wrapMode: Text.Wrap
                }
            }

            SectionHeader {
                visible: page.model.dnsResults.length > 0
                text: Localization.texts.t("dnsResolution")
            }
            ResultList {
                objectName: "net-check-dns"
                visible: page.model.dnsResults.length > 0
                results: page.model.dnsResults
            }
            SectionHeader {
                visible: page.model.directResults.length > 0
                text: Localization.texts.t("directHttpsNoProxy")
            }
            ResultList {
                objectName: "net-check-direct"
                visible: page.model.directResults.length > 0
                results: page.model.directResults
            }
            SectionHeader {
                visible: page.model.proxiedResults.length > 0
                text: Localization.texts.t("proxiedHttps")
            }
            ResultList {
                objectName: "net-check-proxied"
                visible: page.model.proxiedResults.length > 0
                results: page.model.proxiedResults
            }

            Rectangle {
                objectName: "net-check-help"
                width: parent.width
                height: help.implicitHeight + 24
                radius: Theme.zuviR(12, Theme.revision)
                color: Theme.surfaceAlt
                Text {
                    id: help
                    textFormat: Text.PlainText
                    x: 12
                    y: 12
                    width: parent.width - 24
                    text: Localization.texts.t("netCheckHelp")
                    color: Theme.textSecondary
                    font.pixelSize: 12
                    lineHeight: 1.6
                    wrapMode: Text.Wrap
                }
            }
        }
    }
}
