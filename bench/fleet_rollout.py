#!/usr/bin/env python3
"""A roll-out of the collection to simulated hosts on this machine, timed: how long the plan and
the update take in all, and how much of that is zentup's and how much Ansible's.

Every host is this machine (the local connection) with its scanners played by the build's
virtual scanner, and zentup is the build's (build/bin/) with its shipped configuration. zentup's
time of a phase is the longest time any host spent in zentup runs in it (the hosts run side by
side), from the run history's "started" and "time"; Ansible's is the rest of the phase's time.

  bench/fleet_rollout.py [--hosts 20] [--scanners 1] [--serial '[1, "100%"]'] [--forks 20] [--parallel 4]

Needs scripts/build (or scripts/package deb) and the fleet's packages (scripts/setup fleet).
"""

import argparse
import datetime
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BIN = os.path.join(SOURCE, "build", "bin")
DESCRIPTION = os.path.join(SOURCE, "tools", "virtual-scanner", "scanners", "handheld-7300q-lt.json")
PAYLOAD = os.path.join(SOURCE, "tools", "virtual-scanner", "payloads", "handheld-7300q-lt.S37")


def start_scanner(folder, name):
    with open(DESCRIPTION) as handle:
        description = json.load(handle)
    description["scanner"]["serialNumber"] = "SN" + name.upper().replace("-", "")[-8:]
    path = os.path.join(folder, name + ".json")
    with open(path, "w") as handle:
        json.dump(description, handle)
    output = path + ".txt"
    process = subprocess.Popen([os.path.join(BIN, "virtual-scanner"), "--description", path, "--link", "RS-232"],
                               stdout=open(output, "w"), stderr=subprocess.STDOUT)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        with open(output) as handle:
            for line in handle:
                if line.startswith("device: "):
                    return process, line.split()[1]
        time.sleep(0.05)
    raise SystemExit("the virtual scanner %s printed no port" % name)


def seconds(text):
    return datetime.datetime.fromisoformat(text).timestamp()


def zentup_seconds(records, since, until):
    """The longest time a host (by its device's host) spent in zentup runs between two moments."""
    per_host = {}
    for record in records:
        started, ended = seconds(record["started"]), seconds(record["time"])
        if since <= started <= until:
            host = record["host"]
            per_host[host] = per_host.get(host, 0.0) + ended - started
    return max(per_host.values(), default=0.0)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--hosts", type=int, default=20)
    parser.add_argument("--scanners", type=int, default=1)
    parser.add_argument("--serial", default='[1, "100%"]')
    parser.add_argument("--forks", type=int, default=20)
    parser.add_argument("--parallel", type=int, default=4, help="zentup_parallel_scanners")
    options = parser.parse_args()

    work = tempfile.mkdtemp(prefix="zentup-fleet-bench-")
    scanners = []
    try:
        shutil.copytree(os.path.join(BIN, "Configuration"), os.path.join(work, "Configuration"))
        collections = os.path.join(work, "collections", "ansible_collections", "orbelan")
        os.makedirs(collections)
        os.symlink(os.path.join(SOURCE, "ansible"), os.path.join(collections, "zentup"))
        host_of = {}
        children = {}
        for number in range(1, options.hosts + 1):
            host = "till%02d" % number
            ports = []
            for index in range(options.scanners):
                process, port = start_scanner(work, "%s-%d" % (host, index))
                scanners.append(process)
                ports.append(port)
                host_of[port] = host
            children["store_%02d" % number] = {"hosts": {host: {
                "zentup_scanners": [{"profile": "RS232Scanner", "port": port} for port in ports],
                "zentup_payload_folder": os.path.join(work, "payloads", host)}}}
        inventory = {"stores": {"vars": {
            "ansible_connection": "local", "ansible_python_interpreter": "/usr/bin/python3",
            "zentup_payload": PAYLOAD, "zentup_target_revision": "4713", "zentup_restart_wait": 0,
            "zentup_executable": os.path.join(BIN, "zentup"), "zentup_logs_folder": os.path.join(work, "logs"),
            "zentup_poll_interval": 1, "zentup_async_dir": os.path.join(work, "jobs")}, "children": children}}
        with open(os.path.join(work, "inventory.yml"), "w") as handle:
            json.dump(inventory, handle)
        environment = dict(os.environ, ZENTUP_CONFIG_FOLDER=os.path.join(work, "Configuration"),
                           ANSIBLE_COLLECTIONS_PATH=os.path.join(work, "collections"),
                           ANSIBLE_CALLBACKS_ENABLED=os.environ.get("BENCH_CALLBACKS", "orbelan.zentup.fleet_report"),
                           ANSIBLE_HOME=os.path.join(work, "ansible-home"), ANSIBLE_FORKS=str(options.forks),
                           ANSIBLE_NOCOLOR="1")
        command = ["ansible-playbook", "-i", os.path.join(work, "inventory.yml"), "orbelan.zentup.rollout",
                   "-e", json.dumps({"zentup_serial": json.loads(options.serial),
                                     "zentup_parallel_scanners": options.parallel,
                                     "zentup_report_folder": os.path.join(work, "report")})]
        began = time.time()
        output = subprocess.run(command, env=environment, cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                text=True).stdout
        ended = time.time()
        with open(os.path.join(work, "logs", "history.jsonl")) as handle:
            records = [json.loads(line) for line in handle if line.strip()]
        for record in records:
            record["host"] = host_of.get(record["device"], record["device"])
        updates = [record for record in records if record.get("payload") and not record.get("dryRun")]
        update_start = min((seconds(record["started"]) for record in updates), default=ended)
        plan_seconds, update_seconds = update_start - began, ended - update_start
        plan_zentup = zentup_seconds(records, began, update_start)
        update_zentup = zentup_seconds(records, update_start, ended)
        codes = sorted({record["code"] for record in updates})
        print("hosts %d, scanners per host %d (%d at once), serial %s, forks %d: %d updates (codes %s)" % (
            options.hosts, options.scanners, options.parallel, options.serial, options.forks, len(updates), codes))
        print("%-8s %8s %8s %8s" % ("phase", "wall s", "zentup s", "Ansible s"))
        for name, wall, zentup in (("plan", plan_seconds, plan_zentup), ("update", update_seconds, update_zentup),
                                   ("total", ended - began, plan_zentup + update_zentup)):
            print("%-8s %8.1f %8.1f %8.1f" % (name, wall, zentup, wall - zentup))
        if "failed=1" in output or "unreachable=1" in output or os.environ.get("BENCH_OUTPUT"):
            print(output[output.rfind("PLAY RECAP"):])
    finally:
        for process in scanners:
            process.send_signal(signal.SIGTERM)
            process.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
