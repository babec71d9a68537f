# What the fleet's end-to-end tests share: virtual scanners of the packaged virtual scanner on
# pseudo-terminals, the processes the tests start (noted for the suite's cleanup), the playbooks
# run as an operator runs them (the fleet report's callback enabled), and readers of zentup's
# run history and of the fleet report.
#
# Run by scripts/test-fleet: FLEET_WORK is its work folder, FLEET_DEB the package, and the process
# ids of what the tests start go to FLEET_WORK/pids.

import csv
import glob
import hashlib
import json
import os
import re
import signal
import subprocess
import time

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
CALLBACK = "orbelan.zentup.fleet_report"

with open(PAYLOAD, "rb") as _payload:
    PAYLOAD_SHA256 = hashlib.sha256(_payload.read()).hexdigest()


def serial_number(host, index):
    return "SN%s%02d" % (hashlib.sha1(host.encode()).hexdigest()[:6].upper(), index + 1)


class Scanner:
    """One virtual scanner on a pseudo-terminal, a handheld at `revision` (4712 by default).
    kind: "ordinary", "refusing" (record 120 answered NAK every time: the update ends at the NAK
    limit with 122), "busy" (another program holds its port in the main roll-out), "current"
    (already at 4713), "slow" (every answer `answer_delay_ms` late)."""

    def __init__(self, host, index, kind, answer_delay_ms=0):
        self.host, self.index, self.kind = host, index, kind
        self.serial = serial_number(host, index)
        self.answer_delay_ms = answer_delay_ms
        self.process = None
        self.port = None

    def start(self, refusing=None):
        refusing = self.kind == "refusing" if refusing is None else refusing
        with open(DESCRIPTION) as handle:
            description = json.load(handle)
        scanner = description["scanner"]
        scanner["serialNumber"] = self.serial
        if self.kind == "current":
            scanner.update(firmwareRevision="4713", applicationId="HQ73APP-0413")
        if self.answer_delay_ms:
            scanner["answerDelayMs"] = self.answer_delay_ms
        if refusing:
            scanner["update"] = {"recordAnswers": [{"record": 120, "answer": "NAK", "times": 0}]}
        name = "%s-%d" % (self.host, self.index)
        folder = os.path.join(WORK, "scanners")
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, name + ".json")
        with open(path, "w") as handle:
            json.dump(description, handle)
        output = os.path.join(folder, name + ".txt")
        self.recording = os.path.join(folder, name + "-recording.json")
        with open(output, "w") as handle:
            self.process = start([VIRTUAL_SCANNER, "--description", path, "--link", "RS-232", "--recording",
                                  self.recording], handle)
        self.port = printed(output, "device: ", self.process)

    def stop(self):
        stop(self.process)

    def restart(self, refusing=None):
        """A scanner as it came from the factory again (at its first revision), on a new port."""
        self.stop()
        self.start(refusing)

    def firmware(self):
        """What the scanner took in its latest update, from its recording (after stop())."""
        with open(self.recording) as handle:
            return json.load(handle).get("firmware", {})


def start(command, output, **options):
    """Starts a process as the leader of a process group of its own, noted for the suite's
    cleanup."""
    process = subprocess.Popen(command, stdout=output, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                               start_new_session=True, **options)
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


def updates(records):
    """The records of real updates (a payload, not a dry run)."""
    return [record for record in records if record.get("payload") and not record.get("dryRun")]


class Step:
    """A finished command: its status, output, PLAY RECAP, the history lines written meanwhile, its
    report folder and the scanners' ports at its time (a restarted scanner has a new one)."""

    def __init__(self, status, output, history, seconds, ports, report):
        self.status, self.output, self.history, self.seconds = status, output, history, seconds
        self.ports, self.report = ports, report
        self.host_of = {port: scanner.host for scanner, port in ports.items()}
        self.recap = {}
        for match in re.finditer(r"^(\S+)\s+: ok=(\d+)\s+changed=(\d+)\s+unreachable=(\d+)\s+failed=(\d+)",
                                 output, re.MULTILINE):
            self.recap[match.group(1)] = dict(zip(("ok", "changed", "unreachable", "failed"),
                                                  map(int, match.groups()[1:])))

    def rows(self):
        """The latest report's rows by (host, port)."""
        with open(os.path.join(self.report, "fleet-report.csv"), newline="") as handle:
            return {(row["host"], row["port"]): row for row in csv.DictReader(handle)}

    def page(self):
        with open(os.path.join(self.report, "fleet-report.html")) as handle:
            return handle.read()

    def run_reports(self):
        """The runs' own reports in the folder (fleet-report-<start>.csv)."""
        return sorted(glob.glob(os.path.join(self.report, "fleet-report-*.csv")))

    def updated_hosts(self):
        """The hosts whose scanners received an update (not a dry run) in this step."""
        return {self.host_of.get(record["device"]) for record in updates(self.history)}

    def batches(self):
        """The hosts of each batch of the update play, from its PLAY headers and task lines (a play
        without hosts is no batch)."""
        parts = self.output.split("PLAY [Roll scanner firmware out to the stores]")[1:]
        batches = [sorted(set(re.findall(r"^(?:ok|changed|failed|fatal): \[([^\]]+)\]", part, re.MULTILINE)))
                   for part in parts]
        return [batch for batch in batches if batch]


def run_command(step, command, inventory, scanners, report, environment=None, cwd=None):
    """Runs an ansible command (in `cwd`, by default the work folder); notes its output, status,
    recap and the history written meanwhile."""
    since = history_size()
    started = time.monotonic()
    env = dict(os.environ, ANSIBLE_CALLBACKS_ENABLED=CALLBACK)
    env.update(environment or {})
    process = subprocess.run(command[:1] + ["-i", inventory] + command[1:], stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, text=True, env=env, cwd=cwd or WORK)
    with open(os.path.join(WORK, "output-%s.txt" % step), "w") as handle:
        handle.write(process.stdout)
    print("==== %s: status %d, %.0f s" % (step, process.returncode, time.monotonic() - started))
    failures = [line for line in process.stdout.splitlines() if line.startswith(("fatal:", "failed:"))]
    print("\n".join(line[:300] for line in failures[:20]))
    print(process.stdout[process.stdout.rfind("PLAY RECAP"):] if process.returncode in (0, 2)
          else process.stdout[-6000:])
    return Step(process.returncode, process.stdout, history_since(since), time.monotonic() - started,
                {scanner: scanner.port for scanner in scanners}, report)


def playbook_command(name, report, *arguments):
    return ["ansible-playbook", "orbelan.zentup." + name, "-e", "zentup_report_folder=" + report] + list(arguments)
