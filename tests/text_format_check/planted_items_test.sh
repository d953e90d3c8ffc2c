#!/usr/bin/env bash
# The text-format check passes text items that show only catalogue texts or
# state their format, and fails, naming file and line, on each planted item
# that shows data in the default (guessing) format or asks for the guess.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
check="$root/scripts/check_text_formats"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src/widgets"

cat > "$work/src/widgets/Clean.qml" <<'QML'
import QtQuick
import Kestivo.Ui

Column {
    id: clean
    property string code: ""
    Text { text: Localization.texts.t("inviteCode") }
    Text {
        text: Localization.texts.t("copy") + "：" // a comment naming clean.code
            + Localization.texts.t("inviteCode")
    }
    Text {
        textFormat: Text.PlainText
        text: clean.code
    }
    TextEdit {
        textFormat: TextEdit.RichText
        text: clean.code
    }
    Repeater {
        model: 2
        delegate: Label {
            required property int index
            textFormat: Text.PlainText
            text: "#" + index
        }
    }
}
QML
if ! out=$("$check" "$work/src" 2>&1); then
  echo "a clean file was refused:"
  echo "$out"
  exit 1
fi

fails=0
plant() { # file name, QML body, line of the fault, expected text
  rm -f "$work/src/widgets/"Planted*.qml
  printf '%s\n' "$2" > "$work/src/widgets/$1.qml"
  if out=$("$check" "$work/src" 2>&1); then
    echo "not refused: $1"
    fails=1
  elif ! grep -q "src/widgets/$1.qml:$3: $4" <<< "$out"; then
    echo "refused without naming src/widgets/$1.qml:$3 and \"$4\":"
    echo "$out"
    fails=1
  elif ! grep -q ", 1 text items without" <<< "$out"; then
    echo "more than the planted item was refused beside $1:"
    echo "$out"
    fails=1
  fi
}

plant PlantedText $'import QtQuick\nItem {\n    property string code\n    Text {\n        text: parent.code\n    }\n}' 5 "Text shows data"
plant PlantedOneLine $'import QtQuick\nItem {\n    Text { color: "red"; text: model.code }\n}' 3 "Text shows data"
plant PlantedLabel $'import QtQuick\nimport Kestivo.Ui\nListView {\n    delegate: Label {\n        required property string modelData\n        text: Localization.texts.t("x") + modelData\n    }\n}' 6 "Label shows data"
plant PlantedTernary $'import QtQuick\nItem {\n    TextEdit {\n        text: true\n              ? "a"\n              : page.model.body\n    }\n}' 4 "TextEdit shows data"
plant PlantedInsideCall $'import QtQuick\nItem {\n    Text {\n        text: Localization.texts.t(page.model.key) + page.model.name\n    }\n}' 4 "Text shows data"
plant PlantedAutoText $'import QtQuick\nItem {\n    Text {\n        text: "fixed"\n        textFormat: Text.AutoText\n    }\n}' 5 "Text leaves its text format to a guess"
plant PlantedDelegateProperty $'import QtQuick\nItem {\n    Repeater {\n        model: 1\n        delegate: T.TextArea {\n            text: modelData.name\n        }\n    }\n}' 6 "T.TextArea shows data"

exit $fails
