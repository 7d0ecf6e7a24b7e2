#!/bin/sh
# Builds the machine-wide package into a temporary folder and checks what it holds.
set -eu
build="$1"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; exit 1; }
deb=$(ls "$out"/TavrinConsole-*.deb)
dpkg-deb -c "$deb" >"$out/contents"
dpkg-deb -I "$deb" >"$out/info"
status=0
for path in ./opt/tavrin-console/Tavrin.ConsoleUpdater ./opt/tavrin-console/libdatachannel.so \
    ./lib/systemd/system/zivivorevuzove.service ./usr/share/applications/tavrin-console.desktop; do
  grep -q " $path\$" "$out/contents" || { echo "missing: $path"; status=1; }
done
# The console is in the package once its program is part of the build.
if [ -n "${2:-}" ]; then
  grep -q " ./opt/tavrin-console/Ostrel.App\$" "$out/contents" || { echo "missing: the console"; status=1; }
fi
for script in postinst prerm postrm; do
  grep -q " $script " "$out/info" || { echo "missing: $script"; status=1; }
done
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./lib/systemd/system/zivivorevuzove.service | grep -q '^Type=notify$' \
  || { echo "the unit is not Type=notify"; status=1; }
dpkg-deb -e "$deb" "$out/control"
grep -q 'SOFTWARE/Tavrin/Console' "$out/control/postinst" || { echo "postinst does not describe the install"; status=1; }
exit $status
