# zentup_update as Ansible runs it, against the real zentup of the build and the virtual scanner:
# a table of scanners, each with its check-mode run, its real run and a second run, and whether
# the scanner received a transfer in each (from the virtual scanner's recording); a downgrade
# allowed, a re-flash allowed, and a time-out on a slow scanner that ends in order.
#
# Run by scripts/test-fleet (step "module"): FLEET_BIN is the build's bin folder (zentup,
# virtual-scanner, Configuration/), ANSIBLE_COLLECTIONS_PATH finds the collection.

import hashlib
import json
import os
import shutil
import signal
import subprocess
import time

import pytest

BIN = os.environ.get("FLEET_BIN", "")
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
DESCRIPTION = os.path.join(SOURCE, "tools", "virtual-scanner", "scanners", "handheld-7300q-lt.json")
PAYLOAD = os.path.join(SOURCE, "tools", "virtual-scanner", "payloads", "handheld-7300q-lt.S37")  # brings 4713

pytestmark = pytest.mark.skipif(not BIN, reason="run by scripts/test-fleet")


class Scanner(object):
    """A virtual handheld on a pseudo-terminal, with its recording written when it stops."""

    def __init__(self, folder, name, revision, answer_delay_ms=0):
        self.folder = folder
        self.recording = os.path.join(folder, name + "-recording.json")
        with open(DESCRIPTION) as handle:
            description = json.load(handle)
        scanner = description["scanner"]
        scanner.update(firmwareRevision=revision, applicationId="HQ73APP-04" + revision[2:],
                       serialNumber="SN" + hashlib.sha1(name.encode()).hexdigest()[:8].upper(),
                       answerDelayMs=answer_delay_ms)
        scanner["update"] = {"restartDelayMs": 0}
        path = os.path.join(folder, name + ".json")
        with open(path, "w") as handle:
            json.dump(description, handle)
        output = open(os.path.join(folder, name + ".txt"), "w")
        self.process = subprocess.Popen([os.path.join(BIN, "virtual-scanner"), "--description", path, "--link",
                                         "RS-232", "--recording", self.recording], stdout=output,
                                        stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        self.started = time.monotonic()
        self.port = self.printed(output.name, "device: ")

    def printed(self, path, prefix):
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            with open(path) as handle:
                for line in handle:
                    if line.startswith(prefix):
                        return line[len(prefix):].strip()
            assert self.process.poll() is None, open(path).read()
            time.sleep(0.05)
        raise AssertionError("the virtual scanner printed no port")

    def now_ms(self):
        return (time.monotonic() - self.started) * 1000

    def stop(self):
        """Stops the scanner; the recording's requests on its port."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            self.process.wait(timeout=30)
        with open(self.recording) as handle:
            recording = json.load(handle)
        return [request for link in recording["links"] for request in link["requests"]]


def records_between(requests, start_ms, end_ms):
    """The update records (S-records, "S" = 53) the scanner received in a window of its time."""
    return [request for request in requests
            if request["bytes"].startswith("53 ") and start_ms <= request["atMs"] <= end_ms]


def resets_between(requests, start_ms, end_ms):
    """The resets ("R" = 52) the scanner received in a window of its time."""
    return [request for request in requests if request["bytes"] == "52" and start_ms <= request["atMs"] <= end_ms]


@pytest.fixture(scope="module")
def sandbox(tmp_path_factory):
    """A configuration folder of the build's shipped files with the pauses shortened, and a
    logs folder shared by every case, as on a host."""
    root = tmp_path_factory.mktemp("module")
    configuration = root / "Configuration"
    shutil.copytree(os.path.join(BIN, "Configuration"), configuration)
    with open(configuration / "properties.json", encoding="utf-8-sig") as handle:
        properties = json.load(handle)
    properties.setdefault("dev", {})["time_scale_percent"] = 5
    properties["ihs_timeout"] = 2000
    properties["LegacyErrorCodes"] = False
    with open(configuration / "properties.json", "w") as handle:
        json.dump(properties, handle, indent=4)
    return root


def run_module(sandbox, scanner, check=False, **options):
    """One run of the module with Ansible's ad-hoc command; its result and the window of the
    scanner's time it took."""
    arguments = dict(profile="RS232Scanner", port=scanner.port, payload=PAYLOAD, restart_wait=0,
                     logs_folder=str(sandbox / "logs"), executable=os.path.join(BIN, "zentup"))
    arguments.update(options)
    environment = dict(os.environ, ZENTUP_CONFIG_FOLDER=str(sandbox / "Configuration"),
                       ANSIBLE_LOAD_CALLBACK_PLUGINS="1", ANSIBLE_STDOUT_CALLBACK="json")
    command = ["ansible", "localhost", "-i", "localhost,", "-c", "local", "-e",
               "ansible_python_interpreter=/usr/bin/python3", "-m", "orbelan.zentup.zentup_update",
               "-a", json.dumps(arguments)] + (["--check"] if check else [])
    start = scanner.now_ms()
    process = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=environment)
    end = scanner.now_ms()
    output = json.loads(process.stdout)
    result = output["plays"][0]["tasks"][0]["hosts"]["localhost"]
    return result, (start, end)


# name, scanner revision, target, options -> check-mode outcome, real outcome, a transfer in the real
# run, the second run's outcome
SCANNERS = [
    ("current", "4713", "4713", {}, "current", "current", False, "current"),
    ("newer", "4714", "4713", {}, "newer", "newer", False, "newer"),
    ("a wrong target revision", "4712", "4714", {}, "would_update", "incomplete", True, "payload_mismatch"),
    ("another model", "4712", "4713", {"model": "FB90"}, "would_refuse", "not_updated", False, "not_updated"),
    ("ordinary", "4712", "4713", {}, "would_update", "updated", True, "current"),
]


@pytest.mark.parametrize("name,revision,target,options,checked,real,transferred,second", SCANNERS,
                         ids=[case[0] for case in SCANNERS])
def test_check_mode_and_the_real_run_agree(sandbox, name, revision, target, options, checked, real,
                                           transferred, second):
    scanner = Scanner(str(sandbox), name.replace(" ", "-"), revision)
    try:
        check, check_window = run_module(sandbox, scanner, check=True, target_revision=target, **options)
        update, update_window = run_module(sandbox, scanner, target_revision=target, **options)
        again, again_window = run_module(sandbox, scanner, target_revision=target, **options)
    finally:
        requests = scanner.stop()
    assert (check["outcome"], update["outcome"], again["outcome"]) == (checked, real, second), (
        check.get("msg"), update.get("msg"), again.get("msg"))
    if checked == "would_refuse":
        assert check["code"] == update["code"] == 3 and "Model numbers don't match" in check["message"]
    assert records_between(requests, *check_window) == [], "check mode sends no record"
    assert bool(records_between(requests, *update_window)) == transferred
    assert records_between(requests, *again_window) == [], "the second run sends no record"
    assert check["changed"] == (checked == "would_update")
    assert update["changed"] == transferred


def test_a_downgrade_that_is_allowed_ends_at_the_target(sandbox):
    scanner = Scanner(str(sandbox), "downgrade", "4714")
    try:
        result, window = run_module(sandbox, scanner, target_revision="4713", allow_downgrade=True)
    finally:
        requests = scanner.stop()
    assert (result["outcome"], result["changed"], result.get("failed", False)) == ("updated", True, False)
    assert (result["revision_before"], result["revision_after"], result["code"]) == ("4714", "4713", 4)
    assert records_between(requests, *window)


def test_a_reflash_that_is_allowed_runs_the_payload_again(sandbox):
    scanner = Scanner(str(sandbox), "reflash", "4712")
    try:
        first, _ = run_module(sandbox, scanner, target_revision="4714")
        refused, refused_window = run_module(sandbox, scanner, target_revision="4714")
        again, again_window = run_module(sandbox, scanner, target_revision="4714", allow_reflash=True)
    finally:
        requests = scanner.stop()
    outcomes = (first["outcome"], refused["outcome"], again["outcome"])
    assert outcomes == ("incomplete", "payload_mismatch", "incomplete")
    assert "the scanner reported 4713 (before: 4712); target_revision is 4714" in refused["msg"]
    assert records_between(requests, *refused_window) == []
    assert records_between(requests, *again_window)


def test_the_time_out_cancels_a_slow_update_in_order(sandbox):
    # Every answer 150 ms late: the payload's 402 records would take a minute.
    scanner = Scanner(str(sandbox), "slow", "4712", answer_delay_ms=150)
    try:
        result, window = run_module(sandbox, scanner, target_revision="4713", update_timeout=8)
    finally:
        requests = scanner.stop()
    assert (result["outcome"], result["changed"], result["failed"]) == ("cancelled", True, True), result.get("msg")
    last = result["runs"][-1]
    assert last["timed_out"] and last["returncode"] != -signal.SIGKILL
    assert (last["code"], last["message"]) == (135, "Cancelled; the transfer was stopped and the device was reset.")
    sent = records_between(requests, *window)
    assert 0 < len(sent) < 402
    assert resets_between(requests, sent[-1]["atMs"], window[1]), "the device was reset after the last record"
