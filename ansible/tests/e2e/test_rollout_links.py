# The roll-out over a real SSH link (an sshd of the tests' own on a loopback port, reaching this
# machine as root): a link that drops at about 40 % of a scanner's transfer, once on the
# controller's side (its ssh clients killed, the multiplexing master among them) and once on the
# server's side (the sshd process serving the login killed), and a canary that becomes unreachable
# between the plan and its update. The update runs as an asynchronous job on the host: a dropped
# link neither cancels it nor loses its result, and the report is written whatever happens.

import glob
import json
import os
import signal
import subprocess
import sys
import time

import pytest

import fleet_support as fs
from sshd import Sshd, client_processes

pytestmark = pytest.mark.skipif(not fs.WORK or not fs.DEB or not os.path.exists("/usr/sbin/sshd"),
                                reason="run by scripts/test-fleet, with openssh-server")

sys.path.insert(0, os.path.join(fs.SOURCE, "ansible", "plugins", "module_utils"))
import zentup_runs  # noqa: E402  (the module's own naming of a scanner's folder)

# Every answer 40 ms late: the payload's 402 records take about 20 s, long enough to drop the link
# in the middle.
ANSWER_DELAY_MS = 40
RECORDS = 402


@pytest.fixture(scope="module")
def server(installation):
    with Sshd(os.path.join(fs.WORK, "sshd")) as sshd:
        yield sshd


def inventory(name, hosts):
    """hosts: [(host, variables, scanners)] in inventory order."""
    children = {}
    for host, variables, scanners in hosts:
        entry = dict(variables, zentup_payload_folder="/var/cache/zentup/payloads/" + host)
        if scanners:
            entry["zentup_scanners"] = [{"profile": "RS232Scanner", "port": scanner.port} for scanner in scanners]
        children["store_" + host.split("-")[0]] = {"hosts": {host: entry}}
    path = os.path.join(fs.WORK, name + "-inventory.yml")
    with open(path, "w") as handle:
        json.dump({"stores": {"vars": {"ansible_python_interpreter": "/usr/bin/python3",
                                       "zentup_payload": fs.PAYLOAD, "zentup_target_revision": "4713",
                                       "zentup_restart_wait": 0, "zentup_poll_interval": 1},
                              "children": children}}, handle, indent=1)
    return path


class Rollout:
    """A roll-out started in the background, its output in a file that can be watched."""

    def __init__(self, name, inventory_path, *arguments):
        self.name = name
        self.report = os.path.join(fs.WORK, "reports", name)
        self.output = os.path.join(fs.WORK, "output-%s.txt" % name)
        self.since = fs.history_size()
        command = fs.playbook_command("rollout", self.report, *arguments)
        command[1:1] = ["-i", inventory_path]
        with open(self.output, "w") as handle:
            self.process = fs.start(command, handle, cwd=fs.WORK,
                                    env=dict(os.environ, ANSIBLE_CALLBACKS_ENABLED=fs.CALLBACK))

    def printed(self, text, seconds=120):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            with open(self.output) as handle:
                if text in handle.read():
                    return
            assert self.process.poll() is None, open(self.output).read()[-4000:]
            time.sleep(0.02)
        raise AssertionError("the roll-out printed no %r" % text)

    def finish(self, scanners):
        status = self.process.wait(timeout=600)
        with open(self.output) as handle:
            output = handle.read()
        print("==== %s: status %d" % (self.name, status))
        print(output[output.rfind("PLAY RECAP"):])
        return fs.Step(status, output, fs.history_since(self.since), 0,
                       {scanner: scanner.port for scanner in scanners}, self.report)


def records_written(scanner):
    """How many writes the running update's traffic log holds so far (its newest traffic log)."""
    folder = zentup_runs.device_folder(fs.LOGS, "RS232Scanner", scanner.port)
    logs = sorted(glob.glob(os.path.join(folder, "orblog[0-9]*.txt")), key=os.path.getmtime)
    if not logs:
        return 0
    with open(logs[-1], encoding="utf-8", errors="replace") as handle:
        return handle.read().count("Wrote(")


def wait_for_transfer(scanner, rollout, share):
    deadline = time.monotonic() + 120
    while records_written(scanner) < share * RECORDS:
        assert time.monotonic() < deadline and rollout.process.poll() is None, "the transfer did not get going"
        time.sleep(0.05)


def kill(pids):
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    return len(pids)


@pytest.mark.parametrize("side", ["client", "server"])
def test_a_link_dropped_in_the_transfer_loses_neither_the_update_nor_its_result(server, side):
    scanner = fs.Scanner("linkstore-till1", 0 if side == "client" else 1, "slow", answer_delay_ms=ANSWER_DELAY_MS)
    scanner.start()
    try:
        path = inventory("drop-" + side, [("linkstore-till1", server.ansible_vars(), [scanner])])
        rollout = Rollout("drop-" + side, path)
        wait_for_transfer(scanner, rollout, 0.4)
        if side == "client":
            dropped = kill(client_processes(server.port))
        else:
            dropped = kill(server.session_processes())
        assert dropped > 0, "a connection to drop"
        step = rollout.finish([scanner])
    finally:
        scanner.stop()
    assert step.status == 0, step.output[-4000:]
    updates = fs.updates(step.history)
    assert [(record["device"], record["code"]) for record in updates] == [(scanner.port, 3)], "flashed once, to 3"
    assert scanner.firmware()["restarts"] == 1
    row = step.rows()[("linkstore-till1", scanner.port)]
    assert (row["result"], row["revision_after"]) == ("updated", "4713")


def test_a_canary_unreachable_for_its_update_stops_the_rollout_with_a_report(server):
    canary = fs.Scanner("sshcanary-till1", 0, "ordinary")
    other = fs.Scanner("localstore-till1", 0, "ordinary")
    for scanner in (canary, other):
        scanner.start()
    try:
        path = inventory("canary-unreachable", [("sshcanary-till1", server.ansible_vars(), [canary]),
                                                ("localstore-till1", {"ansible_connection": "local"}, [other])])
        rollout = Rollout("canary-unreachable", path)
        # The plan is over when the hosts are put into the roll-out: the link goes then.
        rollout.printed("Put the hosts with a scanner to update into the roll-out")
        server.stop()
        kill(client_processes(server.port))
        step = rollout.finish([canary, other])
    finally:
        for scanner in (canary, other):
            scanner.stop()
        server.start()
    assert step.status in (2, 4)
    assert fs.updates(step.history) == []
    rows = step.rows()
    assert rows[("sshcanary-till1", canary.port)]["result"] == "unreachable"
    assert "unreachable during the update" in rows[("sshcanary-till1", canary.port)]["detail"]
    assert rows[("localstore-till1", other.port)]["result"] == "not_reached"
