#!/usr/bin/env bash
# Builds the Debian package of a build with CPack and checks its metadata and contents
# with dpkg-deb: its name, its library dependencies from dpkg-shlibdeps, and every
# installed file below /usr.
# Usage: debian_package_test.sh BUILD_DIR
set -euo pipefail
build=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$out/cpack.log" 2>&1; then
  cat "$out/cpack.log" >&2
  echo "FAIL: cpack failed" >&2
  exit 1
fi
packages=("$out"/memvista_*.deb)
[[ ${#packages[@]} -eq 1 && -f "${packages[0]}" ]] || {
  echo "FAIL: cpack made no memvista_*.deb: $(ls "$out")" >&2
  exit 1
}
deb=${packages[0]}

[[ $(dpkg-deb -f "$deb" Package) == memvista ]] || fail "the package is not named memvista"
[[ $(dpkg-deb -f "$deb" Architecture) == "$(dpkg --print-architecture)" ]] || fail "wrong architecture"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libmount1 libblkid1 libqt6core6 libqt6gui6 libqt6widgets6; do
  [[ "$depends" == *"$library "* || "$depends" == *"$library," || "$depends" == *"$library" ]] ||
    fail "Depends lacks $library: $depends"
done
[[ $(dpkg-deb -f "$deb" Recommends) == *qt6-wayland* ]] || fail "the Wayland plugin is not recommended"
[[ -n $(dpkg-deb -f "$deb" Maintainer) ]] || fail "no maintainer"

contents=$(dpkg-deb -c "$deb" | awk '{print $1, $6}')
for file in usr/bin/memvista usr/bin/memvista-report; do
  grep -qx -- "-rwxr-xr-x ./$file" <<<"$contents" || fail "$file is not in the package as an executable"
done
for file in usr/share/applications/memvista.desktop \
  usr/share/icons/hicolor/24x24/apps/memvista.png \
  usr/share/icons/hicolor/scalable/apps/memvista.svg \
  usr/share/man/man1/memvista.1 \
  usr/share/man/man1/memvista-report.1 \
  usr/share/metainfo/org.example.memvista.metainfo.xml; do
  grep -qx -- "-rw-r--r-- ./$file" <<<"$contents" || fail "$file is not in the package"
done
# Nothing outside /usr, nothing of the tests or tools.
outside=$(awk '{print $2}' <<<"$contents" | grep -v '^\./usr/' | grep -vx '\./' || true)
[[ -z "$outside" ]] || fail "files outside /usr: $outside"

if [[ $failures -gt 0 ]]; then
  exit 1
fi
echo "$(basename "$deb"): $(dpkg-deb -c "$deb" | grep -c '^-') files"
