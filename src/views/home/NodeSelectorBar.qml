import QtQuick
import Kestivo.Ui
import Kestivo

// The home's node card: the node in use (or the automatic group choosing
// it), a spinner while nodes are on their way, or why there are none; a tap
// opens the node list, or retries a failed import.
HomeModuleCard {
    id: bar
    required property NodeSelectorModel model
    readonly property bool failed: bar.model.state === "empty" || bar.model.state === "loadFailed"

    objectName: "node-selector-card"
    label: SkinTexts.text("nodeSelection", SkinTexts.revision)
    // Reasons follow the interface language.
    name: bar.model.reasonKey === "" ? bar.model.name : SkinTexts.text(bar.model.reasonKey, SkinTexts.revision)
    icon: bar.failed ? "signal_wifi_off" : "public"
    loading: bar.model.state === "loading"
    trailing: bar.model.state === "loadFailed" ? "refresh" : "arrow_upward"
    iconColor: bar.failed ? Theme.danger : "transparent"
    valueColor: bar.failed ? Theme.danger : "transparent"
    onTapped: bar.model.tap()
}
