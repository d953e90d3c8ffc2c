#!/usr/bin/env bash
# The layer check passes on the tree as it is and fails, naming file and
# line, on an include planted to run up a floor: with a folder part, as a
# bare file name, in angle brackets, and from a subfolder below its sibling.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
check="$root/scripts/check_layers"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$check" "$root/src" > /dev/null

fails=0
plant() { # file, include line, expected text in the report
  rm -rf "$work/src"
  cp -r "$root/src" "$work/src"
  printf '%s\n' "$2" >> "$work/src/$1"
  local line
  line=$(wc -l < "$work/src/$1")
  if out=$("$check" "$work/src" 2>&1); then
    echo "not refused: $2 in $1"
    fails=1
  elif ! grep -qF "$1:$line: includes $3" <<< "$out"; then
    echo "refused without naming $1:$line and $3:"
    echo "$out"
    fails=1
  fi
}

plant common/json.h '#include "app/boot/app_main.h"' app/boot/app_main.h
plant models/config.h '#include "preferences.h"' state/preferences.h
plant pipeline/pipeline_services.cpp '#include <account/config/board_config.h>' account/config/board_config.h
plant app/controller/app_controller.cpp '#include "app/boot/application_view.h"' app/boot/application_view.h
plant desktop/tray.cpp '#include "../views/home/account_home_page.h"' views/home/account_home_page.h

# A folder with no floor is refused too.
rm -rf "$work/src"
cp -r "$root/src" "$work/src"
mkdir "$work/src/unplaced"
echo '#pragma once' > "$work/src/unplaced/thing.h"
if "$check" "$work/src" > "$work/out" 2>&1 || ! grep -q "unplaced/thing.h: its folder has no floor" "$work/out"; then
  echo "a folder without a floor was not refused"
  fails=1
fi

exit "$fails"
