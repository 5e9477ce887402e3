#!/usr/bin/env bash
# Builds the Debian package of a build with CPack and checks its metadata and contents
# with dpkg-deb: its name, its version against the program's, its library dependencies
# from dpkg-shlibdeps, and every installed file below /usr; then lintian on the whole.
# Usage: debian_package_test.sh BUILD_DIR
set -euo pipefail
build=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# shellcheck source=tests/install/installed_files.sh
source "$(dirname "${BASH_SOURCE[0]}")/installed_files.sh"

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
[[ -z $(dpkg-deb -f "$deb" Homepage) ]] || fail "a Homepage the project does not have: $(dpkg-deb -f "$deb" Homepage)"
# One version: the package's is the one the program shows.
shown=$("$build/report/memvista-report" --version) || fail "memvista-report --version failed"
[[ "$shown" == "memvista-report $(dpkg-deb -f "$deb" Version)" ]] ||
  fail "the package's version $(dpkg-deb -f "$deb" Version) is not the program's: $shown"
# Debian's own judgement of the package: no error.
if command -v lintian >/dev/null; then
  judged=$(lintian --allow-root --fail-on error "$deb" 2>&1) || fail "lintian: $judged"
else
  fail "lintian is not installed (scripts/packages.txt installs it)"
fi

contents=$(dpkg-deb -c "$deb" | awk '{print $1, $6}')
for file in "${installed_programs[@]}"; do
  grep -qx -- "-rwxr-xr-x ./$file" <<<"$contents" || fail "$file is not in the package as an executable"
done
for file in "${installed_data[@]}"; do
  grep -qx -- "-rw-r--r-- ./$file" <<<"$contents" || fail "$file is not in the package"
done
# Nothing outside /usr, nothing of the tests or tools.
outside=$(awk '{print $2}' <<<"$contents" | grep -v '^\./usr/' | grep -vx '\./' || true)
[[ -z "$outside" ]] || fail "files outside /usr: $outside"

exit_if_failed
echo "$(basename "$deb"): $(dpkg-deb -c "$deb" | grep -c '^-') files"
