#!/usr/bin/env bash
# The layer check passes on the tree as it is and on a small tree of a few
# floors, and fails, naming file and line, on each include or QML reference
# planted in that small tree to run up a floor, reach outside src/ or reach
# into it by a path other than its own.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
check="$root/scripts/check_layers"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$check" "$root/src" > /dev/null

put() { # file under the small tree, its lines
  mkdir -p "$(dirname "$work/$1")"
  printf '%s\n' "${@:2}" > "$work/$1"
}

# Each file that takes a planted line holds it at "// here".
small_tree() {
  rm -rf "$work/src" "$work/tests"
  put src/common/json.h '#pragma once' '#include <string>' '// here'
  put src/models/config.h '#pragma once' '#include "common/json.h"' '// here'
  put src/state/holders/state_holder.h '#pragma once' '#include <QObject>' \
    'class StateHolder : public QObject {' '    Q_OBJECT' '    QML_ELEMENT' '};'
  put src/pipeline/pipeline_services.cpp '#include "models/config.h"' '// here'
  put src/account/config/board_config.h '#pragma once'
  put src/desktop/tray.h '#pragma once'
  put src/desktop/tray.cpp '#include "tray.h"' '#include <models/config.h>' '// here'
  put src/desktop/window_chrome.h '#pragma once' '#include <QObject>' \
    'class WindowChrome : public QObject {' '    Q_OBJECT' '    QML_ELEMENT' '};'
  put src/desktop/WindowHeader.qml 'import QtQuick' 'import Kestivo' '// here' \
    'Item {' '    required property WindowChrome chrome' '}'
  put src/app/controller/app_controller.cpp '#include "models/config.h"' '// here'
  put src/app/boot/app_main.h '#pragma once'
  put src/app/boot/application_view.h '#pragma once' '#include <QObject>' \
    'class ApplicationView : public QObject {' '    Q_OBJECT' '    QML_NAMED_ELEMENT(AppView)' '    QML_SINGLETON' '};'
  put src/ui/CMakeLists.txt 'qt_add_qml_module(kestivo_ui' '  URI Kestivo.Ui' '  VERSION 1.0)'
  put src/ui/theme.h '#pragma once' '#include <QObject>' \
    'class Theme : public QObject {' '    Q_OBJECT' '    QML_ELEMENT' '    QML_SINGLETON' '};'
  put src/ui/Button.qml 'import QtQuick' 'Item {}'
  put src/widgets/Tile.qml 'import QtQuick' 'import Kestivo' 'import Kestivo.Ui' '// here' \
    'Button {' '    property WindowChrome chrome' '    property color tint: Theme.accent' '}'
  put src/widgets/Card.qml 'import QtQuick' 'import Kestivo.Ui' 'import Kestivo' 'import Kestivo as K' '' \
    'Tile {' '    property bool wide: false' '    // here' '}'
  put src/views/home/home_page.h '#pragma once' '#include <QObject>' \
    'class HomePage : public QObject {' '    Q_OBJECT' '    QML_ELEMENT' '};'
  put src/views/home/HomeCard.qml 'import QtQuick' 'import Kestivo' 'Card {}'
  put tests/support/fixture.h '#pragma once'
}

fails=0
small_tree
if ! out=$("$check" "$work/src" 2>&1); then
  echo "the small tree is refused as it is:"
  echo "$out"
  fails=1
fi

# file | planted line | what the report says after "file:line: "
while IFS='|' read -r file planted expected; do
  [[ -z "$file" || "$file" == \#* ]] && continue
  small_tree
  line=$(grep -n -m1 -x '[[:space:]]*// here' "$work/src/$file" | cut -d: -f1)
  awk -v n="$line" -v text="$planted" 'NR == n { print text; next } { print }' "$work/src/$file" > "$work/planted"
  mv "$work/planted" "$work/src/$file"
  if out=$("$check" "$work/src" 2>&1); then
    echo "not refused: $planted in $file"
    fails=1
  elif ! grep -qF "$file:$line: $expected" <<< "$out"; then
    echo "refused without naming $file:$line: $expected"
    echo "$out"
    fails=1
  fi
done <<'CASES'
# with its folder, in angle brackets, and a subfolder above its sibling
common/json.h|#include "app/boot/app_main.h"|includes app/boot/app_main.h
pipeline/pipeline_services.cpp|#include <account/config/board_config.h>|includes account/config/board_config.h
app/controller/app_controller.cpp|#include "app/boot/app_main.h"|includes app/boot/app_main.h
# a bare name, found in a QML type folder or, for a header, in the interface kit's own folder
models/config.h|#include "state_holder.h"|includes state/holders/state_holder.h
common/json.h|#include "theme.h"|includes ui/theme.h
# through the project root, climbing, doubled slashes and "./"
common/json.h|#include "src/views/home/home_page.h"|includes views/home/home_page.h
common/json.h|#include "../../src/views/home/home_page.h"|includes views/home/home_page.h
desktop/tray.cpp|#include "../views/home/home_page.h"|includes views/home/home_page.h
models/config.h|#include <views//home/./home_page.h>|includes views/home/home_page.h
# down a floor but by another path, and out of src/
models/config.h|#include "../common/json.h"|"../common/json.h" reaches common/json.h by another path
desktop/tray.cpp|#include "src/desktop/tray.h"|"src/desktop/tray.h" reaches desktop/tray.h by another path
common/json.h|#include "tests/support/fixture.h"|"tests/support/fixture.h" reaches tests/support/fixture.h, outside src/
# QML: a module, a folder and a script of a higher floor, and a module nobody defines
desktop/WindowHeader.qml|import Kestivo.Ui|imports Kestivo.Ui (ui/)
widgets/Tile.qml|import "../views/home"|imports "../views/home" (views/home)
widgets/Tile.qml|import "../views/home/HomeCard.qml" as Home|imports "../views/home/HomeCard.qml"
widgets/Tile.qml|import "qrc:/qt/qml/Kestivo/views/home"|imports "qrc:/qt/qml/Kestivo/views/home" (views/home)
widgets/Tile.qml|import Kestivo.Views.Home|imports Kestivo.Views.Home, a module no
# QML: a type of a higher floor, as an object, a property type, a singleton, through an alias
widgets/Card.qml|    HomeCard {}|uses HomeCard (views/home/HomeCard.qml)
widgets/Card.qml|    property HomePage page|uses HomePage (views/home/home_page.h)
widgets/Card.qml|    visible: AppView.visible|uses AppView (app/boot/application_view.h)
widgets/Card.qml|    K.HomePage {}|uses HomePage (views/home/home_page.h)
CASES

# A folder with no floor is refused too.
small_tree
put src/unplaced/thing.h '#pragma once'
if "$check" "$work/src" > "$work/out" 2>&1 || ! grep -q "unplaced/thing.h: its folder has no floor" "$work/out"; then
  echo "a folder without a floor was not refused"
  fails=1
fi

exit "$fails"
