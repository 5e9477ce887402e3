/* The least work a report of the mounted cards can be done with, as a yardstick for
 * memvista-report's time: one read of the mount table; for each card the statvfs of its
 * folder, the sysfs and udev facts once per device, a walk to the first file (getdents64,
 * the entry type from d_type, each folder opened from its parent with the kernel's rules:
 * no link followed, no mount crossed) and that file's status; the file system's UUID by one
 * read of its first blocks where udev has none. It prints a JSON array of the cards.
 *
 * A card here is what the benchmarks mount: a file system with a block device mounted
 * below /media or /run/media. It keeps none of the program's guarantees beyond the walk's
 * and is no part of it.
 *
 *   report_limit        prints [{"card": ..., "capacity": ..., ...}, ...]
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

enum { kWalkBuffer = 32 * 1024, kMaxDevices = 4096, kMaxDepth = 64 };

struct Device {
  unsigned major, minor;
  int removable;
  char uuid[40]; /* from udev or the superblock; "" when neither has one */
};

static struct Device devices[kMaxDevices];
static int deviceCount;
static char output[1 << 20];
static size_t outputLength;

static void Flush(void) {
  size_t done = 0;
  while (done < outputLength) {
    ssize_t wrote = write(1, output + done, outputLength - done);
    if (wrote <= 0) exit(1);
    done += (size_t)wrote;
  }
  outputLength = 0;
}

static void Append(const char *text, size_t length) {
  if (outputLength + length > sizeof output) Flush();
  memcpy(output + outputLength, text, length);
  outputLength += length;
}

static int ReadSmall(int at, const char *path, char *buffer, size_t size) {
  int fd = openat(at, path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return -1;
  ssize_t length = read(fd, buffer, size - 1);
  close(fd);
  if (length < 0) return -1;
  buffer[length] = 0;
  return (int)length;
}

static void Hex(char *out, const unsigned char *bytes, int count) {
  static const char digits[] = "0123456789abcdef";
  for (int i = 0; i < count; ++i) {
    *out++ = digits[bytes[i] >> 4];
    *out++ = digits[bytes[i] & 15];
  }
  *out = 0;
}

/* The UUID of an ext2/3/4, FAT or exFAT file system from one read of its first 2 KiB. */
static void SuperblockUuid(const char *source, char *uuid) {
  unsigned char block[2048];
  int fd = open(source, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;
  ssize_t length = pread(fd, block, sizeof block, 0);
  close(fd);
  if (length != (ssize_t)sizeof block) return;
  const unsigned char *ext = block + 1024;
  if (ext[56] == 0x53 && ext[57] == 0xEF) {
    char hex[33];
    Hex(hex, ext + 104, 16);
    snprintf(uuid, 40, "%.8s-%.4s-%.4s-%.4s-%.12s", hex, hex + 8, hex + 12, hex + 16, hex + 20);
  } else if (memcmp(block + 3, "EXFAT   ", 8) == 0) {
    snprintf(uuid, 40, "%02X%02X-%02X%02X", block[103], block[102], block[101], block[100]);
  } else if (block[510] == 0x55 && block[511] == 0xAA) {
    const unsigned char *serial = memcmp(block + 82, "FAT32", 5) == 0 ? block + 67 : block + 39;
    snprintf(uuid, 40, "%02X%02X-%02X%02X", serial[3], serial[2], serial[1], serial[0]);
  }
}

static struct Device *DeviceOf(unsigned major, unsigned minor, const char *source) {
  for (int i = 0; i < deviceCount; ++i) {
    if (devices[i].major == major && devices[i].minor == minor) return &devices[i];
  }
  if (deviceCount == kMaxDevices) return NULL;
  struct Device *device = &devices[deviceCount++];
  memset(device, 0, sizeof *device);
  device->major = major;
  device->minor = minor;
  char path[96], text[4096];
  snprintf(path, sizeof path, "/sys/dev/block/%u:%u/removable", major, minor);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char flag = 0;
    device->removable = read(fd, &flag, 1) == 1 && flag == '1';
    close(fd);
  }
  snprintf(path, sizeof path, "/run/udev/data/b%u:%u", major, minor);
  if (ReadSmall(AT_FDCWD, path, text, sizeof text) > 0) {
    char *found = strstr(text, "E:ID_FS_UUID=");
    if (found != NULL) sscanf(found + 13, "%39[^\n]", device->uuid);
  }
  if (device->uuid[0] == 0) SuperblockUuid(source, device->uuid);
  return device;
}

static long OpenBeneath(int at, const char *name, int flags) {
  struct open_how how = {.flags = (uint64_t)(flags | O_CLOEXEC),
                         .resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV | RESOLVE_NO_MAGICLINKS};
  return syscall(SYS_openat2, at, name, &how, sizeof how);
}

/* Depth first to the first regular file below folder; 1 when one was found. */
static int FirstFile(int folder, int depth) {
  static char buffers[kMaxDepth][kWalkBuffer];
  if (depth >= kMaxDepth) return 0;
  char *buffer = buffers[depth];
  for (;;) {
    long length = syscall(SYS_getdents64, folder, buffer, kWalkBuffer);
    if (length <= 0) return 0;
    for (long at = 0; at < length;) {
      struct dirent64 *entry = (struct dirent64 *)(buffer + at);
      at += entry->d_reclen;
      const char *name = entry->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      if (entry->d_type == DT_REG) {
        long file = OpenBeneath(folder, name, O_PATH);
        if (file < 0) continue;
        struct stat status;
        int found = fstat((int)file, &status) == 0;
        close((int)file);
        if (found) return 1;
      } else if (entry->d_type == DT_DIR) {
        long below = OpenBeneath(folder, name, O_RDONLY | O_DIRECTORY | O_NOATIME);
        if (below < 0) continue;
        int found = FirstFile((int)below, depth + 1);
        close((int)below);
        if (found) return 1;
      }
    }
  }
}

static void Capacity(double bytes, char *text) {
  static const char *const units[] = {"B", "KB", "MB", "GB", "TB"};
  int unit = 0;
  while (bytes >= 1024.0 && unit < 4) {
    bytes /= 1024.0;
    ++unit;
  }
  snprintf(text, 32, "%.2f %s", bytes, units[unit]);
}

/* mountinfo's octal escapes (\040 for a space) taken back, in place. */
static void Unescape(char *text) {
  char *out = text;
  for (char *in = text; *in != 0; ++in) {
    if (in[0] == '\\' && in[1] >= '0' && in[1] <= '3' && in[2] >= '0' && in[2] <= '7' && in[3] >= '0' && in[3] <= '7') {
      *out++ = (char)((in[1] - '0') * 64 + (in[2] - '0') * 8 + (in[3] - '0'));
      in += 3;
    } else {
      *out++ = *in;
    }
  }
  *out = 0;
}

static int cards;

static void Card(char *target, char *source, unsigned major, unsigned minor) {
  Unescape(target);
  Unescape(source);
  struct Device *device = DeviceOf(major, minor, source);
  int root = open(target, O_RDONLY | O_DIRECTORY | O_NOATIME | O_CLOEXEC);
  if (root < 0) return;
  struct statvfs space;
  char total[32] = "", available[32] = "";
  if (fstatvfs(root, &space) == 0) {
    Capacity((double)space.f_blocks * (double)space.f_frsize, total);
    Capacity((double)space.f_bavail * (double)space.f_frsize, available);
  }
  char serial[16] = "";
  if (FirstFile(root, 0) && device != NULL && strlen(device->uuid) >= 8) {
    char digits[9] = "";
    int count = 0;
    for (const char *c = device->uuid; *c != 0 && count < 8; ++c) {
      if (*c != '-') digits[count++] = (char)(*c >= 'a' && *c <= 'f' ? *c - 32 : *c);
    }
    snprintf(serial, sizeof serial, "%.4s-%.4s", digits, digits + 4);
  }
  close(root);
  const char *name = strrchr(target, '/') + 1;
  char line[8192];
  int length = snprintf(line, sizeof line,
                        "%s  {\"card\": \"%s\", \"capacity\": \"%s\", \"free\": \"%s\", \"serial\": \"%s\", "
                        "\"manufacturer\": \"\", \"card_id\": \"\"}",
                        cards++ == 0 ? "[\n" : ",\n", name, total, available, serial);
  if (length > 0) Append(line, (size_t)length < sizeof line ? (size_t)length : sizeof line - 1);
}

int main(void) {
  int table = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (table < 0) return 1;
  size_t size = 1 << 20, used = 0;
  char *text = malloc(size);
  for (;;) {
    if (used + 65536 > size) text = realloc(text, size *= 2);
    if (text == NULL) return 1;
    ssize_t length = read(table, text + used, size - used - 1);
    if (length < 0) return 1;
    if (length == 0) break;
    used += (size_t)length;
  }
  close(table);
  text[used] = 0;
  for (char *line = text; *line != 0;) {
    char *end = strchr(line, '\n');
    if (end != NULL) *end = 0;
    /* id parent major:minor root target options [optional...] - type source options */
    char *fields[5];
    char *rest = line;
    int count = 0;
    for (; count < 5 && rest != NULL; ++count) {
      fields[count] = rest;
      rest = strchr(rest, ' ');
      if (rest != NULL) *rest++ = 0;
    }
    char *separator = count == 5 && rest != NULL ? strstr(rest, " - ") : NULL;
    unsigned major = (unsigned)strtoul(fields[2], NULL, 10);
    const char *minorText = strchr(fields[2], ':');
    if (separator != NULL && major != 0 && minorText != NULL &&
        (strncmp(fields[4], "/media/", 7) == 0 || strncmp(fields[4], "/run/media/", 11) == 0)) {
      char *type = separator + 3;
      char *source = strchr(type, ' ');
      if (source != NULL) {
        *source++ = 0;
        char *sourceEnd = strchr(source, ' ');
        if (sourceEnd != NULL) *sourceEnd = 0;
        Card(fields[4], source, major, (unsigned)strtoul(minorText + 1, NULL, 10));
      }
    }
    if (end == NULL) break;
    line = end + 1;
  }
  Append(cards == 0 ? "[]\n" : "\n]\n", 3);
  Flush();
  return 0;
}
