# The roll-out end to end on this machine: zentup's Debian package installed by the role for real,
# six stores whose hosts are this machine (the local connection), each with one or two virtual
# scanners on pseudo-terminals, and the playbooks run as an operator runs them.
#
# The stores, in inventory order, and the batches of serial [1, "25%", "100%"] over six hosts:
#   1 Harbor Street (the canary), 2 Millbrook, 3 Quarry Road, Lindenfeld, Eastgate and Saltmarsh.
# Quarry Road's scanner refuses every update (record 120 answered NAK every time: zentup ends with
# 122 at the NAK limit); Lindenfeld's is held by another program (flock(1) on its port) until the
# roll-out was refused there once (136); the others are ordinary. With max_fail_percentage 25, one
# failing host of the last batch of four is not more than 25 %: the roll-out goes on, and only
# Quarry Road's host fails.
#
# Run by scripts/test-fleet, which installs nothing itself but removes the package and everything
# else the run left at its end: FLEET_WORK is its work folder, FLEET_DEB the package, and the
# process ids of the virtual scanners and the holder go to FLEET_WORK/pids.

import csv
import fcntl
import hashlib
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time

import pytest

WORK = os.environ.get("FLEET_WORK", "")
DEB = os.environ.get("FLEET_DEB", "")
KEEP = os.environ.get("FLEET_KEEP", "")  # a folder to copy the reports and the outputs to
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
# The packaged virtual scanner plays the scanners; the controller's payload and the handheld's
# description are those of the source tree.
VIRTUAL_SCANNER = "/usr/lib/zentup/bin/virtual-scanner"
DESCRIPTION = os.path.join(SOURCE, "tools", "virtual-scanner", "scanners", "handheld-7300q-lt.json")
PAYLOAD = os.path.join(SOURCE, "tools", "virtual-scanner", "payloads", "handheld-7300q-lt.S37")
LOGS = "/var/log/zentup"
VENDOR_ID = "5E7A"

pytestmark = pytest.mark.skipif(not WORK or not DEB, reason="run by scripts/test-fleet")

# group, store, host, the kind of each scanner (its serial number follows from its place)
STORES = [
    ("store_harbor", "Harbor Street", "harbor-till1", ["ordinary", "ordinary"]),
    ("store_millbrook", "Millbrook", "millbrook-till1", ["ordinary"]),
    ("store_quarry", "Quarry Road", "quarry-till1", ["refusing"]),
    ("store_lindenfeld", "Lindenfeld", "lindenfeld-till1", ["busy"]),
    ("store_eastgate", "Eastgate", "eastgate-till1", ["ordinary"]),
    ("store_saltmarsh", "Saltmarsh", "saltmarsh-till1", ["ordinary", "ordinary"]),
]
BATCHES = [["harbor-till1"], ["millbrook-till1"], ["quarry-till1", "lindenfeld-till1", "eastgate-till1",
                                                   "saltmarsh-till1"]]
HOSTS = [host for _, _, host, _ in STORES]


def serial_number(host, index):
    return "SN%s%02d" % (hashlib.sha1(host.encode()).hexdigest()[:6].upper(), index + 1)


class Scanner:
    """One virtual scanner on a pseudo-terminal, a handheld at 4712."""

    def __init__(self, host, index, kind):
        self.host, self.index, self.kind = host, index, kind
        self.serial = serial_number(host, index)
        self.process = None
        self.port = None

    def start(self, refusing):
        with open(DESCRIPTION) as handle:
            description = json.load(handle)
        description["scanner"]["serialNumber"] = self.serial
        if refusing:
            description["scanner"]["update"] = {"recordAnswers": [{"record": 120, "answer": "NAK", "times": 0}]}
        name = "%s-%d" % (self.host, self.index)
        path = os.path.join(WORK, "scanners", name + ".json")
        with open(path, "w") as handle:
            json.dump(description, handle)
        output = os.path.join(WORK, "scanners", name + ".txt")
        with open(output, "w") as handle:
            self.process = start([VIRTUAL_SCANNER, "--description", path, "--link", "RS-232"], handle)
        self.port = printed(output, "device: ", self.process)

    def stop(self):
        stop(self.process)


def start(command, output):
    """Starts a process as the leader of a process group of its own, noted for the suite's
    cleanup."""
    process = subprocess.Popen(command, stdout=output, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                               start_new_session=True)
    with open(os.path.join(WORK, "pids"), "a") as pids:
        pids.write("%d\n" % process.pid)
    return process


def stop(process):
    """Ends a process started by start() with its group."""
    if process is not None and process.poll() is None:
        os.killpg(process.pid, signal.SIGTERM)
        process.wait()


def printed(path, prefix, process):
    """What a started program printed after `prefix`, once it has."""
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        with open(path) as handle:
            for line in handle:
                if line.startswith(prefix):
                    return line[len(prefix):].strip()
        assert process.poll() is None, open(path).read()
        time.sleep(0.05)
    raise AssertionError("%s printed no %r" % (path, prefix))


def port_is_held(port):
    descriptor = os.open(port, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        fcntl.flock(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
        fcntl.flock(descriptor, fcntl.LOCK_UN)
        return False
    except BlockingIOError:
        return True
    finally:
        os.close(descriptor)


class Fleet:
    def __init__(self):
        self.scanners = {host: [Scanner(host, index, kind) for index, kind in enumerate(kinds)]
                         for _, _, host, kinds in STORES}
        self.steps = {}
        with open(PAYLOAD, "rb") as handle:
            self.payload_sha256 = hashlib.sha256(handle.read()).hexdigest()

    def all_scanners(self):
        return [scanner for host in HOSTS for scanner in self.scanners[host]]

    def scanner(self, kind):
        return next(scanner for scanner in self.all_scanners() if scanner.kind == kind)

    def inventory(self, order=None):
        """The stores in inventory order (`order`: the hosts' order, by default that of STORES)."""
        stores = {host: (group, store) for group, store, host, _ in STORES}
        children = {}
        for host in order or HOSTS:
            group, store = stores[host]
            children[group] = {
                "vars": {"zentup_store": store},
                "hosts": {host: {"zentup_scanners": [
                    {"profile": "RS232Scanner", "port": scanner.port, "target_revision": "4713"}
                    for scanner in self.scanners[host]]}},
            }
        inventory = {"stores": {
            "vars": {
                "ansible_connection": "local",
                "ansible_python_interpreter": "/usr/bin/python3",
                "zentup_payload": PAYLOAD,
                "zentup_payload_sha256": self.payload_sha256,
                "zentup_target_revision": "4713",
                "zentup_model": "HQ73",
                "zentup_restart_wait": 0,
                "zentup_busy_retries": 10,
                "zentup_busy_delay": 2,
            },
            "children": children,
        }}
        path = os.path.join(WORK, "inventory.yml")
        with open(path, "w") as handle:
            json.dump(inventory, handle, indent=1)
        return path

    def run(self, step, command, order=None):
        """Runs an ansible command against the inventory; notes its output, status, recap and
        the history lines written meanwhile."""
        since = history_size()
        started = time.monotonic()
        process = subprocess.run(command[:1] + ["-i", self.inventory(order)] + command[1:],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        with open(os.path.join(WORK, "output-%s.txt" % step), "w") as handle:
            handle.write(process.stdout)
        print("==== %s: status %d, %.0f s" % (step, process.returncode, time.monotonic() - started))
        failures = [line for line in process.stdout.splitlines() if line.startswith(("fatal:", "failed:"))]
        print("\n".join(line[:300] for line in failures[:20]))
        print(process.stdout[process.stdout.rfind("PLAY RECAP"):] if process.returncode in (0, 2)
              else process.stdout[-6000:])
        self.steps[step] = Step(process.returncode, process.stdout, history_since(since),
                                time.monotonic() - started, {scanner: scanner.port for scanner in self.all_scanners()})
        return self.steps[step]

    def playbook(self, step, name, *arguments, order=None):
        report = os.path.join(WORK, "reports", step)
        return self.run(step, ["ansible-playbook", "orbelan.zentup." + name, "-e", "zentup_report_folder=" + report]
                        + list(arguments), order)


class Step:
    """A finished command: its status, output, PLAY RECAP, the history lines written meanwhile and
    the scanners' ports at its time (a repaired scanner has a new one)."""

    def __init__(self, status, output, history, seconds, ports):
        self.status, self.output, self.history, self.seconds = status, output, history, seconds
        self.ports = ports
        self.host_of = {port: scanner.host for scanner, port in ports.items()}
        self.recap = {}
        for match in re.finditer(r"^(\S+)\s+: ok=(\d+)\s+changed=(\d+)\s+unreachable=(\d+)\s+failed=(\d+)",
                                 output, re.MULTILINE):
            self.recap[match.group(1)] = dict(zip(("ok", "changed", "unreachable", "failed"),
                                                  map(int, match.groups()[1:])))


def history_size():
    try:
        return os.path.getsize(os.path.join(LOGS, "history.jsonl"))
    except OSError:
        return 0


def history_since(offset):
    try:
        with open(os.path.join(LOGS, "history.jsonl"), "rb") as history:
            history.seek(offset)
            return [json.loads(line) for line in history.read().splitlines() if line.strip()]
    except FileNotFoundError:
        return []


def report_rows(step):
    with open(os.path.join(WORK, "reports", step, "fleet-report.csv"), newline="") as handle:
        return {(row["host"], row["port"]): row for row in csv.DictReader(handle)}


def report_page(step):
    with open(os.path.join(WORK, "reports", step, "fleet-report.html")) as handle:
        return handle.read()


@pytest.fixture(scope="module")
def fleet():
    """The whole story, once: install twice, the check-mode run, a roll-out whose canary fails,
    the roll-out, the repaired scanner's run, a second run and a query."""
    for folder in ("scanners", "reports"):
        os.makedirs(os.path.join(WORK, folder), exist_ok=True)
    fleet = Fleet()
    holder = None
    try:
        # Every host is this machine: the role runs on one of them, twice.
        install = ["--limit", "harbor-till1", "-e", "zentup_install_deb=" + DEB,
                   "-e", "zentup_install_vendor_id=" + VENDOR_ID]
        fleet.playbook("install", "install", *install)
        fleet.playbook("install-again", "install", *install)
        for scanner in fleet.all_scanners():
            scanner.start(refusing=scanner.kind == "refusing")

        fleet.playbook("check", "rollout", "--check")
        fleet.payloads_after_check = os.path.exists("/var/cache/zentup/payloads")
        # An inventory of collection 1.0 that still sets the revision rule.
        fleet.playbook("minimum-revision", "rollout", "-e", "zentup_minimum_revision=4712")
        # The failing store as the canary.
        fleet.playbook("canary-fails", "rollout", order=["quarry-till1"] + [h for h in HOSTS if h != "quarry-till1"])

        busy = fleet.scanner("busy")
        with open(os.path.join(WORK, "holder.txt"), "w") as log:
            holder = start(["flock", "--exclusive", "--nonblock", busy.port, sys.executable,
                            os.path.join(HERE, "wait_for_record.py"), LOGS, busy.port, "136", str(history_size())],
                           log)
        deadline = time.monotonic() + 30
        while not port_is_held(busy.port):
            assert holder.poll() is None and time.monotonic() < deadline, "the holder did not take the port"
            time.sleep(0.05)
        fleet.playbook("rollout", "rollout")
        fleet.holder_status = holder.wait(timeout=60)

        refusing = fleet.scanner("refusing")
        refusing.stop()
        refusing.start(refusing=False)  # the store's scanner repaired
        fleet.playbook("repaired", "rollout", "--limit", "store_quarry")
        fleet.playbook("second", "rollout")
        first = fleet.scanners["harbor-till1"][0]
        fleet.run("info", ["ansible", "harbor-till1", "-m", "orbelan.zentup.zentup_info",
                           "-a", "profile=RS232Scanner port=%s" % first.port])
        yield fleet
    finally:
        if KEEP:
            shutil.copytree(os.path.join(WORK, "reports"), os.path.join(KEEP, "reports"), dirs_exist_ok=True)
            for name in os.listdir(WORK):
                if name.startswith("output-"):
                    shutil.copy(os.path.join(WORK, name), KEEP)
        stop(holder)
        for scanner in fleet.all_scanners():
            scanner.stop()


def test_the_role_installs_the_package_and_a_second_run_changes_nothing(fleet):
    first, again = fleet.steps["install"], fleet.steps["install-again"]
    assert first.status == 0 and again.status == 0
    assert first.recap["harbor-till1"]["changed"] > 0
    assert again.recap["harbor-till1"]["changed"] == 0, "installed already: nothing changes"
    status = subprocess.run(["dpkg-query", "-W", "-f=${db:Status-Status} ${Version}", "zentup"],
                            stdout=subprocess.PIPE, text=True).stdout
    assert status.startswith("installed ") and os.path.basename(DEB).startswith("zentup_" + status.split()[1])


def test_the_role_sets_the_vendor_id_and_keeps_the_other_settings(fleet):
    with open("/etc/zentup/properties.json") as handle:
        live = json.load(handle)
    with open("/etc/zentup/properties.upd") as handle:
        shipped = json.load(handle)
    assert live.pop("ScannerVendorId") == VENDOR_ID
    shipped.pop("ScannerVendorId", None)
    assert live == shipped
    with open("/etc/udev/rules.d/60-zentup-local.rules") as handle:
        assert 'SUBSYSTEM=="hidraw", ATTRS{idVendor}=="5e7a", GROUP="plugdev", MODE="0660"' in handle.read()


def test_check_mode_changes_nothing(fleet):
    step = fleet.steps["check"]
    assert step.status == 0
    assert all(record["payload"] == "" or record["dryRun"] for record in step.history), "queries and dry runs only"
    assert sum(1 for record in step.history if record["payload"]) == len(fleet.all_scanners())
    assert {record["payloadSha256"] for record in step.history if record["payload"]} == {fleet.payload_sha256}
    assert fleet.payloads_after_check, "the dry run reads the payload on the host"
    rows = report_rows("check")
    assert {(row["result"], row["revision_before"], row["revision_after"]) for row in rows.values()} == {
        ("would_update", "4712", "4712")}
    assert len(rows) == len(fleet.all_scanners())
    assert "Check mode: nothing was sent to the scanners." in report_page("check")


def test_the_revision_rule_of_collection_1_fails_the_rollout_at_its_start(fleet):
    step = fleet.steps["minimum-revision"]
    assert step.status == 2
    assert "zentup_minimum_revision is gone" in step.output and "zentup_allow_downgrade" in step.output
    assert step.history == [], "no scanner was asked"


def test_a_failing_canary_stops_the_rollout(fleet):
    step = fleet.steps["canary-fails"]
    refusing = fleet.scanner("refusing")
    assert step.status == 2
    assert list(step.recap) == ["quarry-till1"] and step.recap["quarry-till1"]["failed"] == 1
    port = step.ports[refusing]
    assert {record["device"] for record in step.history} == {port}, "no other store was reached"
    rows = report_rows("canary-fails")
    assert (rows[("quarry-till1", port)]["result"], rows[("quarry-till1", port)]["code"]) == ("incomplete", "122")
    assert sorted(row["result"] for row in rows.values()) == ["incomplete"] + ["not_reached"] * 7


def test_the_canary_batch_runs_first(fleet):
    step = fleet.steps["rollout"]
    batch_of = {host: number for number, hosts in enumerate(BATCHES) for host in hosts}
    batches = [batch_of[step.host_of[record["device"]]] for record in step.history]
    assert batches == sorted(batches), "every run of a batch ends before the next batch starts"
    assert batches[0] == 0 and set(batches) == {0, 1, 2}
    assert step.output.count("PLAY [Roll scanner firmware out to the stores]") == 3


def test_the_failing_store_fails_and_the_rollout_goes_on(fleet):
    step = fleet.steps["rollout"]
    assert step.status == 2
    assert sorted(step.recap) == sorted(HOSTS)
    assert {host for host, counts in step.recap.items() if counts["failed"]} == {"quarry-till1"}
    assert all(step.recap[host]["changed"] > 0 for host in HOSTS if host != "quarry-till1")


def test_the_busy_scanner_is_tried_again(fleet):
    busy = fleet.scanner("busy")
    step = fleet.steps["rollout"]
    codes = [record["code"] for record in step.history if record["device"] == step.ports[busy]]
    assert codes[0] == 136 and codes[-1] == 3 and 136 not in codes[1:], codes
    assert fleet.holder_status == 0, "the holder let go after the refusal"


def test_the_fleet_report_lists_every_scanner(fleet):
    rows = report_rows("rollout")
    assert len(rows) == len(fleet.all_scanners())
    stores = {host: store for _, store, host, _ in STORES}
    for scanner in fleet.all_scanners():
        row = rows[(scanner.host, fleet.steps["rollout"].ports[scanner])]
        assert (row["store"], row["profile"], row["model"], row["serial"], row["revision_before"]) == (
            stores[scanner.host], "RS232Scanner", "HQ7312345678", scanner.serial, "4712")
        if scanner.kind == "refusing":
            assert (row["result"], row["revision_after"], row["code"]) == ("incomplete", "", "122")
        else:
            assert (row["result"], row["revision_after"], row["code"]) == ("updated", "4713", "3")
        assert row["busy_refusals"] == ("1" if scanner.kind == "busy" else "0")
    page = report_page("rollout")
    counts = dict(re.findall(r'id="count-([a-z-]+)"><b>(\d+)</b>', page))
    assert counts == {"scanners": "8", "updated": "7", "current": "0", "failed": "1", "not-reached": "0"}
    assert page.count('<tr class="failed">') == 1
    assert re.search(r'<tr class="failed">\s*<td>Quarry Road</td><td>quarry-till1</td>', page)


def test_the_repaired_scanner_is_updated(fleet):
    step = fleet.steps["repaired"]
    assert step.status == 0 and list(step.recap) == ["quarry-till1"]
    refusing = fleet.scanner("refusing")
    assert [record["code"] for record in step.history if record["payload"]] == [3]
    port = step.ports[refusing]
    rows = report_rows("repaired")
    assert list(rows) == [("quarry-till1", port)] and rows[("quarry-till1", port)]["result"] == "updated"


def test_a_second_run_is_all_ok(fleet):
    step = fleet.steps["second"]
    assert step.status == 0
    assert step.recap == {host: {"ok": step.recap[host]["ok"], "changed": 0, "unreachable": 0, "failed": 0}
                          for host in HOSTS}
    assert [record["payload"] for record in step.history] == [""] * len(fleet.all_scanners()), "queries only"
    rows = report_rows("second")
    assert {(row["result"], row["revision_before"], row["revision_after"]) for row in rows.values()} == {
        ("current", "4713", "4713")}


def test_zentup_info_answers_from_the_report(fleet):
    step = fleet.steps["info"]
    assert step.status == 0
    result = json.loads(step.output[step.output.index("=>") + 2:])
    first = fleet.scanners["harbor-till1"][0]
    assert result["changed"] is False
    assert (result["firmware_revision"], result["serial"], result["information"]["SerialNumber"]) == (
        "4713", first.serial, first.serial)
    assert result["health"]["Temperature"] == "34"
