# -*- coding: utf-8 -*-
# Running the installed zentup for the modules, and reading what a run left behind: its line in
# the run history and its JSON report.
#
# A run's outcome is read from its history record (history.jsonl, or history.1.jsonl after the
# history moved on), which keeps the code before the "LegacyErrorCodes" mapping and the scanner's
# identity before and after the update. Without a record (history switched off, a process killed
# by a signal) the process status, the closing line on standard error and the progress lines on
# standard output are all there is.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import datetime
import hashlib
import json
import os
import re
import subprocess
import time

DEFAULT_LOGS_FOLDER = "/var/log/zentup"
HISTORY_FILES = ("history.jsonl", "history.1.jsonl")  # the newest generation first

CODE_CANCELLED = 135
CODE_BUSY = 136

# Codes that come from the transfer itself: the scanner was in its download mode.
TRANSFER_FAILURE_CODES = frozenset((122, 123, 125, 126, 128, 134))
# Codes that only a run whose transfer ended can give: the query after the restart failed
# (105), or the scanner was not enabled again (117).
AFTER_TRANSFER_CODES = frozenset((105, 117))
# Codes a run gives from the comparison after the restart (1 "Unknown", 2 unchanged, 3 higher,
# 4 lower) or from the identity read after it (109, 110); before a transfer 3 means that the
# model did not match and 109 and 110 that the first query lacked the revision or the
# application identifier. The query after the restart is what tells them apart.
COMPARED_CODES = frozenset((1, 2, 3, 4, 109, 110))

MODEL_MISMATCH_TEXT = "Model numbers don't match"
CANCELLED_IN_TRANSFER_TEXTS = ("the transfer was stopped", "Cancelled after the transfer")

# What a run's outcome is called in the modules' results and the fleet report.
OUTCOME_CURRENT = "current"            # the scanner already had the target revision: nothing ran
OUTCOME_WOULD_UPDATE = "would_update"  # check mode: the scanner would be updated
OUTCOME_UPDATED = "updated"            # 3, the target revision reached
OUTCOME_INCOMPLETE = "incomplete"      # the payload went to the scanner, the target was not reached
OUTCOME_NOT_UPDATED = "not_updated"    # a failure before any transfer
OUTCOME_BUSY = "busy"                  # 136 after every retry
OUTCOME_CANCELLED = "cancelled"        # 135
OUTCOME_KILLED = "killed"              # the process died by a signal

PROGRESS_LINE = re.compile(r"^\s*\d+\s?% \[", re.MULTILINE)
CLOSING_LINE = re.compile(r"Exiting with code (-?\d+)(?:: (.*)| \(Error: (.*)\))?\s*$", re.DOTALL)
REVISION_CHANGE = re.compile(r"FirmwareRevision: (\S*) ===> (\S*)")

# With "LegacyErrorCodes" on every 1xx code reaches the caller as 1. Without a record, the
# closing line's message is the only trace of the code; these are the messages that tell.
LEGACY_MESSAGES = (
    ("is in use by another", CODE_BUSY),
    ("Cancelled", CODE_CANCELLED),
    ("Failed to update the device", 122),
    ("Device received malformed data", 123),
    ("Device failed to install firmware", 125),
    ("Failed to parse Firmware Revision from IHS after updating", 109),
    ("Failed to parse Application ROM File ID from IHS after updating", 110),
    ("Failed to enable device", 117),
)


def device_folder(logs_folder, profile, port):
    """The folder of one scanner's logs and reports: profile and port in a readable name and a
    hash of both, so that no two scanners of a host ever share one."""
    key = "%s\n%s" % (profile, port or "")
    readable = profile if not port else "%s@%s" % (profile, port.strip("/"))
    readable = re.sub(r"[^A-Za-z0-9._-]", "_", readable)[:64]
    digest = hashlib.sha1(key.encode("utf-8")).hexdigest()[:8]
    return os.path.join(logs_folder, "devices", "%s-%s" % (readable, digest))


def make_device_folder(path):
    """Creates the folder (and devices/ above it) with the data folder's group rights."""
    parent = os.path.dirname(path)
    for folder in (parent, path):
        if not os.path.isdir(folder):
            try:
                os.mkdir(folder)
                os.chmod(folder, 0o2775)
            except FileExistsError:
                pass  # made by a run beside this one


def history_time(text):
    """The seconds since the epoch of a record's time, or None."""
    if not isinstance(text, str):
        return None
    try:
        return datetime.datetime.fromisoformat(text).timestamp()
    except ValueError:
        return None


def find_record(logs_folder, pid, started):
    """The history record of the run of process `pid` that started at `started` (seconds since
    the epoch): the newest line of that process id not older than the run, looked for in
    history.jsonl and then in history.1.jsonl, where a later run may have moved it."""
    marker = re.compile(r'"pid":\s*%d\s*[,}]' % pid)
    for name in HISTORY_FILES:
        try:
            with open(os.path.join(logs_folder, name), "rb") as history:
                lines = history.read().splitlines()
        except OSError:
            continue
        for raw in reversed(lines):
            line = raw.decode("utf-8", "replace")
            if not marker.search(line):
                continue
            try:
                record = json.loads(line)
            except ValueError:
                continue
            if not isinstance(record, dict) or record.get("pid") != pid:
                continue
            at = history_time(record.get("time"))
            if at is not None and at < started - 1.0:
                continue  # an older process of the same id
            return record
    return None


def record_from_process(returncode, stderr):
    """A stand-in for a missing record, from the exit status and the closing line: the code
    (the status, or with legacy codes the code its message names), the message and the
    revisions the message reports."""
    code, message = returncode, ""
    at = stderr.rfind("Exiting with code ")
    if at >= 0:
        match = CLOSING_LINE.match(stderr[at:])
        if match:
            message = (match.group(2) or match.group(3) or "").rstrip("\n")
    if code == 1:
        if message.strip() == "Unknown":
            code = 1
        else:
            for text, named in LEGACY_MESSAGES:
                if text in message:
                    code = named
                    break
    record = {"code": code, "status": returncode, "message": message}
    change = REVISION_CHANGE.search(message)
    if change:
        record["before"] = {"firmwareRevision": change.group(1)}
        record["after"] = {"firmwareRevision": change.group(2)}
    return record


class Run(object):
    """One finished zentup run: its arguments, process id, status, output and record."""

    def __init__(self, arguments, pid, started, returncode, stdout, stderr, record):
        self.arguments = arguments
        self.pid = pid
        self.started = started
        self.returncode = returncode
        self.stdout = stdout
        self.stderr = stderr
        self.record = record

    @property
    def killed_by(self):
        """The signal that ended the process, or None."""
        return -self.returncode if self.returncode < 0 else None

    @property
    def code(self):
        """The run's code: the record's, else read from the status and the closing line;
        None for a process killed by a signal."""
        if self.record is not None:
            return self.record.get("code")
        if self.killed_by is not None:
            return None
        return record_from_process(self.returncode, self.stderr)["code"]

    @property
    def outcome_record(self):
        """The record, or its stand-in made from the process."""
        if self.record is not None:
            return self.record
        if self.killed_by is not None:
            return None
        return record_from_process(self.returncode, self.stderr)

    @property
    def progress_seen(self):
        """Whether a transfer was under way: the progress bar's lines on standard output."""
        return PROGRESS_LINE.search(self.stdout) is not None

    def summary(self):
        """What the modules return for each run."""
        record = self.outcome_record or {}
        return {
            "command": self.arguments,
            "pid": self.pid,
            "returncode": self.returncode,
            "code": record.get("code"),
            "message": (record.get("message") or "").strip(),
            "from_history": self.record is not None,
        }


def run_zentup(executable, arguments, logs_folder, environment=None):
    """Runs zentup once and finds its record."""
    command = [executable] + list(arguments)
    env = dict(os.environ)
    env.update(environment or {})
    started = time.time()
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, env=env)
    stdout, stderr = process.communicate()
    stdout = stdout.decode("utf-8", "replace")
    stderr = stderr.decode("utf-8", "replace")
    record = find_record(logs_folder, process.pid, started)
    return Run(command, process.pid, started, process.returncode, stdout, stderr, record)


def run_until_free(executable, arguments, logs_folder, retries, delay, environment=None, sleep=time.sleep):
    """Runs zentup, and again after `delay` seconds while it finds the scanner in use (136),
    up to `retries` more times. Returns every run, the last one deciding."""
    runs = []
    while True:
        run = run_zentup(executable, arguments, logs_folder, environment)
        runs.append(run)
        if run.code != CODE_BUSY or len(runs) > retries:
            return runs
        sleep(delay)


def transfer_happened(record, progress_seen):
    """Whether the payload went to the scanner, from the code and what the record holds."""
    code = record.get("code")
    message = record.get("message") or ""
    if progress_seen:
        return True
    if code in COMPARED_CODES:
        return bool(record.get("after"))
    if code in AFTER_TRANSFER_CODES or code in TRANSFER_FAILURE_CODES:
        return True
    if code == 102:  # the device was built again after the restart, and that failed
        return bool(record.get("before"))
    if code == CODE_CANCELLED:
        return any(text in message for text in CANCELLED_IN_TRANSFER_TEXTS)
    return False


def revision_of(record, when):
    identity = (record or {}).get(when) or {}
    return identity.get("firmwareRevision") or ""


def judge_update(run, target_revision):
    """The outcome of an update run: (outcome, changed, failed)."""
    record = run.outcome_record
    if record is None:
        return OUTCOME_KILLED, run.progress_seen, True
    code = record.get("code")
    if code == CODE_BUSY:
        return OUTCOME_BUSY, False, True
    transferred = transfer_happened(record, run.progress_seen)
    if code == CODE_CANCELLED:
        return OUTCOME_CANCELLED, transferred, True
    if (code == 3 and record.get("after") and revision_of(record, "after") == target_revision
            and MODEL_MISMATCH_TEXT not in (record.get("message") or "")):
        return OUTCOME_UPDATED, True, False
    if transferred:
        return OUTCOME_INCOMPLETE, True, True
    return OUTCOME_NOT_UPDATED, False, True


def read_report(folder, name):
    """A JSON report of the run's folder (<name>.json) as Information, Health and Statistics
    dictionaries of name and value; None when there is none."""
    try:
        with open(os.path.join(folder, name + ".json"), "rb") as handle:
            report = json.loads(handle.read().decode("utf-8"))
    except (OSError, ValueError):
        return None
    result = {"time": report.get("time", ""), "attached": report.get("attached", 0)}
    for part in ("Information", "Health", "Statistics"):
        values = {}
        for field in report.get(part) or []:
            if isinstance(field, dict) and "name" in field:
                values[field["name"]] = field.get("value", "")
        result[part.lower()] = values
    return result


def zentup_arguments(profile, port, log_file):
    """The arguments every run of the modules starts with."""
    arguments = ["-a", profile]
    if port:
        arguments += ["-c", port]
    return arguments + ["-l", log_file]


def zentup_environment(logs_folder_given, logs_folder):
    """A logs folder given to a module is zentup's data folder too."""
    return {"ZENTUP_DATA_FOLDER": logs_folder} if logs_folder_given else {}


def one_line(text):
    return " ".join((text or "").split())
