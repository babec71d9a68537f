# zentup_metrics as Ansible runs it, read by a real node_exporter (Debian's
# prometheus-node-exporter) with only its textfile collector, on a loopback port the kernel picks:
# the scanners' series arrive with their values and without a scrape error, and a run that
# changes them while another thread scrapes without pause never shows a scrape error or half a
# file.
#
# Run by scripts/test-fleet (step "metrics"): FLEET_NODE_EXPORTER is the exporter's program,
# FLEET_WORK the suite's work folder (the exporter's process id goes to FLEET_WORK/pids for the
# suite's cleanup), ANSIBLE_COLLECTIONS_PATH finds the collection.

import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import threading
import urllib.request

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "unit"))

import exposition  # noqa: E402

NODE_EXPORTER = os.environ.get("FLEET_NODE_EXPORTER", "")
WORK = os.environ.get("FLEET_WORK", "")

pytestmark = pytest.mark.skipif(not NODE_EXPORTER, reason="run by scripts/test-fleet (step metrics)")

LISTENING = re.compile(r'msg="Listening on" address=127\.0\.0\.1:([0-9]+)')


class NodeExporter(object):
    """node_exporter with its textfile collector alone on 127.0.0.1 at a port the kernel picks
    (it logs the address it bound); its log is read by a thread of its own until it ends."""

    def __init__(self, textfile_dir):
        self.lines = []
        self.port = None
        self._said = threading.Condition()
        self.process = subprocess.Popen(
            [NODE_EXPORTER, "--web.listen-address=127.0.0.1:0", "--collector.disable-defaults",
             "--collector.textfile", "--collector.textfile.directory=" + textfile_dir],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
            start_new_session=True)
        if WORK:
            with open(os.path.join(WORK, "pids"), "a") as pids:
                pids.write("%d\n" % self.process.pid)
        self._reader = threading.Thread(target=self._read_log)
        self._reader.start()

    def _read_log(self):
        for line in self.process.stderr:
            with self._said:
                self.lines.append(line)
                match = LISTENING.search(line)
                if match and self.port is None:
                    self.port = int(match.group(1))
                self._said.notify_all()
        with self._said:
            self.lines.append(None)  # the log ended
            self._said.notify_all()

    def wait_listening(self):
        with self._said:
            self._said.wait_for(lambda: self.port is not None or None in self.lines, timeout=60)
            assert self.port is not None, "node_exporter did not listen:\n" + "".join(filter(None, self.lines))

    def scrape(self):
        with urllib.request.urlopen("http://127.0.0.1:%d/metrics" % self.port, timeout=30) as response:
            return response.read().decode("utf-8")

    def stop(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
        self.process.wait()
        self._reader.join()
        self.process.stderr.close()

    def log(self):
        return "".join(filter(None, self.lines))


@pytest.fixture
def exporter():
    folder = tempfile.mkdtemp(prefix="metrics-", dir=WORK or None)
    textfile_dir = os.path.join(folder, "textfile")
    os.mkdir(textfile_dir)
    server = NodeExporter(textfile_dir)
    try:
        server.wait_listening()
        server.textfile_dir = textfile_dir
        yield server
    finally:
        server.stop()


def run_module(textfile_dir, scanners):
    """One run of the module with Ansible's ad-hoc command, and its result."""
    arguments = {"scanners": scanners, "textfile_dir": textfile_dir}
    environment = dict(os.environ, ANSIBLE_LOAD_CALLBACK_PLUGINS="1", ANSIBLE_STDOUT_CALLBACK="json")
    command = ["ansible", "localhost", "-i", "localhost,", "-c", "local", "-e",
               "ansible_python_interpreter=/usr/bin/python3", "-m", "orbelan.zentup.zentup_metrics",
               "-a", json.dumps(arguments)]
    process = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=environment)
    assert process.returncode == 0, process.stdout + process.stderr
    return json.loads(process.stdout)["plays"][0]["tasks"][0]["hosts"]["localhost"]


def scanner(port, serial, temperature="34", laser="OK", good_reads="48211", **more):
    entry = {
        "port": port, "profile": "UsbComScanner", "kind": "USB/COM", "discovered": True,
        "usb": {"vendor_id": "5E7A", "product_id": "7A73", "serial_number": serial},
        "query_ok": True, "query_code": 0, "query_message": None, "queried_at": 1797000000,
        "model": "HQ7312345678", "serial_number": serial, "revision": "4712", "application_rom_file_id": "HQ73APP-0412",
        "health": {"Temperature": temperature, "PowerOnHours": "1520", "LaserStatus": laser, "WatchdogResets": "0"},
        "statistics": {"PowerCycles": "412", "GoodReads": good_reads, "KeyPresses": "310", "UptimeMinutes": "91200"},
    }
    entry.update(more)
    return entry


SCANNERS = [
    scanner("/dev/ttyACM0", "21347B0419"),
    scanner("/dev/ttyACM1", "21347B0420", temperature="n/a", laser="Degraded"),
    scanner("/dev/ttyS0", None, profile="RS232Scanner", kind="RS-232", discovered=False, usb=None, query_ok=False,
            query_code=104, query_message="Failed to open endpoint.", queried_at=1797000042, model=None,
            revision=None, application_rom_file_id=None, health={}, statistics={}),
    scanner("/dev/serial/by-id/usb-Kestrel_Cables_\"K2\"_\\x20-if00\nport", "FB90\"1\\"),
]

# A series of a scanner (port, serial number) -> its value in the scrape; None: not there.
EXPECTED = [
    ("zentup_scanner_temperature_celsius", "/dev/ttyACM0", "21347B0419", {}, 34),
    ("zentup_scanner_temperature_celsius", "/dev/ttyACM1", "21347B0420", {}, None),
    ("zentup_scanner_laser_status", "/dev/ttyACM1", "21347B0420", {"status": "Degraded"}, 1),
    ("zentup_scanner_laser_status", "/dev/ttyACM1", "21347B0420", {"status": "OK"}, 0),
    ("zentup_scanner_power_on_seconds_total", "/dev/ttyACM0", "21347B0419", {}, 5472000),
    ("zentup_scanner_good_reads_total", "/dev/ttyACM1", "21347B0420", {}, 48211),
    ("zentup_scanner_last_query_success", "/dev/ttyS0", "", {}, 0),
    ("zentup_scanner_last_query_timestamp_seconds", "/dev/ttyS0", "", {}, 1797000042),
    ("zentup_scanner_power_cycles_total", "/dev/ttyS0", "", {}, None),
    ("zentup_scanner_last_query_success", SCANNERS[3]["port"], "FB90\"1\\", {}, 1),
    ("zentup_scanner_info", "/dev/ttyACM0", "21347B0419",
     {"model": "HQ7312345678", "revision": "4712", "application_rom_file_id": "HQ73APP-0412"}, 1),
    ("zentup_scanner_info", "/dev/ttyS0", "", {}, 1),
]


def without_empty_labels(values):
    """Series as Prometheus sees them: a label with an empty value is no label."""
    return dict(((name, tuple((label, value) for label, value in labels if value)), sample)
                for (name, labels), sample in values.items())


def zentup_series(text):
    return dict((key, value) for key, value in without_empty_labels(exposition.sample_values(text)).items()
                if key[0].startswith("zentup_"))


def series_key(name, port, serial, profile, labels):
    labels = dict(labels, port=port, serial_number=serial, profile=profile)
    return name, tuple(sorted((label, value) for label, value in labels.items() if value))


def test_node_exporter_serves_the_scanners_series(exporter):
    result = run_module(exporter.textfile_dir, SCANNERS)
    assert (result["changed"], result["scanners"]) == (True, len(SCANNERS)), result
    path = os.path.join(exporter.textfile_dir, "zentup.prom")
    assert result["path"] == path
    scrape = exporter.scrape()
    values = exposition.sample_values(scrape)
    assert values[("node_textfile_scrape_error", ())] == 0, exporter.log()
    assert ("node_textfile_mtime_seconds", (("file", path),)) in values
    served = zentup_series(scrape)
    with open(path) as handle:
        assert served == zentup_series(handle.read()), "every series of the file, as it was written"
    profiles = dict((entry["port"], entry["profile"]) for entry in SCANNERS)
    for name, port, serial, labels, value in EXPECTED:
        assert served.get(series_key(name, port, serial, profile=profiles[port], labels=labels)) == value, (
            name, port, labels)
    families = exposition.parse(scrape)
    assert families["zentup_scanner_good_reads_total"].type == "counter"
    assert families["zentup_scanner_temperature_celsius"].type == "gauge"

    again = run_module(exporter.textfile_dir, SCANNERS)
    assert (again["changed"], again["scanners"]) == (False, len(SCANNERS))


def test_a_changed_file_under_constant_scrapes(exporter):
    """The file is replaced whole: every scrape while the module runs again and again sees either
    the old series or the new ones, and never a scrape error."""
    old = SCANNERS[:2]
    new = [scanner("/dev/ttyACM0", "21347B0419", temperature="41", good_reads="50007"),
           scanner("/dev/ttyACM1", "21347B0420", laser="Failed")]
    assert run_module(exporter.textfile_dir, old)["changed"]
    old_series = zentup_series(exporter.scrape())
    scrapes, failures = [], []
    scraping = threading.Event()
    stop = threading.Event()

    def scrape_without_pause():
        try:
            while not stop.is_set():
                text = exporter.scrape()
                values = exposition.sample_values(text)
                scrapes.append((values[("node_textfile_scrape_error", ())], zentup_series(text)))
                scraping.set()
        except BaseException as error:  # reported by the test's thread
            failures.append(error)
            scraping.set()

    scraper = threading.Thread(target=scrape_without_pause)
    scraper.start()
    try:
        scraping.wait()
        # Back and forth, ending with the new values.
        changes = [run_module(exporter.textfile_dir, scanners)["changed"] for scanners in (new, old, new)]
    finally:
        stop.set()
        scraper.join()
    assert failures == []
    assert changes == [True, True, True]
    final = zentup_series(exporter.scrape())
    assert final != old_series
    assert final[series_key("zentup_scanner_temperature_celsius", "/dev/ttyACM0", "21347B0419", "UsbComScanner",
                            {})] == 41
    assert final[series_key("zentup_scanner_laser_status", "/dev/ttyACM1", "21347B0420", "UsbComScanner",
                            {"status": "Failed"})] == 1
    assert scrapes, "the scrapes ran while the module wrote"
    assert [error for error, _ in scrapes if error != 0] == [], exporter.log()
    assert all(series in (old_series, final) for _, series in scrapes), "no scrape saw a part of a file"
