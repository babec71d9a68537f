#!/usr/bin/python3
# A stand-in for zentup in the modules' tests: each run plays the next entry of the scenario file
# that FAKE_ZENTUP_SCENARIO names. It notes its command line, writes the entry's JSON report beside
# the -l log file, appends the history record with its own process id, prints progress lines and
# the closing line, and ends with the entry's status or by its signal.
#
# An entry: code, status (default: the legacy mapping of code), message, before, after (identity
# objects), report (Information, Health, Statistics objects of name and value, and attached),
# attached_reports (a list of such objects), progress (true: progress lines on standard output),
# history (false: no record), signal (die by it after the progress lines), sleep (seconds to
# wait before ending, as a slow scanner makes zentup wait), cancelled (the code and message it
# ends with when SIGTERM comes during that wait; without it SIGTERM is ignored, as by a run that
# cannot end). A run with -f records dryRun and the payload's SHA-256, as zentup does.
#
# Runs of several scanners side by side: "scanners" maps "<profile> <port>" (the port empty when
# there is none) to that scanner's entries, played in order; it takes the place of "runs".
# `--list-devices --json` prints the scenario's "listing" as JSON and ends with 0, or plays
# "listing_output" (stdout, stderr, status); it is no run of the others' order.

import datetime
import hashlib
import json
import os
import signal
import sys
import time


def legacy(code):
    if 101 <= code <= 199:
        return 1
    return code


def report_document(profile, name, parts):
    document = {"profile": profile, "report": name, "time": "2026-12-17T03:44:05.719+01:00",
                "attached": parts.get("attached", 0)}
    for part in ("Information", "Health", "Statistics"):
        document[part] = [{"name": key, "value": value} for key, value in parts.get(part, {}).items()]
    return document


FLAGS = ("-r", "-E", "-R", "-BCC", "-N", "-M", "--help", "-Xnowmi", "--dry-run")


def parse(arguments):
    """The options with their values, and the flags given."""
    options, flags, index = {}, set(), 0
    while index < len(arguments):
        if arguments[index] in FLAGS:
            flags.add(arguments[index])
            index += 1
        else:
            options[arguments[index]] = arguments[index + 1] if index + 1 < len(arguments) else ""
            index += 2
    return options, flags


def now():
    return datetime.datetime.now().astimezone().isoformat(timespec="milliseconds")


def append_record(scenario, arguments, options, flags, started, code, status, message, entry):
    record = {
        "time": now(),
        "started": started,
        "pid": os.getpid(),
        "commandLine": ["zentup"] + arguments,
        "profile": options.get("-a", ""),
        "device": options.get("-c", ""),
        "payload": options.get("-f", ""),
    }
    if options.get("-f"):
        record["dryRun"] = "--dry-run" in flags
        try:
            with open(options["-f"], "rb") as handle:
                record["payloadSha256"] = hashlib.sha256(handle.read()).hexdigest()
        except OSError:
            pass
    record.update({"code": code, "status": status, "message": message})
    for when in ("before", "after"):
        if when in entry:
            record[when] = entry[when]
    folder = os.environ.get("ZENTUP_DATA_FOLDER") or scenario["history"]
    with open(os.path.join(folder, "history.jsonl"), "a") as handle:
        handle.write(json.dumps(record, separators=(",", ":")) + "\n")


TERMINATED = []


def take_termination(entry):
    """SIGTERM noted (to end as cancelled) or, for an entry that cannot end, ignored."""
    if entry.get("cancelled") is None:
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
    else:
        signal.signal(signal.SIGTERM, lambda number, frame: TERMINATED.append(number))


def wait(entry):
    """Sleeps as the entry says; returns the entry to end with (a cancelled one after SIGTERM)."""
    cancel = entry.get("cancelled")
    terminated = TERMINATED
    deadline = time.monotonic() + entry["sleep"]
    while time.monotonic() < deadline and not terminated:
        time.sleep(0.02)
    return dict(entry, **cancel) if terminated else entry


LISTING = ["--list-devices", "--json"]


def earlier_calls(path):
    """The calls noted so far; a line another run is writing at this moment is passed over."""
    calls = []
    if os.path.exists(path):
        with open(path) as handle:
            for line in handle:
                try:
                    calls.append(json.loads(line))
                except ValueError:
                    pass
    return calls


def scanner_key(arguments):
    options, _ = parse(arguments)
    return "%s %s" % (options.get("-a", ""), options.get("-c", ""))


def next_entry(scenario, arguments, calls):
    runs = [call["arguments"] for call in calls if call["arguments"] != LISTING]
    if "scanners" in scenario:
        key = scanner_key(arguments)
        return scenario["scanners"][key][sum(1 for earlier in runs if scanner_key(earlier) == key)]
    return scenario["runs"][len(runs)]


def note_call(path, arguments):
    with open(path, "a") as handle:
        handle.write(json.dumps({"arguments": arguments, "environment": {
            name: os.environ.get(name) for name in ("ZENTUP_DATA_FOLDER", "ZENTUP_SYSFS_ROOT", "ZENTUP_SERIAL_BY_ID")
        }}) + "\n")


def list_devices(scenario):
    output = scenario.get("listing_output")
    if output is None:
        print(json.dumps(scenario["listing"], indent=2))
        sys.exit(0)
    sys.stdout.write(output.get("stdout", ""))
    sys.stderr.write(output.get("stderr", ""))
    sys.exit(output.get("status", 0))


def main():
    started = now()
    arguments = sys.argv[1:]
    scenario_path = os.environ["FAKE_ZENTUP_SCENARIO"]
    with open(scenario_path) as handle:
        scenario = json.load(handle)
    calls_path = scenario_path + ".calls"
    if arguments == LISTING:
        note_call(calls_path, arguments)
        list_devices(scenario)
    entry = next_entry(scenario, arguments, earlier_calls(calls_path))
    if "sleep" in entry:
        take_termination(entry)
    note_call(calls_path, arguments)

    options, flags = parse(arguments)
    profile = options.get("-a", "")
    folder = os.path.dirname(options.get("-l", ""))
    if "report" in entry:
        with open(os.path.join(folder, profile + ".json"), "w") as handle:
            json.dump(report_document(profile, profile, entry["report"]), handle)
        for number, attached in enumerate(entry.get("attached_reports", []), start=1):
            name = "%sAttached%d" % (profile, number)
            with open(os.path.join(folder, name + ".json"), "w") as handle:
                json.dump(report_document(profile, name, attached), handle)

    if entry.get("progress"):
        for tenth in range(1, 11):
            print("%3d%% [%s]" % (tenth * 10, "#" * tenth))
    sys.stdout.flush()
    if "signal" in entry:
        os.kill(os.getpid(), entry["signal"])

    if "sleep" in entry:
        entry = wait(entry)
    code = entry["code"]
    status = entry.get("status", legacy(code))
    message = entry.get("message", "")
    if entry.get("history", True):
        append_record(scenario, arguments, options, flags, started, code, status, message, entry)
    if status in (0, 2, 3, 4):
        sys.stderr.write("Exiting with code %d: %s\n" % (status, message) if message else "Exiting with code %d\n" % status)
    else:
        sys.stderr.write("Exiting with code %d (Error: %s)\n" % (status, message))
    sys.exit(status)


if __name__ == "__main__":
    main()
