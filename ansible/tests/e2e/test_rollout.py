# The roll-out end to end on this machine: zentup's Debian package installed by the role for real,
# stores whose hosts are this machine (the local connection), each with virtual scanners on
# pseudo-terminals, and the playbook run as an operator runs it.
#
# The stores, in inventory order: Harbor Street (two scanners), Millbrook, Quarry Road (a scanner
# that refuses every update: record 120 answered NAK every time, so zentup ends with 122 at the
# NAK limit), Lindenfeld (its scanner's port held by another program, flock(1), until a zentup run
# was refused there once with 136), Eastgate (three scanners, updated side by side), Saltmarsh
# (two), Northfield (a scanner already at the target) and the back office (a host that lists no
# scanners). Each host has a payload folder of its own, so that a host that gets no payload shows.
# The story's roll-outs pass their own zentup_serial and zentup_max_fail_percentage with -e.

import json
import os
import re
import shutil
import subprocess
import sys
import time

import fcntl
import pytest

import fleet_support as fs

# group, store, host, the kind of each scanner (its serial number follows from its place)
STORES = [
    ("store_harbor", "Harbor Street", "harbor-till1", ["ordinary", "ordinary"]),
    ("store_millbrook", "Millbrook", "millbrook-till1", ["ordinary"]),
    ("store_quarry", "Quarry Road", "quarry-till1", ["refusing"]),
    ("store_lindenfeld", "Lindenfeld", "lindenfeld-till1", ["busy"]),
    ("store_eastgate", "Eastgate", "eastgate-till1", ["ordinary", "ordinary", "ordinary"]),
    ("store_saltmarsh", "Saltmarsh", "saltmarsh-till1", ["ordinary", "ordinary"]),
    ("store_northfield", "Northfield", "northfield-till1", ["current"]),
    ("store_backoffice", "Back Office", "backoffice-pc1", []),
]
HOSTS = [host for _, _, host, _ in STORES]
# The hosts the plan finds to update (all but Northfield, whose scanner is current, and the back
# office), and the batches of serial [1, "25%", "100%"] over those six.
NEEDING = HOSTS[:6]
BATCHES = [["harbor-till1"], ["millbrook-till1"], ["eastgate-till1", "lindenfeld-till1", "quarry-till1",
                                                   "saltmarsh-till1"]]
STORY_SERIAL = ["-e", json.dumps({"zentup_serial": [1, "25%", "100%"], "zentup_max_fail_percentage": 25})]
# The key the sample payload's test signature (tests/e2e/signatures of the source) was made with.
with open(os.path.join(fs.SOURCE, "tests", "e2e", "signatures", "trusted-key.txt")) as _key:
    PAYLOAD_KEY = _key.read().strip()
SIGNATURE = os.path.join(fs.SOURCE, "tests", "e2e", "signatures", "prehashed.minisig")

pytestmark = pytest.mark.skipif(not fs.WORK or not fs.DEB, reason="run by scripts/test-fleet")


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


def payload_folder(host):
    return "/var/cache/zentup/payloads/" + host


class Fleet:
    def __init__(self):
        self.scanners = {host: [fs.Scanner(host, index, kind) for index, kind in enumerate(kinds)]
                         for _, _, host, kinds in STORES}
        self.steps = {}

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
            variables = {"zentup_payload_folder": payload_folder(host)}
            if self.scanners[host]:
                variables["zentup_scanners"] = [{"profile": "RS232Scanner", "port": scanner.port,
                                                 "target_revision": "4713"} for scanner in self.scanners[host]]
            children[group] = {"vars": {"zentup_store": store}, "hosts": {host: variables}}
        inventory = {"stores": {
            "vars": {
                "ansible_connection": "local",
                "ansible_python_interpreter": "/usr/bin/python3",
                # Relative to the folder the commands start in (the work folder).
                "zentup_payload": "payloads/" + os.path.basename(fs.PAYLOAD),
                "zentup_payload_sha256": fs.PAYLOAD_SHA256,
                "zentup_target_revision": "4713",
                "zentup_model": "HQ73",
                "zentup_restart_wait": 0,
                "zentup_busy_retries": 10,
                "zentup_busy_delay": 2,
                "zentup_poll_interval": 1,
            },
            "children": children,
        }}
        path = os.path.join(fs.WORK, "inventory.yml")
        with open(path, "w") as handle:
            json.dump(inventory, handle, indent=1)
        return path

    def playbook(self, step, *arguments, order=None, report=None, environment=None):
        report = os.path.join(fs.WORK, "reports", report or step)
        self.steps[step] = fs.run_command(step, fs.playbook_command("rollout", report, *arguments),
                                          self.inventory(order), self.all_scanners(), report, environment)
        return self.steps[step]


@pytest.fixture(scope="module")
def fleet(installation):
    """The whole story, once."""
    os.makedirs(os.path.join(fs.WORK, "payloads"), exist_ok=True)
    shutil.copy(fs.PAYLOAD, os.path.join(fs.WORK, "payloads"))
    fleet = Fleet()
    fleet.installation = installation
    holder = None
    try:
        for scanner in fleet.all_scanners():
            scanner.start()
        fleet.playbook("no-callback", environment={"ANSIBLE_CALLBACKS_ENABLED": ""})
        fleet.playbook("check", "--check")
        fleet.payloads_after_check = {host: os.path.isdir(payload_folder(host)) for host in HOSTS}
        # An inventory of collection 1.0 that still sets the revision rule.
        fleet.playbook("minimum-revision", "-e", "zentup_minimum_revision=4712")
        fleet.playbook("payload-missing", "-e", "zentup_payload=payloads/missing.S37")
        # A signature required, and the payload has none yet.
        fleet.playbook("unsigned", "-e", json.dumps({"zentup_payload_keys": [PAYLOAD_KEY], "zentup_require_signed": True}))
        shutil.copy(SIGNATURE, os.path.join(fs.WORK, "payloads", os.path.basename(fs.PAYLOAD) + ".minisig"))
        # The failing store as the canary.
        fleet.playbook("canary-fails", *STORY_SERIAL, order=["quarry-till1"] + [h for h in HOSTS if h != "quarry-till1"])
        # The brake: Harbor Street the canary, then Quarry Road and Millbrook, one of two failing.
        fleet.playbook("brake", "-e", json.dumps({"zentup_serial": [1, 2, "100%"], "zentup_max_fail_percentage": 10}),
                       order=["harbor-till1", "quarry-till1", "millbrook-till1"]
                       + [h for h in HOSTS if h not in ("harbor-till1", "quarry-till1", "millbrook-till1")])
        for host in ("harbor-till1", "millbrook-till1"):
            for scanner in fleet.scanners[host]:
                scanner.restart()  # back at 4712 for the story's roll-out

        busy = fleet.scanner("busy")
        with open(os.path.join(fs.WORK, "holder.txt"), "w") as log:
            holder = fs.start(["flock", "--exclusive", "--nonblock", busy.port, sys.executable,
                               os.path.join(fs.HERE, "wait_for_record.py"), fs.LOGS, busy.port, "136",
                               str(fs.history_size())], log)
        deadline = time.monotonic() + 30
        while not port_is_held(busy.port):
            assert holder.poll() is None and time.monotonic() < deadline, "the holder did not take the port"
            time.sleep(0.05)
        fleet.playbook("rollout", *STORY_SERIAL, "-e", json.dumps({"zentup_payload_keys": [PAYLOAD_KEY],
                                                                   "zentup_require_signed": True}))
        fleet.holder_status = holder.wait(timeout=60)

        refusing = fleet.scanner("refusing")
        refusing.restart(refusing=False)  # the store's scanner repaired
        fleet.playbook("repaired", *STORY_SERIAL, "--limit", "store_quarry")
        fleet.playbook("second", *STORY_SERIAL, report="after")
        fleet.playbook("third", *STORY_SERIAL, report="after")
        first = fleet.scanners["harbor-till1"][0]
        report = os.path.join(fs.WORK, "reports", "info")
        fleet.steps["info"] = fs.run_command("info", ["ansible", "harbor-till1", "-m", "orbelan.zentup.zentup_info",
                                                      "-a", "profile=RS232Scanner port=%s" % first.port],
                                             fleet.inventory(), fleet.all_scanners(), report)
        yield fleet
    finally:
        if fs.KEEP:
            shutil.copytree(os.path.join(fs.WORK, "reports"), os.path.join(fs.KEEP, "reports"), dirs_exist_ok=True)
            for name in os.listdir(fs.WORK):
                if name.startswith("output-"):
                    shutil.copy(os.path.join(fs.WORK, name), fs.KEEP)
        fs.stop(holder)
        for scanner in fleet.all_scanners():
            scanner.stop()


def test_the_role_installs_the_package_and_a_second_run_changes_nothing(fleet):
    first, again = fleet.installation
    assert first.status == 0 and again.status == 0, first.output[-3000:]
    assert first.recap["harbor-till1"]["changed"] > 0
    assert again.recap["harbor-till1"]["changed"] == 0, "installed already: nothing changes"
    status = subprocess.run(["dpkg-query", "-W", "-f=${db:Status-Status} ${Version}", "zentup"],
                            stdout=subprocess.PIPE, text=True).stdout
    assert status.startswith("installed ") and os.path.basename(fs.DEB).startswith("zentup_" + status.split()[1])


def test_the_role_sets_the_vendor_id_and_keeps_the_other_settings(fleet):
    with open("/etc/zentup/properties.json") as handle:
        live = json.load(handle)
    with open("/etc/zentup/properties.upd") as handle:
        shipped = json.load(handle)
    assert live.pop("ScannerVendorId") == fs.VENDOR_ID
    shipped.pop("ScannerVendorId", None)
    assert live == shipped
    with open("/etc/udev/rules.d/60-zentup-local.rules") as handle:
        assert 'SUBSYSTEM=="hidraw", ATTRS{idVendor}=="5e7a", GROUP="plugdev", MODE="0660"' in handle.read()


def test_without_the_report_callback_the_rollout_stops_at_its_first_task(fleet):
    step = fleet.steps["no-callback"]
    assert step.status == 2 and step.history == []
    assert "ANSIBLE_CALLBACKS_ENABLED=orbelan.zentup.fleet_report" in step.output


def test_check_mode_plans_runs_dry_runs_and_sends_nothing(fleet):
    step = fleet.steps["check"]
    assert step.status == 0
    assert fs.updates(step.history) == [], "queries and dry runs only"
    dry = [record for record in step.history if record.get("dryRun")]
    assert {record["payloadSha256"] for record in dry} == {fs.PAYLOAD_SHA256}
    assert {step.host_of[record["device"]] for record in dry} == set(NEEDING)
    assert fleet.payloads_after_check == {host: host in NEEDING for host in HOSTS}, "only the planned hosts"
    rows = step.rows()
    results = {(host, row["result"]) for (host, _), row in rows.items()}
    expected = {(host, "would_update") for host in NEEDING}
    assert results == expected | {("northfield-till1", "current"), ("backoffice-pc1", "no_scanners")}
    assert "Check mode: nothing was sent to the scanners." in step.page()
    assert "Copy the payload" in step.output and step.recap["harbor-till1"]["changed"] >= 1


def test_the_revision_rule_of_collection_1_fails_the_rollout_at_its_start(fleet):
    step = fleet.steps["minimum-revision"]
    assert step.status == 2
    assert "zentup_minimum_revision is gone" in step.output and "zentup_allow_downgrade" in step.output
    assert step.history == [], "no scanner was asked"


def test_a_missing_payload_stops_the_rollout_with_a_report(fleet):
    step = fleet.steps["payload-missing"]
    assert step.status == 2 and step.history == []
    rows = step.rows()
    assert len(rows) == len(fleet.all_scanners()) + 1
    assert {row["result"] for row in rows.values()} == {"not_reached", "no_scanners"}
    assert "missing.S37 is missing" in step.page()


def test_a_payload_without_its_required_signature_stops_the_rollout(fleet):
    step = fleet.steps["unsigned"]
    assert step.status == 2 and step.history == []
    details = {row["detail"] for row in step.rows().values() if row["result"] == "not_reached"}
    assert details == {'The roll-out stopped at "Refuse a payload whose signature is missing or does not verify": '
                       "The payload's signature is missing or does not verify: missing"}, details


def test_a_signed_payload_is_verified_and_its_signature_copied(fleet):
    step = fleet.steps["rollout"]
    assert re.search(r"TASK \[orbelan.zentup.zentup_rollout : Verify the payload's signature on the controller", step.output)
    for host in NEEDING:
        assert os.path.isfile(os.path.join(payload_folder(host), os.path.basename(fs.PAYLOAD) + ".minisig"))


def test_a_failing_canary_stops_the_rollout(fleet):
    step = fleet.steps["canary-fails"]
    refusing = fleet.scanner("refusing")
    assert step.status == 2
    assert step.batches() == [["quarry-till1"]]
    port = step.ports[refusing]
    assert {record["device"] for record in fs.updates(step.history)} == {port}, "no other store was updated"
    rows = step.rows()
    assert (rows[("quarry-till1", port)]["result"], rows[("quarry-till1", port)]["code"]) == ("incomplete", "122")
    assert sorted(row["result"] for row in rows.values()) == sorted(
        ["incomplete", "current", "no_scanners"] + ["not_reached"] * (len(fleet.all_scanners()) - 2))
    assert "stopped" in step.page()


def test_the_brake_stops_before_the_next_batch(fleet):
    step = fleet.steps["brake"]
    assert step.status == 2
    assert step.batches() == [["harbor-till1"], ["millbrook-till1", "quarry-till1"]]
    assert step.updated_hosts() == {"harbor-till1", "millbrook-till1", "quarry-till1"}
    rows = step.rows()
    reached = {host for (host, _), row in rows.items() if row["result"] not in ("not_reached", "no_scanners",
                                                                                "current")}
    assert reached == {"harbor-till1", "millbrook-till1", "quarry-till1"}


def test_the_canary_batch_runs_first_and_the_current_host_is_in_none(fleet):
    step = fleet.steps["rollout"]
    assert step.batches() == BATCHES
    batch_of = {host: number for number, hosts in enumerate(BATCHES) for host in hosts}
    batches = [batch_of[step.host_of[record["device"]]] for record in fs.updates(step.history)]
    assert batches == sorted(batches), "every update of a batch ends before the next batch starts"
    assert "northfield-till1" not in step.updated_hosts()


def test_the_failing_store_fails_and_the_rollout_goes_on(fleet):
    step = fleet.steps["rollout"]
    assert step.status == 2
    assert sorted(step.recap) == sorted(HOSTS)
    assert {host for host, counts in step.recap.items() if counts["failed"]} == {"quarry-till1"}
    assert all(step.recap[host]["changed"] > 0 for host in NEEDING if host != "quarry-till1")


def test_the_busy_scanner_is_tried_again(fleet):
    busy = fleet.scanner("busy")
    step = fleet.steps["rollout"]
    codes = [record["code"] for record in step.history if record["device"] == step.ports[busy]]
    assert codes[0] == 136 and codes[-1] == 3 and 136 not in codes[1:], codes
    assert fleet.holder_status == 0, "the holder let go after the refusal"


def test_a_hosts_scanners_are_updated_side_by_side(fleet):
    step = fleet.steps["rollout"]
    eastgate = {step.ports[scanner] for scanner in fleet.scanners["eastgate-till1"]}
    runs = sorted((record["started"], record["time"]) for record in fs.updates(step.history)
                  if record["device"] in eastgate)
    assert len(runs) == 3
    assert all(later[0] < earlier[1] for earlier, later in zip(runs, runs[1:])), runs


def test_the_fleet_report_lists_every_scanner(fleet):
    step = fleet.steps["rollout"]
    rows = step.rows()
    assert len(rows) == len(fleet.all_scanners()) + 1
    stores = {host: store for _, store, host, _ in STORES}
    for scanner in fleet.all_scanners():
        row = rows[(scanner.host, step.ports[scanner])]
        assert (row["store"], row["profile"], row["model"], row["serial"]) == (
            stores[scanner.host], "RS232Scanner", "HQ7312345678", scanner.serial)
        expected = {"refusing": ("incomplete", "4712", "", "122"), "current": ("current", "4713", "4713", "0")}
        assert (row["result"], row["revision_before"], row["revision_after"], row["code"]) == expected.get(
            scanner.kind, ("updated", "4712", "4713", "3")), row
        assert row["scope"] == "fleet"
    assert rows[("backoffice-pc1", "")]["result"] == "no_scanners"
    page = step.page()
    counts = dict(re.findall(r'id="count-([a-z-]+)"><b>(\d+)</b>', page))
    assert (counts["scanners"], counts["updated"], counts["current"], counts["failed"], counts["not-reached"]) == (
        "11", "9", "1", "1", "0")
    assert page.count('<tr class="failed">') == 1
    assert re.search(r'<tr class="failed">\s*<td>Quarry Road</td><td>quarry-till1</td>', page)


def test_the_repaired_scanner_is_updated_in_a_partial_run(fleet):
    step = fleet.steps["repaired"]
    assert step.status == 0 and list(step.recap) == ["quarry-till1"]
    assert [record["code"] for record in fs.updates(step.history)] == [3]
    port = step.ports[fleet.scanner("refusing")]
    rows = step.rows()
    assert list(rows) == [("quarry-till1", port)] and rows[("quarry-till1", port)]["result"] == "updated"
    assert rows[("quarry-till1", port)]["scope"].startswith("partial: --limit store_quarry")
    assert "Scope: partial" in step.page()


def test_a_second_run_only_plans_and_each_run_keeps_its_report(fleet):
    step = fleet.steps["second"]
    assert step.status == 0
    assert step.recap == {host: {"ok": step.recap[host]["ok"], "changed": 0, "unreachable": 0, "failed": 0}
                          for host in HOSTS}
    assert fs.updates(step.history) == [] and not any(record.get("dryRun") for record in step.history)
    assert step.batches() == [], "no host needed the update"
    third = fleet.steps["third"]
    assert len(third.run_reports()) == 2, "two runs, two reports"
    assert {(row["result"], row["revision_after"]) for row in third.rows().values()} == {
        ("current", "4713"), ("no_scanners", "")}


def test_zentup_info_answers_from_the_report(fleet):
    step = fleet.steps["info"]
    assert step.status == 0
    result = json.loads(step.output[step.output.index("=>") + 2:])
    first = fleet.scanners["harbor-till1"][0]
    assert result["changed"] is False
    assert (result["firmware_revision"], result["serial"], result["information"]["SerialNumber"]) == (
        "4713", first.serial, first.serial)
    assert result["health"]["Temperature"] == "34"
