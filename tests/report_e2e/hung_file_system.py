#!/usr/bin/env python3
"""A FUSE file system whose device never answers: its root folder can be looked at
(getattr), but listing it, looking up a name in it and asking for its free space wait
forever, as a hung card does. Usage: hung_file_system.py MOUNT_POINT"""
import errno
import stat
import sys
import threading
import time

try:
    from fuse import FUSE, FuseOSError, Operations
except ImportError:  # Debian names the module after its package
    from fusepy import FUSE, FuseOSError, Operations

NEVER = threading.Event()


class HungFileSystem(Operations):
    def getattr(self, path, fh=None):
        if path != "/":
            NEVER.wait()  # a lookup of any name
            raise FuseOSError(errno.EIO)
        now = time.time()
        return {"st_mode": stat.S_IFDIR | 0o755, "st_nlink": 2, "st_size": 0,
                "st_atime": now, "st_mtime": now, "st_ctime": now}

    def readdir(self, path, fh):
        NEVER.wait()
        return []

    def statfs(self, path):
        NEVER.wait()
        return {}


if __name__ == "__main__":
    FUSE(HungFileSystem(), sys.argv[1], foreground=True, nothreads=False, fsname="/dev/hung",
         subtype="hung")
