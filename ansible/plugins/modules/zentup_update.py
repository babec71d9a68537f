#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: zentup_update
short_description: Update one barcode scanner's firmware with zentup
version_added: "1.0.0"
description:
  - Brings one scanner, reached through a zentup interface profile and an optional port, to the
    firmware revision a payload brings, by running the installed C(zentup).
  - Queries the scanner first. When it already reports I(target_revision) nothing else runs and
    the outcome is C(current).
  - Before an update it reads the scanner's run history. When an earlier update of this scanner
    (the same serial number, or the same profile and port when there is none) loaded a payload with
    the same SHA-256 and ended at a revision other than I(target_revision), running it again would
    change nothing, so the outcome is C(payload_mismatch) and nothing runs, unless I(allow_reflash).
  - Then runs the update with I(target_revision) as zentup's revision rule (C(-e)), so that zentup
    refuses a scanner whose revision is above it (outcome C(newer), not a failure), unless
    I(allow_downgrade). The update is judged from the run's record in zentup's run history
    (C(history.jsonl), or C(history.1.jsonl) after the history moved on) and the revisions before
    and after it, not from the exit status alone (3 also means that the model did not match).
  - In check mode runs zentup's dry run (C(--dry-run)) instead of the update, which needs the payload
    on the host. The dry run makes every check the update makes before its transfer, and sends
    nothing but the queries.
    A check-mode run and the real run after it agree on C(current), C(newer), C(would_update) (the
    real run updates) and C(would_refuse) (the real run fails with the same code).
  - A run that finds the scanner in use by another zentup run or program (code 136) is tried again
    after I(busy_delay) seconds, up to I(busy_retries) times.
  - The whole module run is bounded by I(update_timeout). When it passes, zentup is asked to cancel
    (SIGTERM), which it does in order without leaving the scanner in its download mode, and is
    given I(cancel_grace) seconds for it; only then is it killed (SIGKILL).
  - Every run writes its logs and reports with C(-l) into a folder of its own for the scanner
    (profile and port) under C(devices/) in I(logs_folder), which the module creates.
  - Without a history record (the setting C(RunHistory) off, a process killed by a signal) the
    exit status, the closing line and the progress lines of the run decide.
author:
  - zentup developers (@orbelan)
requirements:
  - zentup 1.0.29 or later installed on the host (the Debian package C(zentup)), for C(--dry-run)
    and the payload's digest in the run history
extends_documentation_fragment:
  - ansible.builtin.action_common_attributes
  - orbelan.zentup.zentup_common
attributes:
  check_mode:
    support: full
  diff_mode:
    support: full
    details: The firmware revision before and after.
  platform:
    platforms: posix
options:
  payload:
    description: The payload file on the host (C(zentup -f)); a relative path is taken from the
      module's working folder.
    type: path
    required: true
  target_revision:
    description:
      - The four-digit firmware revision the payload brings.
      - Passed to zentup as its revision rule (C(-e)), so that a scanner above it is not flashed down.
    type: str
    required: true
  allow_downgrade:
    description:
      - Update also a scanner whose revision is above I(target_revision) (no C(-e)). An update that
        ends at the target is then C(updated), also when the revision went down.
    type: bool
    default: false
  payload_sha256:
    description:
      - The SHA-256 the payload must have (64 hexadecimal digits), as published with it. A payload
        on the host with another digest is refused.
      - Without the payload on the host (check mode with I(dry_run) false), the digest by which the
        run history is searched for an earlier update with this payload.
    type: str
  dry_run:
    description:
      - In check mode, run zentup's dry run, which needs the payload on the host.
      - C(false) decides from the query and the run history alone (C(current), C(newer),
        C(payload_mismatch) or C(would_update)), before the payload is copied; the roll-out's plan
        runs so.
    type: bool
    default: true
  allow_reflash:
    description: Run the update even when this payload did not bring this scanner to
      I(target_revision) before (outcome C(payload_mismatch) otherwise).
    type: bool
    default: false
  model:
    description:
      - The model check (C(zentup -F)), a TopModelNumber or its first characters; with
        I(model_by_name) a model name of C(zentup -M).
      - A scanner of another model is not updated and the task fails.
    type: str
  model_by_name:
    description: I(model) is a model name (C(zentup -r)); needs I(model).
    type: bool
    default: false
  restart_wait:
    description:
      - Seconds zentup waits for the scanner to restart after the transfer (C(zentup -v)).
      - zentup's own default, 60 seconds, when left out; it never waits less than about 10.
    type: int
  update_timeout:
    description:
      - Seconds the whole module run may take (the query, the runs while the scanner is busy, the
        update). When they pass, zentup is cancelled in order (SIGTERM).
      - Not C(timeout), which is a keyword of every Ansible task. Ansible's C(async) time limit ends a
        module with SIGKILL; give C(async) more than I(update_timeout) + I(cancel_grace).
    type: int
    default: 1800
  cancel_grace:
    description:
      - Seconds zentup gets to end in order after the time-out's SIGTERM, before it is killed
        (outcome C(killed); the scanner may be left in its download mode).
      - By default the worst case of a cancel on the host, from its C(HDLTimeout) setting in the
        C(properties.json) zentup reads; the longer of seven times C(HDLTimeout) (the answer to the
        final record; at least 25 s, 60 s when unset) and 600 s (the answer to a closing command),
        plus 30 s.
    type: int
notes:
  - Collection 2.0.0 replaced C(minimum_revision) by I(target_revision) as the revision rule and
    I(allow_downgrade).
seealso:
  - module: orbelan.zentup.zentup_info
"""

EXAMPLES = r"""
- name: Update the handheld on the first serial port to 4713
  orbelan.zentup.zentup_update:
    profile: RS232Scanner
    port: /dev/ttyS0
    payload: /var/cache/zentup/payloads/handheld-7300q-lt.S37
    target_revision: "4713"
    model: HQ73
    restart_wait: 30
  register: handheld

- name: Bring a USB-OEM scanner back to 4713, also from a later revision, within 20 minutes
  orbelan.zentup.zentup_update:
    profile: HandheldUsb
    payload: /var/cache/zentup/payloads/handheld-7300q-lt.DAT
    target_revision: "4713"
    allow_downgrade: true
    update_timeout: 1200
    busy_retries: 6
    busy_delay: 20
"""

RETURN = r"""
outcome:
  description:
    - C(current) (the scanner had the target revision; nothing was sent), C(newer) (its revision is
      above the target; nothing was sent), C(would_update) (check mode, the dry run passed),
      C(would_refuse) (check mode, the real run would fail; C(code) and C(message) say how),
      C(payload_mismatch) (this payload did not bring this scanner to the target before),
      C(updated) (target reached), C(incomplete) (the payload went to the scanner but the target was
      not reached, as with codes 1, 2, 3 and 4 with another revision, a failed transfer or a failed
      query after the restart), C(not_updated) (a failure before any transfer), C(busy) (136 after
      every retry), C(cancelled) (135, also after the time-out's SIGTERM) or C(killed) (the process
      died by a signal, also after the time-out's grace).
  returned: always
  type: str
  sample: updated
would_update:
  description: Whether the scanner lacked the target revision when queried.
  returned: when the query answered
  type: bool
revision_before:
  description: The firmware revision before the update (or found by the query); empty when unknown.
  returned: always
  type: str
  sample: "4712"
revision_after:
  description: The firmware revision after the update; the one found when nothing was sent.
  returned: always
  type: str
  sample: "4713"
model:
  description: The scanner's TopModelNumber; empty when unknown.
  returned: always
  type: str
  sample: HQ7312345678
serial:
  description: The scanner's serial number; empty when unknown.
  returned: always
  type: str
  sample: 21347B0419
payload_sha256:
  description: The SHA-256 of the payload on the host, as the run history names it.
  returned: when the payload was read
  type: str
code:
  description: The deciding run's code before the legacy mapping (from its history record).
  returned: when a run ended
  type: int
  sample: 3
message:
  description: The deciding run's closing message.
  returned: when a run ended
  type: str
attempts:
  description: How many times the deciding step ran zentup (more than 1 after code 136).
  returned: always
  type: int
busy_refusals:
  description: How many runs of the task found the scanner in use by another run or program (136).
  returned: always
  type: int
runs:
  description: Every zentup run of the task, in order.
  returned: always
  type: list
  elements: dict
  contains:
    command:
      description: The command line, the program first.
      type: list
      elements: str
    pid:
      description: The process id.
      type: int
    returncode:
      description: The exit status; a negative number for a death by that signal.
      type: int
    code:
      description: The run's code before the legacy mapping; null for a process killed by a signal.
      type: int
    message:
      description: The run's closing message.
      type: str
    from_history:
      description: Whether code and message come from the run's history record (else from its exit
        status and closing line).
      type: bool
    timed_out:
      description: Whether the module's I(update_timeout) ended the run.
      type: bool
record:
  description: The history record of the deciding run (docs/history.schema.json of zentup).
  returned: when there was one
  type: dict
  contains:
    time:
      description: When the run ended (local time with milliseconds and offset).
      type: str
    started:
      description: When the run began.
      type: str
    pid:
      description: The process id.
      type: int
    commandLine:
      description: The arguments, the program first.
      type: list
      elements: str
    profile:
      description: The interface profile.
      type: str
    device:
      description: The device path or port the run used.
      type: str
    payload:
      description: The payload path given with C(-f).
      type: str
    dryRun:
      description: Whether it was a dry run (runs with a payload only).
      type: bool
    payloadSha256:
      description: The SHA-256 of the payload's bytes (runs that loaded a payload only).
      type: str
    code:
      description: The run's code before the legacy mapping.
      type: int
    status:
      description: The exit status the caller saw.
      type: int
    message:
      description: The closing line's message.
      type: str
    before:
      description: The scanner's C(modelNumber), C(serialNumber), C(firmwareRevision) and
        C(applicationId) before the update, where it gave them.
      type: dict
    after:
      description: The same after the update.
      type: dict
device_folder:
  description: The scanner's folder of logs and reports.
  returned: always
  type: str
profile:
  description: The interface profile, as given.
  returned: always
  type: str
port:
  description: The port, as given; empty when none was.
  returned: always
  type: str
uses_virtual_port:
  description: Whether the host's profile finds a virtual port that may move when the scanner
    restarts (C(UseVirtualPort)); two such scanners of a host are not updated at once.
  returned: always
  type: bool
"""

import os

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.orbelan.zentup.plugins.module_utils import zentup_runs as zr


def argument_spec():
    spec = dict(zr.COMMON_ARGUMENT_SPEC)
    spec.update(
        payload=dict(type="path", required=True),
        payload_sha256=dict(type="str"),
        dry_run=dict(type="bool", default=True),
        target_revision=dict(type="str", required=True),
        allow_downgrade=dict(type="bool", default=False),
        allow_reflash=dict(type="bool", default=False),
        model=dict(type="str"),
        model_by_name=dict(type="bool", default=False),
        restart_wait=dict(type="int"),
        update_timeout=dict(type="int", default=1800),
        cancel_grace=dict(type="int"),
    )
    return spec


def identity(record):
    before = (record or {}).get("before") or {}
    return {key: before[field] for key, field in (("model", "modelNumber"), ("serial", "serialNumber"))
            if before.get(field)}


class Update(object):
    """One run of the module: its result, filled in as the steps learn, and its one exit."""

    def __init__(self, module):
        self.module = module
        self.p = module.params
        self.runs = []
        self.diff_after = None  # the revision a check-mode run would bring, for the diff
        self.result = dict(changed=False, outcome="", revision_before="", revision_after="", model="", serial="",
                           attempts=0, busy_refusals=0, runs=[], device_folder="", profile=self.p["profile"],
                           port=self.p["port"] or "", uses_virtual_port=False)

    def finish(self, runs, **values):
        self.runs.extend(runs)
        self.result.update(values)
        result = self.result
        result["attempts"] = len(runs)
        result["runs"] = [run.summary() for run in self.runs]
        result["busy_refusals"] = sum(1 for run in self.runs if run.code == zr.CODE_DEVICE_BUSY)
        if result["busy_refusals"] and result["outcome"] != zr.OUTCOME_BUSY:
            result["msg"] += ", after %d %s that found the scanner in use" % (
                result["busy_refusals"], "run" if result["busy_refusals"] == 1 else "runs")
        deciding = runs[-1] if runs else None
        if deciding is not None:
            if deciding.record is not None:
                result["record"] = deciding.record
            record = deciding.outcome_record or {}
            if record.get("code") is not None:
                result["code"] = record.get("code")
                result["message"] = (record.get("message") or "").strip()
        if self.module._diff:
            after = self.diff_after or result["revision_after"]
            result["diff"] = dict(before="firmware_revision: %s\n" % result["revision_before"],
                                  after="firmware_revision: %s\n" % after,
                                  before_header="%s (%s)" % (self.p["profile"], self.p["port"] or "found by the profile"),
                                  after_header="%s (%s)" % (self.p["profile"], self.p["port"] or "found by the profile"))
        if result.get("failed"):
            self.module.fail_json(**result)
        self.module.exit_json(**result)

    def fail(self, msg, **values):
        self.finish([], failed=True, outcome=values.pop("outcome", zr.OUTCOME_NOT_UPDATED), msg=msg, **values)

    def check_parameters(self):
        value = self.p["target_revision"]
        if not (len(value) == 4 and value.isdigit()):
            self.fail("target_revision must be four digits, not %r" % value)
        if self.p["busy_retries"] < 0 or self.p["busy_delay"] < 0:
            self.fail("busy_retries and busy_delay cannot be negative")
        if self.p["update_timeout"] <= 0 or (self.p["cancel_grace"] is not None and self.p["cancel_grace"] < 0):
            self.fail("update_timeout must be positive and cancel_grace not negative")
        digest = self.p["payload_sha256"]
        if digest is not None and not (len(digest) == 64 and all(c in "0123456789abcdefABCDEF" for c in digest)):
            self.fail("payload_sha256 must be 64 hexadecimal digits, not %r" % digest)

    def prepare(self):
        self.logs_folder = self.p["logs_folder"] or zr.DEFAULT_LOGS_FOLDER
        self.environment = zr.zentup_environment(self.p["logs_folder"] is not None, self.logs_folder)
        self.folder = zr.device_folder(self.logs_folder, self.p["profile"], self.p["port"])
        self.result["device_folder"] = self.folder
        self.check_parameters()
        self.executable = zr.find_executable(self.module, self.p["executable"])
        if self.executable is None:
            self.fail("zentup (%s) was not found on the host" % self.p["executable"])
        try:
            zr.make_device_folder(self.logs_folder, self.folder)
        except OSError as error:
            self.fail("cannot make the device folder %s: %s" % (self.folder, error))
        properties = zr.host_properties(self.executable, dict(os.environ, **self.environment))
        self.result["uses_virtual_port"] = zr.uses_virtual_port(properties, self.p["profile"])
        grace = self.p["cancel_grace"]
        if grace is None:
            grace = zr.default_cancel_grace(properties)
        self.deadline = zr.Deadline(self.p["update_timeout"], grace)
        self.base = zr.zentup_arguments(self.p["profile"], self.p["port"], os.path.join(self.folder, "orblog.txt"))

    def run_until_free(self, arguments):
        return zr.run_until_free(self.executable, arguments, self.logs_folder, self.p["busy_retries"],
                                 self.p["busy_delay"], self.environment, deadline=self.deadline)

    def timed_out_text(self, run):
        if run.killed_after_grace:
            return ("update_timeout (%d s) passed and zentup did not end within cancel_grace (%d s): killed; "
                    "the scanner may be left in download mode" % (self.deadline.seconds, self.deadline.grace))
        return "update_timeout (%d s) passed: zentup was cancelled" % self.deadline.seconds

    def query(self):
        """What the scanner has now: the query's runs; ends the module when the query fails."""
        queries = self.run_until_free(self.base)
        query = queries[-1]
        record = query.outcome_record
        if record is not None and record.get("code") == zr.CODE_SUCCESS:
            return queries
        if query.terminated:
            reason = self.timed_out_text(query)
        elif record is None:
            reason = "killed by signal %d" % query.killed_by
        else:
            reason = "ended with code %s: %s" % (record.get("code"), zr.one_line(record.get("message")))
        if query.code == zr.CODE_DEVICE_BUSY:
            outcome = zr.OUTCOME_BUSY
        elif query.code == zr.CODE_CANCELLED:
            outcome = zr.OUTCOME_CANCELLED
        elif record is None:
            outcome = zr.OUTCOME_KILLED
        elif self.module.check_mode:
            outcome = zr.OUTCOME_WOULD_REFUSE
        else:
            outcome = zr.OUTCOME_NOT_UPDATED
        self.finish(queries, failed=True, outcome=outcome, msg="The query of the scanner %s" % reason,
                    **identity(record))

    def found(self, query):
        """The scanner as the query found it: from the record, else from the query's report."""
        information = (zr.read_report(self.folder, self.p["profile"]) or {}).get("information") or {}
        current = zr.revision_of(query.record, "before") or information.get("FirmwareRevision", "")
        values = dict(revision_before=current, revision_after=current, would_update=current != self.p["target_revision"],
                      model=information.get("TopModelNumber", ""), serial=information.get("SerialNumber", ""))
        values.update(identity(query.record))
        return values

    def update_arguments(self, payload):
        arguments = self.base + ["-f", payload]
        if self.p["model"]:
            arguments += (["-r"] if self.p["model_by_name"] else []) + ["-F", self.p["model"]]
        if not self.p["allow_downgrade"]:
            arguments += ["-e", self.p["target_revision"]]
        if self.p["restart_wait"] is not None:
            arguments += ["-v", str(self.p["restart_wait"])]
        if self.module.check_mode:
            arguments.append("--dry-run")
        return arguments

    def run(self):
        self.prepare()
        target = self.p["target_revision"]
        queries = self.query()
        found = self.found(queries[-1])
        if found["revision_before"] == target:
            self.finish(queries, outcome=zr.OUTCOME_CURRENT, msg="The scanner has revision %s already" % target, **found)
        self.runs.extend(queries)

        payload = os.path.abspath(self.p["payload"])
        planning = self.module.check_mode and not self.p["dry_run"]
        digest = self.payload_digest(payload, planning, found)
        if digest and not self.p["allow_reflash"]:
            mismatch = zr.payload_mismatch(self.logs_folder, digest, target, found["serial"], self.p["profile"],
                                           self.p["port"])
            if mismatch:
                self.fail("Not run again: " + mismatch, outcome=zr.OUTCOME_PAYLOAD_MISMATCH, **found)
        if planning:
            self.finish_plan(found)

        runs = self.run_until_free(self.update_arguments(payload))
        if self.module.check_mode:
            self.finish_dry_run(runs, found)
        self.finish_update(runs, found)

    def payload_digest(self, payload, planning, found):
        """The payload's SHA-256: of the file on the host, which must match payload_sha256 when
        that is given; without the file, only a plan goes on, with the digest given (or none)."""
        expected = (self.p["payload_sha256"] or "").lower() or None
        refused = zr.OUTCOME_WOULD_REFUSE if self.module.check_mode else zr.OUTCOME_NOT_UPDATED
        if not os.path.isfile(payload):
            if planning:
                return expected
            self.fail("The payload %s is missing" % payload, outcome=refused, **found)
        try:
            digest = zr.file_sha256(payload)
        except OSError as error:
            self.fail("The payload %s cannot be read: %s" % (payload, error), outcome=refused, **found)
        found["payload_sha256"] = digest
        if expected and digest != expected:
            self.fail("The payload %s has the SHA-256 %s, not the expected %s" % (payload, digest, expected),
                      outcome=refused, **found)
        return digest

    def finish_plan(self, found):
        """Check mode without the dry run: the query and the history decide."""
        target = self.p["target_revision"]
        if zr.revision_order(found["revision_before"], target) == 1 and not self.p["allow_downgrade"]:
            self.finish([], outcome=zr.OUTCOME_NEWER, msg="The scanner has revision %s, above the target %s" % (
                found["revision_before"], target), **found)
        self.diff_after = target
        self.finish([], changed=True, outcome=zr.OUTCOME_WOULD_UPDATE,
                    msg="The scanner has revision %s and would be updated to %s (planned from the query)" % (
                        found["revision_before"] or "(none)", target), **found)

    def finish_dry_run(self, runs, found):
        run = runs[-1]
        outcome, changed, failed = zr.judge_dry_run(run, not self.p["allow_downgrade"])
        record = run.outcome_record or {}
        values = dict(found, changed=changed, failed=failed, outcome=outcome)
        values.update(identity(run.record))
        if outcome == zr.OUTCOME_WOULD_UPDATE:
            self.diff_after = self.p["target_revision"]
            values["msg"] = "The scanner has revision %s and would be updated to %s" % (
                found["revision_before"] or "(none)", self.p["target_revision"])
        elif run.terminated:
            values["msg"] = self.timed_out_text(run)
        elif run.killed_by is not None:
            values["msg"] = "zentup was killed by signal %d" % run.killed_by
        else:
            values["msg"] = "The dry run ended with code %s: %s" % (record.get("code"), zr.one_line(record.get("message")))
        self.finish(runs, **values)

    def finish_update(self, runs, found):
        update = runs[-1]
        outcome, changed, failed = zr.judge_update(update, self.p["target_revision"], not self.p["allow_downgrade"])
        record = update.outcome_record or {}
        before = zr.revision_of(record, "before") or found["revision_before"]
        after = zr.revision_of(record, "after")
        if outcome in (zr.OUTCOME_NEWER, zr.OUTCOME_CURRENT):
            after = before
        values = dict(found, revision_before=before, revision_after=after, changed=changed, failed=failed,
                      outcome=outcome)
        values.update(identity(update.record))
        if outcome == zr.OUTCOME_UPDATED:
            values["msg"] = "Updated from %s to %s" % (before, after)
        elif outcome == zr.OUTCOME_NEWER:
            values["msg"] = "The scanner has revision %s, above the target %s: not updated" % (
                before, self.p["target_revision"])
        elif update.terminated:
            values["msg"] = self.timed_out_text(update)
            if record.get("message"):
                values["msg"] += ": " + zr.one_line(record.get("message"))
        elif update.killed_by is not None:
            values["msg"] = "zentup was killed by signal %d" % update.killed_by
        else:
            values["msg"] = "zentup ended with code %s: %s" % (record.get("code"), zr.one_line(record.get("message")))
        self.finish(runs, **values)


def main():
    module = AnsibleModule(
        argument_spec=argument_spec(),
        required_if=[("model_by_name", True, ("model",))],
        supports_check_mode=True,
    )
    Update(module).run()


if __name__ == "__main__":
    main()
