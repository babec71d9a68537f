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
import errno
import hashlib
import json
import os
import re
import signal
import stat
import subprocess
import time

DEFAULT_LOGS_FOLDER = "/var/log/zentup"
HISTORY_FILES = ("history.jsonl", "history.1.jsonl")  # the newest generation first

# zentup's codes, named as its source names them (src/core/codes.h: kCodeDeviceBusy is
# CODE_DEVICE_BUSY here); a unit test holds the two together.
CODE_SUCCESS = 0
CODE_FAILURE = 1
CODE_REVISION_UNCHANGED = 2
CODE_REVISION_HIGHER = 3
CODE_REVISION_LOWER = 4
CODE_NO_DEVICE = 102
CODE_QUERY_AFTER_FAILED = 105
CODE_NO_REVISION = 109
CODE_NO_APPLICATION_ID = 110
CODE_SAME_REVISION = 112
CODE_OLDER_REVISION = 113
CODE_ENABLE_FAILED = 117
CODE_UPDATE_FAILED = 122
CODE_MALFORMED_DATA = 123
CODE_INSTALL_FAILED = 125
CODE_START_FAILED = 126
CODE_BEGIN_OR_RESET_FAILED = 128
CODE_S37_BULK_UNSUPPORTED = 134
CODE_CANCELLED = 135
CODE_DEVICE_BUSY = 136
CODE_PAYLOAD_SIGNATURE_REFUSED = 138
CODE_WRONG_DEVICE_AFTER_UPDATE = 140

# Codes that come from the transfer itself: the scanner was in its download mode.
TRANSFER_FAILURE_CODES = frozenset((CODE_UPDATE_FAILED, CODE_MALFORMED_DATA, CODE_INSTALL_FAILED, CODE_START_FAILED,
                                    CODE_BEGIN_OR_RESET_FAILED, CODE_S37_BULK_UNSUPPORTED))
# Codes that only a run whose transfer ended can give: the query after the restart failed
# (105), the scanner was not enabled again (117), another device answered after the restart (140).
AFTER_TRANSFER_CODES = frozenset((CODE_QUERY_AFTER_FAILED, CODE_ENABLE_FAILED, CODE_WRONG_DEVICE_AFTER_UPDATE))
# Codes a run gives from the comparison after the restart (1 "Unknown", 2 unchanged, 3 higher,
# 4 lower) or from the identity read after it (109, 110); before a transfer 3 means that the
# model did not match and 109 and 110 that the first query lacked the revision or the
# application identifier. The query after the restart is what tells them apart.
COMPARED_CODES = frozenset((CODE_FAILURE, CODE_REVISION_UNCHANGED, CODE_REVISION_HIGHER, CODE_REVISION_LOWER,
                            CODE_NO_REVISION, CODE_NO_APPLICATION_ID))
# Codes of an update that ended with a revision read after it.
ENDED_AFTER_UPDATE_CODES = frozenset((CODE_REVISION_UNCHANGED, CODE_REVISION_HIGHER, CODE_REVISION_LOWER))

# zentup's own texts that the modules read (a unit test finds each in zentup's source).
MODEL_MISMATCH_TEXT = "Model numbers don't match"
CANCELLED_IN_TRANSFER_TEXTS = ("the transfer was stopped", "Cancelled after the transfer")

# What a run's outcome is called in the modules' results and the fleet report.
OUTCOME_CURRENT = "current"            # the scanner already had the target revision: nothing was sent
OUTCOME_NEWER = "newer"                # the scanner has a revision above the target: nothing was sent
OUTCOME_WOULD_UPDATE = "would_update"  # check mode: the dry run found that the payload suits the scanner
OUTCOME_WOULD_REFUSE = "would_refuse"  # check mode: the real run would refuse (its code and message)
OUTCOME_PAYLOAD_MISMATCH = "payload_mismatch"  # this payload did not bring the scanner to the target before
OUTCOME_UPDATED = "updated"            # 3 (4 with allow_downgrade), the target revision reached
OUTCOME_INCOMPLETE = "incomplete"      # the payload went to the scanner, the target was not reached
OUTCOME_NOT_UPDATED = "not_updated"    # a failure before any transfer
OUTCOME_BUSY = "busy"                  # 136 after every retry
OUTCOME_CANCELLED = "cancelled"        # 135
OUTCOME_KILLED = "killed"              # the process died by a signal
OUTCOMES = (OUTCOME_CURRENT, OUTCOME_NEWER, OUTCOME_WOULD_UPDATE, OUTCOME_WOULD_REFUSE, OUTCOME_PAYLOAD_MISMATCH,
            OUTCOME_BUSY, OUTCOME_UPDATED, OUTCOME_INCOMPLETE, OUTCOME_NOT_UPDATED, OUTCOME_CANCELLED,
            OUTCOME_KILLED)

PROGRESS_LINE = re.compile(r"^\s*\d+\s?% \[", re.MULTILINE)
CLOSING_LINE = re.compile(r"Exiting with code (-?\d+)(?:: (.*)| \(Error: (.*)\))?\s*$", re.DOTALL)
REVISION_CHANGE = re.compile(r"FirmwareRevision: (\S*) ===> (\S*)")

# With "LegacyErrorCodes" on every 1xx code reaches the caller as 1. Without a record, the
# closing line's message is the only trace of the code; these are the messages that tell.
LEGACY_MESSAGES = (
    ("is in use by another", CODE_DEVICE_BUSY),
    ("Cancelled", CODE_CANCELLED),
    ("Failed to update the device", CODE_UPDATE_FAILED),
    ("Device received malformed data", CODE_MALFORMED_DATA),
    ("Device failed to install firmware", CODE_INSTALL_FAILED),
    ("Failed to parse Firmware Revision from IHS after updating", CODE_NO_REVISION),
    ("Failed to parse Application ROM File ID from IHS after updating", CODE_NO_APPLICATION_ID),
    ("Failed to enable device", CODE_ENABLE_FAILED),
    ("is the same as the device's", CODE_SAME_REVISION),
    ("is older than the device's", CODE_OLDER_REVISION),
    ("The payload's signature is missing or does not verify", CODE_PAYLOAD_SIGNATURE_REFUSED),
    ("is not the device that was updated", CODE_WRONG_DEVICE_AFTER_UPDATE),
)

# The options both modules take: one argument spec here, one documentation fragment
# (plugins/doc_fragments/zentup_common.py).
COMMON_ARGUMENT_SPEC = dict(
    profile=dict(type="str", required=True),
    port=dict(type="str"),
    busy_retries=dict(type="int", default=3),
    busy_delay=dict(type="float", default=10),
    logs_folder=dict(type="path"),
    executable=dict(type="path", default="zentup"),
)

# A cancel's worst case on a host, when nothing else is known: the answer to the final record
# (seven times "HDLTimeout", 60 s by default and at least 25 s) or to a closing command (up to
# ten minutes), whichever is longer, and the pauses after the reset.
DEFAULT_HDL_TIMEOUT_MS = 60000
LEAST_HDL_TIMEOUT_MS = 25000
FINAL_RECORD_FACTOR = 7
CLOSING_COMMAND_SECONDS = 600
RESET_PAUSES_SECONDS = 30


def device_folder(logs_folder, profile, port):
    """The folder of one scanner's logs and reports: profile and port in a readable name and a
    hash of both, so that no two scanners of a host ever share one."""
    key = "%s\n%s" % (profile, port or "")
    readable = profile if not port else "%s@%s" % (profile, port.strip("/"))
    readable = re.sub(r"[^A-Za-z0-9._-]", "_", readable)[:64]
    digest = hashlib.sha1(key.encode("utf-8")).hexdigest()[:8]
    return os.path.join(logs_folder, "devices", "%s-%s" % (readable, digest))


def trusted_folder(path, parent):
    """Raises OSError unless `path` is a folder no other user could have steered: not a symbolic
    link, owned by root or the running user, or, below a folder shared with a group (setgid), a
    folder of that group; and not writable by others. `parent` is the lstat of the folder above."""
    info = os.lstat(path)
    if stat.S_ISLNK(info.st_mode):
        raise OSError(errno.ELOOP, "a symbolic link, not a folder", path)
    if not stat.S_ISDIR(info.st_mode):
        raise OSError(errno.ENOTDIR, "not a folder", path)
    ours = info.st_uid in (0, os.geteuid())
    shared = parent is not None and parent.st_mode & stat.S_ISGID and parent.st_gid == info.st_gid \
        and parent.st_uid in (0, os.geteuid())
    if not (ours or shared):
        raise OSError(errno.EPERM, "belongs to the user %d" % info.st_uid, path)
    if info.st_mode & stat.S_IWOTH:
        raise OSError(errno.EPERM, "writable by every user", path)
    return info


def make_device_folder(logs_folder, path):
    """Creates the logs folder with its parents when it is missing, then the device folder (and
    devices/ above it) with the data folder's group rights. A device folder (or devices/) that is
    a link, or that another user made, is refused with OSError: zentup writes root's logs there."""
    if not os.path.isdir(logs_folder):
        os.makedirs(logs_folder, exist_ok=True)
    above = os.stat(logs_folder)
    for folder in (os.path.dirname(path), path):
        try:
            os.mkdir(folder)
            os.chmod(folder, 0o2775)
        except FileExistsError:
            pass  # made by a run beside this one, or before
        above = trusted_folder(folder, above)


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
    """One finished zentup run: its arguments, process id, status, output and record, and
    whether the module's time limit ended it (SIGTERM, and SIGKILL after the grace)."""

    def __init__(self, arguments, pid, started, returncode, stdout, stderr, record, terminated=False,
                 killed_after_grace=False):
        self.arguments = arguments
        self.pid = pid
        self.started = started
        self.returncode = returncode
        self.stdout = stdout
        self.stderr = stderr
        self.record = record
        self.terminated = terminated
        self.killed_after_grace = killed_after_grace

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
            "timed_out": self.terminated,
        }


class Deadline(object):
    """The end of a module's time for zentup (update_timeout), and how long a run may take to
    end in order after it was asked to (cancel_grace). No limit when `seconds` is None."""

    def __init__(self, seconds, grace, clock=time.monotonic):
        self.clock = clock
        self.at = None if seconds is None else clock() + seconds
        self.seconds = seconds
        self.grace = grace

    def remaining(self):
        return None if self.at is None else max(0.0, self.at - self.clock())

    def passed(self):
        return self.at is not None and self.clock() >= self.at


NO_DEADLINE = Deadline(None, None)


def communicate_within(process, deadline):
    """Waits for the process to end and collects its output. When the deadline passes first,
    zentup gets SIGTERM (its orderly cancel) and the grace to end; only then SIGKILL.
    Returns (stdout, stderr, terminated, killed)."""
    try:
        stdout, stderr = process.communicate(timeout=deadline.remaining())
        return stdout, stderr, False, False
    except subprocess.TimeoutExpired:
        pass
    process.send_signal(signal.SIGTERM)
    try:
        stdout, stderr = process.communicate(timeout=deadline.grace)
        return stdout, stderr, True, False
    except subprocess.TimeoutExpired:
        pass
    process.kill()
    stdout, stderr = process.communicate()
    return stdout, stderr, True, True


def run_zentup(executable, arguments, logs_folder, environment=None, deadline=NO_DEADLINE):
    """Runs zentup once and finds its record."""
    command = [executable] + list(arguments)
    env = dict(os.environ)
    env.update(environment or {})
    started = time.time()
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, env=env)
    stdout, stderr, terminated, killed = communicate_within(process, deadline)
    stdout = stdout.decode("utf-8", "replace")
    stderr = stderr.decode("utf-8", "replace")
    record = find_record(logs_folder, process.pid, started)
    return Run(command, process.pid, started, process.returncode, stdout, stderr, record, terminated, killed)


def run_until_free(executable, arguments, logs_folder, retries, delay, environment=None, sleep=time.sleep,
                   deadline=NO_DEADLINE):
    """Runs zentup, and again after `delay` seconds while it finds the scanner in use (136),
    up to `retries` more times, and only while the deadline leaves time for the wait. Returns
    every run, the last one deciding."""
    runs = []
    while True:
        run = run_zentup(executable, arguments, logs_folder, environment, deadline)
        runs.append(run)
        if run.code != CODE_DEVICE_BUSY or len(runs) > retries:
            return runs
        remaining = deadline.remaining()
        if remaining is not None and remaining <= delay:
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


def refused_by_revision_rule(code, revision_rule):
    """The outcome of zentup's refusal by the revision rule (-e target_revision), which is no
    failure: the scanner is above the target (113) or at it (112). None for other codes."""
    if not revision_rule:
        return None
    if code == CODE_OLDER_REVISION:
        return OUTCOME_NEWER, False, False
    if code == CODE_SAME_REVISION:
        return OUTCOME_CURRENT, False, False
    return None


def judge_update(run, target_revision, revision_rule=True):
    """The outcome of an update run: (outcome, changed, failed). With the revision rule (-e
    target_revision) zentup refuses a scanner that is newer (113) or current (112)."""
    record = run.outcome_record
    if record is None:
        return OUTCOME_KILLED, run.progress_seen or run.killed_after_grace, True
    code = record.get("code")
    if code == CODE_DEVICE_BUSY:
        return OUTCOME_BUSY, False, True
    transferred = transfer_happened(record, run.progress_seen)
    if code == CODE_CANCELLED:
        return OUTCOME_CANCELLED, transferred, True
    refused = refused_by_revision_rule(code, revision_rule)
    if refused:
        return refused
    if (code in (CODE_REVISION_HIGHER, CODE_REVISION_LOWER) and record.get("after")
            and revision_of(record, "after") == target_revision
            and MODEL_MISMATCH_TEXT not in (record.get("message") or "")):
        return OUTCOME_UPDATED, True, False
    if transferred:
        return OUTCOME_INCOMPLETE, True, True
    return OUTCOME_NOT_UPDATED, False, True


def judge_dry_run(run, revision_rule=True):
    """The outcome of a dry run (check mode): (outcome, changed, failed)."""
    record = run.outcome_record
    if record is None:
        return OUTCOME_KILLED, False, True
    code = record.get("code")
    if code == CODE_SUCCESS:
        return OUTCOME_WOULD_UPDATE, True, False
    if code == CODE_DEVICE_BUSY:
        return OUTCOME_BUSY, False, True
    if code == CODE_CANCELLED:
        return OUTCOME_CANCELLED, False, True
    return refused_by_revision_rule(code, revision_rule) or (OUTCOME_WOULD_REFUSE, False, True)


def history_records(logs_folder, contains=None):
    """Every record of the history that parses, oldest first (history.1.jsonl, then
    history.jsonl); with `contains`, only lines holding that text. A line that does not
    parse (torn, or not a record) is passed over."""
    records = []
    for name in reversed(HISTORY_FILES):
        try:
            with open(os.path.join(logs_folder, name), "rb") as history:
                lines = history.read().splitlines()
        except OSError:
            continue
        needle = contains.encode("utf-8") if contains else None
        for raw in lines:
            if needle is not None and needle not in raw:
                continue
            try:
                record = json.loads(raw.decode("utf-8", "replace"))
            except ValueError:
                continue
            if isinstance(record, dict):
                records.append(record)
    return records


def port_argument(record):
    """The -c argument of a record's command line, or None."""
    arguments = record.get("commandLine") or []
    for index, argument in enumerate(arguments[:-1]):
        if argument == "-c":
            return arguments[index + 1]
    return None


def same_scanner(record, serial, profile, port):
    """Whether a record is of this scanner: by its serial number when both know it, else by
    the profile and the port given."""
    identities = [record.get(when) or {} for when in ("before", "after")]
    serials = {identity.get("serialNumber") for identity in identities if identity.get("serialNumber")}
    if serial and serials:
        return serial in serials
    return record.get("profile") == profile and port_argument(record) == (port or None)


def payload_mismatch(logs_folder, payload_sha256, target_revision, serial, profile, port):
    """The message that refuses a re-flash: when the newest earlier update of this scanner with
    these payload bytes ended (2, 3, 4) at a revision other than the target, the payload does
    not bring the target and running it again changes nothing. None otherwise."""
    # An update that ended: a code of the comparison after the restart, and the query after it
    # answered (3 before any transfer, a model that does not match, has no "after").
    earlier = [record for record in history_records(logs_folder, payload_sha256)
               if record.get("payloadSha256") == payload_sha256 and record.get("code") in ENDED_AFTER_UPDATE_CODES
               and record.get("after") and not record.get("dryRun") and same_scanner(record, serial, profile, port)]
    if not earlier:
        return None
    last = earlier[-1]
    reached = revision_of(last, "after")
    if reached == target_revision:
        return None
    return "after this payload on %s the scanner reported %s (before: %s); target_revision is %s" % (
        last.get("time", "(unknown)"), reached or "(none)", revision_of(last, "before") or "(none)", target_revision)


def file_sha256(path):
    """The SHA-256 of a file's bytes, as zentup's history names a payload."""
    digest = hashlib.sha256()
    with open(path, "rb") as handle:
        for chunk in iter(lambda: handle.read(1 << 20), b""):
            digest.update(chunk)
    return digest.hexdigest()


def configuration_folder(executable, environment=os.environ):
    """The configuration folder zentup finds: ZENTUP_CONFIG_FOLDER when it is set, not empty
    and free of "//"; else Configuration beside the program, else next to its folder."""
    named = environment.get("ZENTUP_CONFIG_FOLDER", "")
    if named and "//" not in named:
        return named
    folder = os.path.dirname(os.path.realpath(executable))
    beside = os.path.join(folder, "Configuration")
    if os.path.isdir(beside):
        return beside
    return os.path.join(os.path.dirname(folder), "Configuration")


def host_properties(executable, environment=os.environ):
    """The host's properties.json as zentup finds it; an empty object when it cannot be read."""
    try:
        path = os.path.join(configuration_folder(executable, environment), "properties.json")
        with open(path, "rb") as handle:
            properties = json.loads(handle.read().decode("utf-8-sig"))
    except (OSError, ValueError):
        return {}
    return properties if isinstance(properties, dict) else {}


def default_cancel_grace(properties):
    """Seconds a cancel may take on this host at worst: the longer of seven times its
    "HDLTimeout" (at least 25 s; 60 s when it is not set or cannot be read) and ten minutes,
    plus 30 s for the pauses after the reset."""
    hdl_ms = DEFAULT_HDL_TIMEOUT_MS
    value = properties.get("HDLTimeout")
    if isinstance(value, int) and not isinstance(value, bool) and value > 0:
        hdl_ms = value
    hdl_seconds = max(hdl_ms, LEAST_HDL_TIMEOUT_MS) // 1000
    return max(FINAL_RECORD_FACTOR * hdl_seconds, CLOSING_COMMAND_SECONDS) + RESET_PAUSES_SECONDS


def uses_virtual_port(properties, profile):
    """Whether the profile finds a virtual port that may move when the scanner restarts
    ("UseVirtualPort"): zentup then takes the first matching port after the restart, so two such
    scanners of a host must not be updated at once."""
    profiles = properties.get("Profiles")
    entry = profiles.get(profile) if isinstance(profiles, dict) else None
    value = entry.get("UseVirtualPort") if isinstance(entry, dict) else None
    return isinstance(value, int) and not isinstance(value, bool) and value > 0


def revision_order(revision, target):
    """-1, 0 or 1 as a four-digit revision is below, at or above the target; None when either
    is not a number (zentup then decides)."""
    if not (revision.isdigit() and target.isdigit()):
        return None
    return (int(revision) > int(target)) - (int(revision) < int(target))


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


def find_executable(module, executable):
    """The zentup program: a path as given, a bare name looked up in PATH; None when missing."""
    if os.sep in executable:
        return executable
    return module.get_bin_path(executable, required=False)


def zentup_environment(logs_folder_given, logs_folder):
    """A logs folder given to a module is zentup's data folder too."""
    return {"ZENTUP_DATA_FOLDER": logs_folder} if logs_folder_given else {}


def one_line(text):
    return " ".join((text or "").split())
