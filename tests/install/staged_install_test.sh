#!/usr/bin/env bash
# Installs a build into a staging folder (DESTDIR) below /usr and checks that everything
# is in place, that the desktop entry and the metainfo pass their validators, and that the
# installed memvista-report runs from there.
# Usage: staged_install_test.sh BUILD_DIR
set -euo pipefail
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
# shellcheck source=tests/install/installed_files.sh
source "$(dirname "${BASH_SOURCE[0]}")/installed_files.sh"

DESTDIR=$stage cmake --install "$build" --prefix /usr >"$stage.log" 2>&1 || {
  cat "$stage.log" >&2
  rm -f "$stage.log"
  echo "FAIL: cmake --install failed" >&2
  exit 1
}
rm -f "$stage.log"

for file in "${installed_programs[@]}"; do
  [[ -x "$stage/$file" ]] || fail "$file is missing or not executable"
done
for file in "${installed_data[@]}"; do
  [[ -s "$stage/$file" ]] || fail "$file is missing or empty"
done

# desktop-file-validate prints every error, warning and hint; it must print nothing.
said=$(desktop-file-validate "$stage/usr/share/applications/memvista.desktop" 2>&1) || fail "desktop-file-validate failed"
[[ -z "$said" ]] || fail "desktop-file-validate: $said"
appstreamcli validate --no-net "$stage/usr/share/metainfo/org.example.memvista.metainfo.xml" >/dev/null ||
  fail "appstreamcli validate: $(appstreamcli validate --no-net "$stage/usr/share/metainfo/org.example.memvista.metainfo.xml" 2>&1)"

# The manual pages format without a warning (in a UTF-8 locale, for the ellipsis).
for page in memvista memvista-report; do
  warned=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$stage/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null) ||
    fail "man cannot format $page.1.gz"
  [[ -z "$warned" ]] || fail "$page.1.gz: $warned"
done

# The installed command runs from its place and names what its man page names.
help=$("$stage/usr/bin/memvista-report" --help) || fail "the installed memvista-report --help failed"
[[ "$help" == *"Exit codes:"* ]] || fail "the installed memvista-report --help names no exit codes"
# The metainfo names the program's own version and the project's licence.
version=$("$stage/usr/bin/memvista-report" --version) || fail "the installed memvista-report --version failed"
metainfo=$stage/usr/share/metainfo/org.example.memvista.metainfo.xml
grep -q "<release version=\"${version#memvista-report }\"" "$metainfo" || fail "the metainfo's release is not $version"
grep -q "<project_license>MIT</project_license>" "$metainfo" || fail "the metainfo names another licence"

# The JSON Schema is one, and the metrics units are ones systemd takes (where it is there).
python3 -c 'import json, sys; json.load(open(sys.argv[1]))' "$stage/usr/share/memvista/memvista-report.schema.json" ||
  fail "the JSON Schema is not JSON"
if command -v systemd-analyze >/dev/null; then
  # The service as it would run the staged program (systemd checks that its command is
  # there); a verification may name other units of the machine: only what it says of ours
  # counts.
  mkdir "$stage/units"
  sed "s#/usr/bin/memvista-report#$stage/usr/bin/memvista-report#" \
    "$stage/usr/lib/systemd/system/memvista-report-metrics.service" >"$stage/units/memvista-report-metrics.service"
  cp "$stage/usr/lib/systemd/system/memvista-report-metrics.timer" "$stage/units/"
  said=$(systemd-analyze verify --man=no "$stage"/units/* 2>&1 | grep memvista-report-metrics || true)
  [[ -z "$said" ]] || fail "systemd-analyze verify: $said"
else
  echo "systemd-analyze is not installed: the metrics units are not verified"
fi
# The service's command, run by the staged program over a fixture tree into a folder of
# the test's own: it writes the metrics file and nothing else.
command=$(sed -n 's/^ExecStart=//p' "$stage/usr/lib/systemd/system/memvista-report-metrics.service")
mkdir "$stage/textfile"
read -r -a arguments <<<"${command//\/var\/lib\/prometheus\/node-exporter/$stage/textfile}"
fixtures=$(cd "$(dirname "${BASH_SOURCE[0]}")/../report/fixtures" && pwd)
"$stage${arguments[0]}" "${arguments[@]:1}" --sysroot "$fixtures/registers" || fail "the service's command failed"
[[ "$(ls -A "$stage/textfile")" == "memvista.prom" ]] || fail "the service's command left: $(ls -A "$stage/textfile")"
grep -q '^memvista_card_info{' "$stage/textfile/memvista.prom" || fail "the service wrote no card's metrics"

exit_if_failed
echo "staged install complete: $(find "$stage" -type f | wc -l) files"
