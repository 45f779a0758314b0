#!/bin/sh
# The kernel (src/app) knows no feature: it includes no feature's folder and names none of
# the features' own words. A feature's events, texts and switches live in its folder and
# reach the kernel only through the kernel's faces (feature_event.h, hand_off.h,
# hand_off_switches.h, desktop_entries.h). scripts/check-features.sh keeps the features
# apart from each other the same way. Run by ctest as kernel_knows_no_feature; exits 1 with the lines
# that break the rule.
#
# Usage: scripts/check-kernel.sh [src/app]
set -u
dir=${1:-$(dirname "$0")/../src/app}
found=0

# Includes of a feature folder.
if grep -nE '#[[:space:]]*include[[:space:]]*[<"](download|stick|stapelo|install|settings_dialog|main)/' \
    "$dir"/*.h "$dir"/*.cpp; then
  echo "check-kernel: the kernel includes a feature (above)" >&2
  found=1
fi

# The features' own names: the stick, Stapelo and its Vielfalto group, the slices'
# folder names. Generic words the kernel shares with them ("download folder", "install")
# are no feature's own, nor is the vendor's file name "grandMA3_stick_v…" that the
# kernel's tests use as a package's file.
if grep -niE 'stick|stapelo|vielfalto|settings_dialog|settings dialog|Einstellungsdialog' \
    "$dir"/*.h "$dir"/*.cpp "$dir"/CMakeLists.txt | grep -v 'grandMA3_stick_v'; then
  echo "check-kernel: the kernel names a feature (above)" >&2
  found=1
fi

exit $found
