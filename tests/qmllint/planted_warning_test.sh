#!/usr/bin/env bash
# The QML lint passes a clean file that uses the built modules (and a Qt
# module whose package lacks a types file), and fails, naming file and line,
# on each planted warning: an unresolved name, a property the type lacks, a
# value of the wrong type, an unknown property of one of our own types; and
# it refuses a settings file among the sources.
# Usage: planted_warning_test.sh BUILD_QML_DIR [check_qmllint options]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
check="$root/scripts/check_qmllint"
build_qml="$1"
shift
options=("$@")
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src/widgets"

cat > "$work/src/widgets/Clean.qml" <<'QML'
import QtQuick
import Qt5Compat.GraphicalEffects
import Kestivo.Ui

Item {
    id: clean
    width: Theme.radiusButton
    RectangularGlow { anchors.fill: clean }
}
QML
if ! out=$("$check" ${options[@]+"${options[@]}"} "$build_qml" "$work/src" 2>&1); then
  echo "a clean file was refused:"
  echo "$out"
  exit 1
fi

fails=0
plant() { # file name, QML body, line of the fault, expected text
  rm -f "$work/src/widgets/"Planted*.qml
  printf '%s\n' "$2" > "$work/src/widgets/$1.qml"
  if out=$("$check" ${options[@]+"${options[@]}"} "$build_qml" "$work/src" 2>&1); then
    echo "not refused: $1"
    fails=1
  elif ! grep -q "src/widgets/$1.qml:$3:[0-9]*: $4" <<< "$out"; then
    echo "refused without naming src/widgets/$1.qml:$3 and \"$4\":"
    echo "$out"
    fails=1
  elif ! grep -q "1 passed, 1 failed" <<< "$out"; then
    echo "the clean file beside $1 did not pass:"
    echo "$out"
    fails=1
  fi
}

plant PlantedName $'import QtQuick\nItem {\n    width: nowhere.width\n}' 3 "Unqualified access"
plant PlantedProperty $'import QtQuick\nItem {\n    colour: "red"\n}' 3 'Binding assigned to "colour"'
plant PlantedType $'import QtQuick\nItem {\n    width: "wide"\n}' 3 "Cannot assign"
plant PlantedOwnType $'import QtQuick\nimport Kestivo.Ui\nAppIcon {\n    nam: "x"\n}' 4 'Binding assigned to "nam"'

# A settings file that would lower a level is refused too.
rm -f "$work/src/widgets/"Planted*.qml
printf '[Warnings]\nUnqualifiedAccess=disable\n' > "$work/src/widgets/.qmllint.ini"
if "$check" ${options[@]+"${options[@]}"} "$build_qml" "$work/src" > /dev/null 2>&1; then
  echo "not refused: a .qmllint.ini among the sources"
  fails=1
fi

exit $fails
