// The least a start of memvista-report can cost: a program that does nothing, linked as
// memvista-report is (the same libraries, the same flags), so the dynamic loader maps and
// binds everything it does for the report. bench/mounts_vs_lsblk.sh runs it beside the
// report of one card. The report links no library of its own beyond the C library:
// libmount and libblkid are loaded only by the runs that need them.
//
//   report_link_floor           ends at once with 0
int main() {
  return 0;
}
