#!/usr/bin/python3
"""The window as a screen reader sees it: memvista on a virtual X server (Xvfb), with
Qt's accessibility on, read through the AT-SPI registry of a D-Bus session of its own.

Usage: accessibility_tree.py MEMVISTA_BINARY LANGUAGE (en or de)

Checks that every value field and the card list is labelled by the caption left of it
(labelled-by and label-for relations), that a value field's name says its caption, that
the children come in reading order (row by row), that the icon has a name, and that the
value fields take keyboard focus. Exit 0 when all holds, 1 with the reasons, 77 when a
tool is missing.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
CAPTIONS = {
    "en": ["Drive:", "Memory:", "Free:", "Serial number:", "Manufacturer:", "Card identifier:"],
    "de": ["Laufwerk:", "Speicher:", "Frei:", "Seriennummer:", "Hersteller:", "Kartennummer:"],
}
LOCALES = {"en": "C", "de": "de_DE.UTF-8"}
TITLE = "Memvista v1.00"
PATIENCE = 60


def in_own_session():
    """Runs this script again inside a D-Bus session of its own, once. The services that
    the session starts on demand may outlive it for a moment: they get no descriptor of
    this process's output, which the inner run writes to a file instead."""
    if os.environ.get("MEMVISTA_A11Y_OUTPUT"):
        sys.stdout = sys.stderr = open(os.environ["MEMVISTA_A11Y_OUTPUT"], "w", buffering=1)
        return None
    if shutil.which("dbus-run-session") is None:
        print("dbus-run-session is missing (dbus, scripts/packages.txt)")
        return SKIP
    # A runtime folder of the run's own: the accessibility bus puts its socket there, so
    # that runs at the same time never meet, and it marks what the run started.
    runtime = tempfile.mkdtemp(prefix="memvista-a11y-")
    os.chmod(runtime, 0o700)
    output = os.path.join(runtime, "output")
    env = dict(os.environ, MEMVISTA_A11Y_OUTPUT=output, XDG_RUNTIME_DIR=runtime)
    try:
        result = subprocess.call(["dbus-run-session", "--", sys.executable] + sys.argv, env=env,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(output) as said:
            print(said.read(), end="")
    finally:
        end_processes_of(runtime)
        shutil.rmtree(runtime, ignore_errors=True)
    return result


def end_processes_of(runtime):
    """Ends the processes that the run's session started and left (the accessibility
    bus, the registry): those whose environment names the run's own runtime folder."""
    mark = ("XDG_RUNTIME_DIR=" + runtime).encode()
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open("/proc/%s/environ" % entry, "rb") as environment:
                if mark in environment.read().split(b"\0"):
                    os.kill(int(entry), signal.SIGKILL)
        except OSError:
            pass


def start_x_server(log):
    """Xvfb on the first free display number. It keeps running as it was when its last
    client goes (-noreset): a reset between the server's start and the program's first
    connection left the program without a display, where several servers started at once."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-noreset", "-nolisten", "tcp", "-screen", "0",
                               "1024x768x24"], pass_fds=[write_end], stderr=log)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 1)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    return server, ":" + number.decode().strip()


def find_window(atspi, memvista):
    deadline = time.monotonic() + PATIENCE
    while time.monotonic() < deadline and memvista.poll() is None:
        desktop = atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            application = desktop.get_child_at_index(i)
            if application is None:
                continue
            for j in range(application.get_child_count()):
                window = application.get_child_at_index(j)
                if window is not None and window.get_name() == TITLE:
                    return window
        time.sleep(0.2)
    return None


def relation_targets(atspi, accessible, kind):
    targets = []
    for relation in accessible.get_relation_set():
        if relation.get_relation_type() == kind:
            targets += [relation.get_target(k) for k in range(relation.get_n_targets())]
    return targets


def check_tree(atspi, window, language):
    problems = []
    children = [window.get_child_at_index(i) for i in range(window.get_child_count())]
    names = [child.get_name() for child in children]
    print("children:", list(zip([atspi.role_get_name(child.get_role()) for child in children], names)))
    captions = CAPTIONS[language]
    # Reading order, row by row: the icon; each caption followed by what it labels (the
    # card list, then the five value fields); the about line and the last line.
    if len(children) != 1 + 2 * len(captions) + 2:
        return problems + ["%d children, not the %d controls" % (len(children), 1 + 2 * len(captions) + 2)]
    if children[0].get_role() not in (atspi.Role.ICON, atspi.Role.IMAGE) or names[0] != TITLE:
        problems.append("the first child is not the icon named %r: %s" % (TITLE, names[0]))
    for row, label in enumerate(captions):
        caption, field = children[1 + 2 * row], children[2 + 2 * row]
        if caption.get_name() != label:
            problems.append("row %d starts with %r, not the caption %r" % (row + 1, caption.get_name(), label))
            continue
        if row == 0:
            # Qt names a drop-down list after its current entry; the caption labels it.
            if field.get_role() != atspi.Role.COMBO_BOX:
                problems.append("the card list does not follow %r" % label)
        else:
            if not field.get_name().startswith(label):
                problems.append("the field after %r is named %r, without its caption" % (label, field.get_name()))
            if not field.get_state_set().contains(atspi.StateType.FOCUSABLE):
                problems.append("the field of %r takes no keyboard focus" % label)
        labelled_by = [t.get_name() for t in relation_targets(atspi, field, atspi.RelationType.LABELLED_BY)]
        if labelled_by != [label]:
            problems.append("the field after %r is labelled by %s" % (label, labelled_by))
        label_for = [t.get_name() for t in relation_targets(atspi, caption, atspi.RelationType.LABEL_FOR)]
        if label_for != [field.get_name()]:
            problems.append("the caption %r labels %s, not %r" % (label, label_for, field.get_name()))
    if not names[-2].startswith("\u00a9"):
        problems.append("the about line is not the last row but one: %r" % names[-2])
    return problems


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in CAPTIONS:
        print(__doc__)
        return 2
    program, language = sys.argv[1], sys.argv[2]
    session = in_own_session()
    if session is not None:
        return session
    for tool in ("Xvfb", "/usr/libexec/at-spi-bus-launcher"):
        if shutil.which(tool) is None:
            print(tool, "is missing (at-spi2-core, xvfb: scripts/packages.txt)")
            return SKIP
    try:
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi as atspi
    except (ImportError, ValueError) as missing:
        print("the AT-SPI bindings are missing (python3-gi, gir1.2-atspi-2.0):", missing)
        return SKIP

    x_log = open(os.path.join(os.environ["XDG_RUNTIME_DIR"], "xvfb.log"), "w+")
    server, display = start_x_server(x_log)
    # The launcher starts the accessibility bus and the registry: a process group of
    # their own, ended as one.
    launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    runtime = tempfile.mkdtemp(dir=os.environ["XDG_RUNTIME_DIR"])
    os.chmod(runtime, 0o700)
    env = dict(os.environ, DISPLAY=display, XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="xcb",
               QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1", LC_ALL=LOCALES[language])
    env.pop("WAYLAND_DISPLAY", None)
    memvista = None
    try:
        time.sleep(0.5)  # the launcher registers its bus on the session
        memvista = subprocess.Popen([program], env=env, stdout=sys.stdout, stderr=sys.stdout)
        window = find_window(atspi, memvista)
        if window is None:
            if memvista.poll() is not None:
                print("memvista ended with %d before its window was in the AT-SPI tree" % memvista.returncode)
            print("no window titled %r in the AT-SPI tree on display %s" % (TITLE, display))
            if server.poll() is not None:
                print("Xvfb ended with %d" % server.returncode)
            x_log.seek(0)
            print("Xvfb said:", x_log.read())
            return 1
        problems = check_tree(atspi, window, language)
        for problem in problems:
            print("FAULT:", problem)
        return 1 if problems else 0
    finally:
        for process in (memvista, server):
            if process is not None:
                process.kill()
                process.wait()
        os.killpg(launcher.pid, signal.SIGKILL)
        launcher.wait()
        shutil.rmtree(runtime, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
