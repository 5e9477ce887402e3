#!/usr/bin/env python3
"""The layer check's verdicts on single includes, against the project's own layer table.

    check_layers_test.py LAYER_TABLE
"""
import json
import pathlib
import sys
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import check_layers  # noqa: E402

TABLE = None

# (source, include line, a part of the fault, or None where the include is allowed)
CASES = [
    ("cardinfo/card_list.cpp", "#include <QWidget>", "(qt), which it may not use"),
    ("cardinfo/card_list.cpp", "#include <libmount.h>", "(libmount), which it may not use"),
    ("ui/main_dialog.cpp", "#include <unistd.h>", "(posix), which it may not use"),
    ("ui/main_dialog.cpp", "#include <sys/stat.h>", "(posix), which it may not use"),
    ("platform/storage/name_space.cpp", "#include <blkid.h>", "(libblkid), which it may not use"),
    ("platform/window/controls.cpp", "#include <QComboBox>", "(qt), which it may not use"),
    ("report/report_main.cpp", "#include <QString>", "(qt), which it may not use"),
    ("cardinfo/card_list.cpp", "#include <gtk/gtk.h>", "in no package"),
    ("cardinfo/card_list.cpp", '#include "platform/storage/name_space.h"', "behind the API header"),
    ("ui/main_dialog.cpp", '#include "platform/window/window_table.h"', "behind the API header"),
    ("cardinfo/card_list.cpp", '#include "ui/main_dialog.h"', "(ui), which it may not use"),
    ("platform/base/wide_text.cpp", '#include "platform/storage_api.h"', "(storage), which it may not use"),
    ("platform/linux/mount_table.cpp", '#include "platform/window_api.h"', "(window), which it may not use"),
    ("cardinfo/card_list.cpp", '#include "tests/support/list_entries.h"', "in no layer"),
    # Allowed: each layer's own packages, and the API headers from above.
    ("cardinfo/card_list.cpp", "#include <string>", None),
    ("cardinfo/card_list.cpp", '#include "platform/storage_api.h"', None),
    ("ui/main_dialog.cpp", '#include "cardinfo/card_list.h"', None),
    ("platform/qt/qt_display.cpp", "#include <QWidget>", None),
    ("platform/qt/display_check.cpp", "#include <xcb/xcb.h>", None),
    ("platform/linux/mount_table.cpp", "#include <libmount.h>", None),
    ("platform/linux/blkid_probe.cpp", "#include <blkid.h>", None),
    ("startup/exit_when_drawn.cpp", "#include <QTimer>", None),
    ("report/report_options.cpp", '#include "platform/linux/mount_table.h"', None),
]


class Verdicts(unittest.TestCase):
    def test_each_include(self):
        for source, line, fault in CASES:
            with self.subTest(source=source, line=line):
                faults = check_layers.faults_of(TABLE, source, line + "\n")
                if fault is None:
                    self.assertEqual(faults, [])
                else:
                    self.assertEqual(len(faults), 1, faults)
                    self.assertIn(fault, faults[0])


if __name__ == "__main__":
    TABLE = check_layers.Table(json.loads(pathlib.Path(sys.argv.pop(1)).read_text(encoding="utf-8")))
    unittest.main()
