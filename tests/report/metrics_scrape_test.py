#!/usr/bin/env python3
"""memvista-report --prometheus as a fleet runs it: the metrics written with --output into
a textfile folder, checked by promtool where it is installed, and scraped over HTTP from
Debian's node exporter started on a free loopback port with its textfile collector on that
folder.

    metrics_scrape_test.py REPORT_PROGRAM FIXTURE_ROOT

Exits 0 when all holds, 77 (skipped) when the node exporter is not installed, 1 else.
"""
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

EXPORTER = "prometheus-node-exporter"
SKIP = 77


def fail(why):
    print(f"FAILED: {why}")
    sys.exit(1)


SAMPLE = re.compile(r'^([a-zA-Z_:][a-zA-Z0-9_:]*)(?:\{(.*)\})? (\S+)$')
LABEL = re.compile(r'([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\]|\\.)*)",?')


def parse(page):
    """The samples of an exposition text: (name, labels, value) each."""
    samples = []
    for line in page.splitlines():
        if line.startswith("#") or not line:
            continue
        match = SAMPLE.match(line)
        if not match:
            fail(f"a line the format does not have: {line!r}")
        labels = {key: re.sub(r'\\(.)', lambda m: "\n" if m.group(1) == "n" else m.group(1), value)
                  for key, value in LABEL.findall(match.group(2) or "")}
        samples.append((match.group(1), labels, float(match.group(3))))
    return samples


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def scrape(exporter, port, deadline):
    """The exporter's page once it answers; the exporter ending first fails the test."""
    while time.monotonic() < deadline:
        if exporter.poll() is not None:
            return None
        try:
            with urllib.request.urlopen(f"http://127.0.0.1:{port}/metrics", timeout=2) as answer:
                return answer.read().decode("utf-8")
        except OSError:
            time.sleep(0.1)
    fail("the node exporter did not answer within 20 s")


def start_exporter(folder, log):
    """The exporter on a free port; a port taken between the probe and the start is tried
    again with another."""
    for _ in range(5):
        port = free_port()
        exporter = subprocess.Popen(
            [EXPORTER, f"--web.listen-address=127.0.0.1:{port}", "--collector.disable-defaults",
             "--collector.textfile", f"--collector.textfile.directory={folder}"],
            stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        page = scrape(exporter, port, time.monotonic() + 20)
        if page is not None:
            return exporter, port, page
        exporter.wait()
    fail("the node exporter could not be started")


def main():
    program, root = sys.argv[1], sys.argv[2]
    if shutil.which(EXPORTER) is None:
        print(f"SKIPPED: {EXPORTER} is not installed")
        return SKIP
    with tempfile.TemporaryDirectory() as work:
        folder = os.path.join(work, "textfile")
        os.mkdir(folder)
        metrics = os.path.join(folder, "memvista.prom")
        run = subprocess.run([program, "--prometheus", "--output", metrics, "--sysroot", root],
                             stdin=subprocess.DEVNULL, capture_output=True, timeout=60, env={**os.environ, "LC_ALL": "C"})
        if run.returncode != 0 or run.stdout:
            fail(f"memvista-report exited {run.returncode}: {run.stderr.decode(errors='replace')}")
        if os.listdir(folder) != ["memvista.prom"]:
            fail(f"the folder holds {os.listdir(folder)}")

        promtool = shutil.which("promtool")
        if promtool is not None:
            with open(metrics, "rb") as text:
                check = subprocess.run([promtool, "check", "metrics"], stdin=text, capture_output=True, timeout=60)
            if check.returncode != 0:
                fail(f"promtool check metrics: {check.stdout.decode()}{check.stderr.decode()}")
        else:
            print("promtool is not installed: the exporter's parse alone checks the format")

        with open(os.path.join(work, "exporter.log"), "w") as log:
            exporter, port, page = start_exporter(folder, log)
            try:
                if not re.search(r'^node_textfile_scrape_error 0$', page, re.MULTILINE):
                    fail("the textfile collector reports an error:\n" + page)
                samples = parse(page)
                wanted = [
                    ("memvista_card_info", {"name": "SANDISK16", "capacity_class": "SDHC", "product": "SL16G"}, 1),
                    ("memvista_card_info", {"name": "EVO 64", "mount_point": "/media/pi/EVO 64"}, 1),
                    ("memvista_card_info", {"name": "READER", "card_reader": "true", "usb_vendor_id": "0bda"}, 1),
                    ("memvista_card_life_time_used_ratio", {"name": "emmc", "memory_type": "A"}, 0),
                    ("memvista_card_life_time_used_ratio", {"name": "emmc", "memory_type": "B"}, 0.1),
                    ("memvista_card_pre_eol_state", {"name": "emmc"}, 1),
                    ("memvista_card_read_only", {"name": "OLD2G"}, 1),
                    ("memvista_card_capacity_bytes", {"name": "STICK"}, None),
                    ("memvista_card_free_bytes", {"name": "STICK"}, None),
                ]
                for metric, labels, value in wanted:
                    found = [seen for name, seen_labels, seen in samples
                             if name == metric and labels.items() <= seen_labels.items()]
                    if len(found) != 1 or (value is not None and abs(found[0] - value) > 1e-9):
                        fail(f"the scrape has {found} for {metric} {labels}, not {value}:\n" +
                             "\n".join(line for line in page.splitlines() if "memvista" in line))
                cards = sum(1 for name, _, _ in samples if name == "memvista_card_info")
                if cards != 8:
                    fail(f"{cards} cards scraped, the tree has 8")
            finally:
                exporter.terminate()
                try:
                    exporter.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    exporter.kill()
                    exporter.wait()
    print("the node exporter serves every card's metrics")
    return 0


if __name__ == "__main__":
    sys.exit(main())
