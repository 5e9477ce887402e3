// The least a start of memvista-report can cost: a program that does nothing, linked as
// memvista-report is (the same libraries, the same flags), so the dynamic loader maps and
// binds everything it does for the report. bench/mounts_vs_lsblk.sh runs it beside the
// report of one card.
//
//   report_link_floor           ends at once with 0
//   report_link_floor --use     makes and frees a probe first
//
// The library is called only with --use, so that the linker keeps it (it leaves out a
// library nothing asks for) while a run without it is the loading alone. libmount, which
// the report loads only for a mount table in another form than the kernel's, is not linked.
#include <blkid.h>

#include <cstring>

int main(int argc, char **argv) {
  if (argc > 1 && std::strcmp(argv[1], "--use") == 0) blkid_free_probe(blkid_new_probe());
  return 0;
}
