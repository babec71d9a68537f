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
    firmware revision a payload holds, by running the installed C(zentup).
  - Queries the scanner first. When it already reports I(target_revision) nothing else runs and
    the result is C(ok). In check mode only that query runs, and C(would_update) tells whether the
    scanner would be updated.
  - Otherwise runs the update and judges it from the run's record in zentup's run history
    (C(history.jsonl), or C(history.1.jsonl) after the history moved on) and the revisions before
    and after it, not from the exit status alone (3 also means that the model did not match).
    A run that finds the scanner in use by another zentup run or program (code 136) is tried
    again after I(busy_delay) seconds, up to I(busy_retries) times.
  - Every run writes its logs and reports with C(-l) into a folder of its own for the scanner
    (profile and port) under C(devices/) in I(logs_folder), which the module creates.
  - Without a history record (the setting C(RunHistory) off, a process killed by a signal) the
    exit status, the closing line and the progress lines of the run decide.
author:
  - zentup developers (@orbelan)
requirements:
  - zentup installed on the host (the Debian package C(zentup))
extends_documentation_fragment:
  - ansible.builtin.action_common_attributes
attributes:
  check_mode:
    support: full
  diff_mode:
    support: none
  platform:
    platforms: posix
options:
  profile:
    description: The interface profile (C(zentup -a)), one of those C(zentup -N) lists.
    type: str
    required: true
  port:
    description:
      - The port (C(zentup -c)), a device path such as C(/dev/ttyUSB0) or a port number.
      - Left out for profiles that find their scanner themselves (USB-OEM, virtual ports).
    type: str
  payload:
    description: The payload file on the host (C(zentup -f)), an absolute path.
    type: path
    required: true
  target_revision:
    description: The four-digit firmware revision the payload brings.
    type: str
    required: true
  model:
    description:
      - The model check (C(zentup -F)), a TopModelNumber or its first characters; with
        I(model_by_name) a model name of C(zentup -M).
      - A scanner of another model is not updated and the task fails.
    type: str
  model_by_name:
    description: I(model) is a model name (C(zentup -r)).
    type: bool
    default: false
  minimum_revision:
    description:
      - The revision rule (C(zentup -e)), four digits; C(9999) lets every update through.
      - zentup refuses a payload whose revision is not above the scanner's, and the task fails.
    type: str
  restart_wait:
    description:
      - Seconds zentup waits for the scanner to restart after the transfer (C(zentup -v)).
      - zentup's own default, 60 seconds, when left out; it never waits less than about 10.
    type: int
  busy_retries:
    description: How many more times to run zentup while the scanner is in use (code 136).
    type: int
    default: 3
  busy_delay:
    description: Seconds to wait before each of those runs.
    type: float
    default: 10
  logs_folder:
    description:
      - zentup's logs folder, which holds the run history; the device folders are made in it.
      - When given, zentup runs with it as its data folder (C(ZENTUP_DATA_FOLDER)).
      - C(/var/log/zentup), the Debian package's data folder, when left out.
    type: path
  executable:
    description: The zentup program.
    type: path
    default: zentup
notes:
  - Needs the rights zentup needs for the scanner and its data folder (the groups C(dialout) and
    C(plugdev), or root).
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

- name: Update a USB-OEM scanner, waiting for another run that holds it
  orbelan.zentup.zentup_update:
    profile: HandheldUsb
    payload: /var/cache/zentup/payloads/handheld-7300q-lt.DAT
    target_revision: "4713"
    busy_retries: 6
    busy_delay: 20
"""

RETURN = r"""
outcome:
  description:
    - C(current) (the scanner had the target revision, nothing ran), C(would_update) (check mode),
      C(updated) (code 3, target reached), C(incomplete) (the payload went to the scanner but the
      target was not reached, as with codes 1, 2, 4, 3 with another revision, a failed transfer or a
      failed query after the restart), C(not_updated) (a failure before any transfer), C(busy) (136
      after every retry), C(cancelled) (135) or C(killed) (the process died by a signal).
  returned: always
  type: str
  sample: updated
would_update:
  description: Whether the scanner lacked the target revision when queried.
  returned: when the query answered
  type: bool
revision_before:
  description: The firmware revision before the update (or found by the query).
  returned: always
  type: str
  sample: "4712"
revision_after:
  description: The firmware revision after the update; the one found when nothing ran.
  returned: always
  type: str
  sample: "4713"
model:
  description: The scanner's TopModelNumber.
  returned: always
  type: str
  sample: HQ7312345678
serial:
  description: The scanner's serial number.
  returned: always
  type: str
  sample: 21347B0419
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
  description: Every zentup run of the task, in order, with its command, code and message.
  returned: always
  type: list
  elements: dict
record:
  description: The history record of the deciding run.
  returned: when there was one
  type: dict
device_folder:
  description: The scanner's folder of logs and reports.
  returned: always
  type: str
"""

import os

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.orbelan.zentup.plugins.module_utils import zentup_runs as zr


def main():
    module = AnsibleModule(
        argument_spec=dict(
            profile=dict(type="str", required=True),
            port=dict(type="str"),
            payload=dict(type="path", required=True),
            target_revision=dict(type="str", required=True),
            model=dict(type="str"),
            model_by_name=dict(type="bool", default=False),
            minimum_revision=dict(type="str"),
            restart_wait=dict(type="int"),
            busy_retries=dict(type="int", default=3),
            busy_delay=dict(type="float", default=10),
            logs_folder=dict(type="path"),
            executable=dict(type="path", default="zentup"),
        ),
        supports_check_mode=True,
    )
    p = module.params
    if p["model_by_name"] and not p["model"]:
        module.fail_json(msg="model_by_name needs a model")
    for name in ("target_revision", "minimum_revision"):
        if p[name] is not None and not (len(p[name]) == 4 and p[name].isdigit()):
            module.fail_json(msg="%s must be four digits, not %r" % (name, p[name]))
    if p["busy_retries"] < 0 or p["busy_delay"] < 0:
        module.fail_json(msg="busy_retries and busy_delay cannot be negative")

    executable = p["executable"]
    if os.sep not in executable:
        executable = module.get_bin_path(executable, required=True)
    logs_folder = p["logs_folder"] or zr.DEFAULT_LOGS_FOLDER
    environment = zr.zentup_environment(p["logs_folder"] is not None, logs_folder)
    folder = zr.device_folder(logs_folder, p["profile"], p["port"])
    try:
        zr.make_device_folder(folder)
    except OSError as error:
        module.fail_json(msg="cannot make the device folder %s: %s" % (folder, error))
    base = zr.zentup_arguments(p["profile"], p["port"], os.path.join(folder, "orblog.txt"))
    target = p["target_revision"]
    all_runs = []
    result = dict(changed=False, outcome="", revision_before="", revision_after="", model="", serial="",
                  attempts=0, busy_refusals=0, runs=[], device_folder=folder)

    def finish(runs, **values):
        all_runs.extend(runs)
        result.update(values)
        result["attempts"] = len(runs)
        result["runs"] = [run.summary() for run in all_runs]
        result["busy_refusals"] = sum(1 for run in all_runs if run.code == zr.CODE_BUSY)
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
        if result.get("failed"):
            module.fail_json(**result)
        module.exit_json(**result)

    def identity(record):
        before = (record or {}).get("before") or {}
        return dict(model=before.get("modelNumber", ""), serial=before.get("serialNumber", ""))

    # The query: what the scanner has now.
    queries = zr.run_until_free(executable, base, logs_folder, p["busy_retries"], p["busy_delay"], environment)
    query = queries[-1]
    record = query.outcome_record
    if record is None or record.get("code") != 0:
        outcome = zr.OUTCOME_BUSY if query.code == zr.CODE_BUSY else (
            zr.OUTCOME_KILLED if record is None else zr.OUTCOME_NOT_UPDATED)
        if query.code == zr.CODE_CANCELLED:
            outcome = zr.OUTCOME_CANCELLED
        reason = ("killed by signal %d" % query.killed_by) if record is None else "ended with code %s: %s" % (
            record.get("code"), zr.one_line(record.get("message")))
        finish(queries, failed=True, outcome=outcome, msg="The query of the scanner %s" % reason, **identity(record))
    # The scanner as the query found it: from the record, else from the query's report.
    information = (zr.read_report(folder, p["profile"]) or {}).get("information") or {}
    current = zr.revision_of(query.record, "before") or information.get("FirmwareRevision", "")
    found = dict(revision_before=current, revision_after=current, would_update=current != target,
                 model=information.get("TopModelNumber", ""), serial=information.get("SerialNumber", ""))
    found.update({key: value for key, value in identity(query.record).items() if value})
    if current == target:
        finish(queries, outcome=zr.OUTCOME_CURRENT, msg="The scanner has revision %s already" % target, **found)
    if module.check_mode:
        finish(queries, changed=True, outcome=zr.OUTCOME_WOULD_UPDATE,
               msg="The scanner has revision %s and would be updated to %s" % (current or "(none)", target), **found)
    all_runs.extend(queries)

    # The update.
    payload = p["payload"]
    if not os.path.isabs(payload):
        payload = os.path.abspath(payload)
    if not os.path.isfile(payload):
        finish([], failed=True, outcome=zr.OUTCOME_NOT_UPDATED, msg="The payload %s is missing" % payload, **found)
    arguments = base + ["-f", payload]
    if p["model"]:
        arguments += (["-r"] if p["model_by_name"] else []) + ["-F", p["model"]]
    if p["minimum_revision"]:
        arguments += ["-e", p["minimum_revision"]]
    if p["restart_wait"] is not None:
        arguments += ["-v", str(p["restart_wait"])]
    updates = zr.run_until_free(executable, arguments, logs_folder, p["busy_retries"], p["busy_delay"], environment)
    update = updates[-1]
    outcome, changed, failed = zr.judge_update(update, target)
    record = update.outcome_record or {}
    before = zr.revision_of(record, "before") or current
    after = zr.revision_of(record, "after")
    values = dict(found, revision_before=before, revision_after=after, changed=changed, failed=failed,
                  outcome=outcome)
    values.update({k: v for k, v in identity(update.record).items() if v})
    if outcome == zr.OUTCOME_UPDATED:
        values["msg"] = "Updated from %s to %s" % (before, after)
    elif update.killed_by is not None:
        values["msg"] = "zentup was killed by signal %d" % update.killed_by
    else:
        values["msg"] = "zentup ended with code %s: %s" % (record.get("code"), zr.one_line(record.get("message")))
    finish(updates, **values)


if __name__ == "__main__":
    main()
