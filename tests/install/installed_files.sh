# shellcheck shell=bash disable=SC2034
# Sourced by the install tests: the files an install puts below its prefix (/usr), and
# the tests' failure count.

# The programs, installed executable.
installed_programs=(usr/bin/memvista usr/bin/memvista-report)
# The desktop entry, the icons, the manual pages (compressed), the metainfo, the licence
# and the history; memvista-report's JSON Schema, bash completion, and metrics service and
# timer.
installed_data=(
  usr/lib/systemd/system/memvista-report-metrics.service
  usr/lib/systemd/system/memvista-report-metrics.timer
  usr/share/bash-completion/completions/memvista-report
  usr/share/memvista/memvista-report.schema.json
  usr/share/applications/memvista.desktop
  usr/share/icons/hicolor/24x24/apps/memvista.png
  usr/share/icons/hicolor/scalable/apps/memvista.svg
  usr/share/man/man1/memvista.1.gz
  usr/share/man/man1/memvista-report.1.gz
  usr/share/metainfo/org.example.memvista.metainfo.xml
  usr/share/doc/memvista/copyright
  usr/share/doc/memvista/changelog.gz
)

# Each failed check says so on stderr and counts; the test goes on to the next check.
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Ends the test with status 1 when any check failed.
exit_if_failed() {
  if [[ $failures -gt 0 ]]; then
    exit 1
  fi
}
