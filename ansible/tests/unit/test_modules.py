# The modules run against the stand-in zentup: which runs they make, and what they report.

import hashlib
import json
import os
import signal

import pytest

from ansible_collections.orbelan.zentup.plugins.modules import zentup_info, zentup_update

BEFORE = {"modelNumber": "HQ7312345678", "serialNumber": "21347B0419", "firmwareRevision": "4712",
          "applicationId": "HQ73APP-0412"}
AFTER = dict(BEFORE, firmwareRevision="4713", applicationId="HQ73APP-0413")
CURRENT = dict(AFTER)

NEWER = dict(BEFORE, firmwareRevision="4714", applicationId="HQ73APP-0414")

QUERY_4712 = {"code": 0, "message": " (Success)", "before": BEFORE}
QUERY_4713 = {"code": 0, "message": " (Success)", "before": CURRENT}
QUERY_4714 = {"code": 0, "message": " (Success)", "before": NEWER}
BUSY = {"code": 136, "message": "Device /dev/ttyS0 is in use by another program"}
UPDATED = {"code": 3, "message": " (Success)\nFirmwareRevision: 4712 ===> 4713\n", "before": BEFORE, "after": AFTER,
           "progress": True}
DOWNGRADED = {"code": 4, "message": " (Success)\nFirmwareRevision: 4714 ===> 4713\n", "before": NEWER, "after": AFTER,
              "progress": True}
REFUSED_NEWER = {"code": 113, "message": "The supplied Firmware Revision (-e) 4713 is older than the device's 4714",
                 "before": NEWER}
DRY_RUN = {"code": 0, "message": "Dry run: the payload suits the device; nothing was sent.", "before": BEFORE}
NAK_LIMIT = {"code": 122, "message": "Failed to update the device. See logs for details.", "before": BEFORE,
             "progress": True}
MODEL_MISMATCH = {"code": 3, "message": " (Model numbers don't match)", "before": BEFORE}
KILLED = {"code": 0, "progress": True, "signal": int(signal.SIGKILL)}
NO_HISTORY_UPDATED = dict(UPDATED, history=False, status=3)
QUERY_FAILED = {"code": 104, "message": "Failed to open endpoint."}

# check mode, extra options, the runs zentup plays -> changed, failed, outcome, revisions, the runs with -f
SCENARIOS = [
    ("already at the target: only the query", False, {}, [QUERY_4713], (False, False, "current", "4713", "4713", 0)),
    ("check mode: the query and the dry run", True, {}, [QUERY_4712, DRY_RUN],
     (True, False, "would_update", "4712", "4712", 1)),
    ("check mode at the target", True, {}, [QUERY_4713], (False, False, "current", "4713", "4713", 0)),
    ("check mode, a newer scanner", True, {}, [QUERY_4714, REFUSED_NEWER], (False, False, "newer", "4714", "4714", 1)),
    ("check mode, another model", True, {"model": "FB90"}, [QUERY_4712, MODEL_MISMATCH],
     (False, True, "would_refuse", "4712", "4712", 1)),
    ("check mode, the query fails", True, {}, [QUERY_FAILED], (False, True, "would_refuse", "", "", 0)),
    ("check mode, busy", True, {}, [QUERY_4712, BUSY, BUSY, BUSY, BUSY], (False, True, "busy", "4712", "4712", 4)),
    ("updated", False, {}, [QUERY_4712, UPDATED], (True, False, "updated", "4712", "4713", 1)),
    ("a newer scanner is not flashed down", False, {}, [QUERY_4714, REFUSED_NEWER],
     (False, False, "newer", "4714", "4714", 1)),
    ("a downgrade allowed", False, {"allow_downgrade": True}, [QUERY_4714, DOWNGRADED],
     (True, False, "updated", "4714", "4713", 1)),
    ("busy at the query, then free", False, {}, [BUSY, BUSY, QUERY_4712, UPDATED],
     (True, False, "updated", "4712", "4713", 1)),
    ("busy at the update, then free", False, {}, [QUERY_4712, BUSY, UPDATED],
     (True, False, "updated", "4712", "4713", 2)),
    ("busy beyond the retries", False, {}, [QUERY_4712, BUSY, BUSY, BUSY, BUSY],
     (False, True, "busy", "4712", "", 4)),
    ("the NAK limit", False, {}, [QUERY_4712, NAK_LIMIT], (True, True, "incomplete", "4712", "", 1)),
    ("another model", False, {"model": "FB90"}, [QUERY_4712, MODEL_MISMATCH],
     (False, True, "not_updated", "4712", "", 1)),
    ("killed by a signal in the transfer", False, {}, [QUERY_4712, KILLED], (True, True, "killed", "4712", "", 1)),
    ("history off: the closing line", False, {}, [dict(QUERY_4712, history=False, report={
        "Information": {"FirmwareRevision": "4712", "TopModelNumber": "HQ7312345678", "SerialNumber": "21347B0419"}}),
        NO_HISTORY_UPDATED],
     (True, False, "updated", "4712", "4713", 1)),
    ("history off: a newer scanner from the closing line", False, {}, [
        dict(QUERY_4714, history=False, report={"Information": {
            "FirmwareRevision": "4714", "TopModelNumber": "HQ7312345678", "SerialNumber": "21347B0419"}}),
        dict(REFUSED_NEWER, history=False)],
     (False, False, "newer", "4714", "4714", 1)),
    ("the query fails", False, {}, [QUERY_FAILED], (False, True, "not_updated", "", "", 0)),
    ("the query is killed", False, {}, [dict(KILLED, progress=False)], (False, True, "killed", "", "", 0)),
]


@pytest.fixture
def payload(tmp_path):
    path = tmp_path / "handheld.S37"
    path.write_text("S0\n")
    return path


@pytest.mark.parametrize("name,check_mode,options,runs,expected", SCENARIOS, ids=[case[0] for case in SCENARIOS])
def test_update(payload, zentup, run_module, name, check_mode, options, runs, expected):
    zentup.play(runs)
    result = run_module(zentup_update, check_mode=check_mode, profile="RS232Scanner", port="/dev/ttyS0",
                        payload=str(payload), target_revision="4713", busy_retries=3, **options)
    changed, failed, outcome, before, after, updates = expected
    assert (result["changed"], result.get("failed", False), result["outcome"]) == (changed, failed, outcome)
    assert (result["revision_before"], result["revision_after"]) == (before, after)
    assert (result["model"], result["serial"]) == (("HQ7312345678", "21347B0419") if before else ("", ""))
    calls = zentup.calls()
    assert len(calls) == len(runs), "every run of the scenario, and no more"
    assert sum("-f" in call["arguments"] for call in calls) == updates
    assert all(("--dry-run" in call["arguments"]) == check_mode for call in calls if "-f" in call["arguments"])
    assert all(("-e" in call["arguments"]) != bool(options.get("allow_downgrade"))
               for call in calls if "-f" in call["arguments"])
    assert [run["code"] for run in result["runs"]] == [None if "signal" in run else run["code"] for run in runs]
    if outcome not in ("killed",) and result["runs"]:
        assert result["code"] == runs[-1]["code"]
    assert result["busy_refusals"] == runs.count(BUSY)
    if runs.count(BUSY) and outcome != "busy":
        assert result["msg"].endswith("after %d run%s that found the scanner in use" % (
            runs.count(BUSY), "" if runs.count(BUSY) == 1 else "s"))


def test_update_passes_the_options_and_a_folder_per_scanner(payload, zentup, run_module):
    zentup.play([QUERY_4712, UPDATED])
    result = run_module(zentup_update, profile="RS232Scanner", port="/dev/ttyS0", payload=str(payload),
                        target_revision="4713", model="7300q LT", model_by_name=True, restart_wait=30)
    query, update = [call["arguments"] for call in zentup.calls()]
    log = os.path.join(result["device_folder"], "orblog.txt")
    assert query == ["-a", "RS232Scanner", "-c", "/dev/ttyS0", "-l", log]
    assert update == query + ["-f", str(payload), "-r", "-F", "7300q LT", "-e", "4713", "-v", "30"]
    assert os.path.isdir(result["device_folder"])
    assert os.path.dirname(result["device_folder"]) == os.path.join(zentup.logs, "devices")
    assert all(call["environment"]["ZENTUP_DATA_FOLDER"] == zentup.logs for call in zentup.calls())
    assert (result["model"], result["serial"]) == ("HQ7312345678", "21347B0419")
    assert result["record"]["after"] == AFTER
    assert result["record"]["payloadSha256"] == result["payload_sha256"] == hashlib.sha256(b"S0\n").hexdigest()


@pytest.mark.parametrize("check_mode,outcome", [(False, "not_updated"), (True, "would_refuse")])
def test_update_without_the_payload_fails_before_any_transfer(tmp_path, zentup, run_module, check_mode, outcome):
    zentup.play([QUERY_4712])
    result = run_module(zentup_update, check_mode=check_mode, profile="RS232Scanner", port="/dev/ttyS0",
                        payload=str(tmp_path / "missing.S37"), target_revision="4713")
    assert (result["changed"], result["failed"], result["outcome"]) == (False, True, outcome)
    assert len(zentup.calls()) == 1


def earlier_update(payload, serial="21347B0419", port="/dev/ttyS0", after="4713", code=3, dry_run=False):
    """A history line of an earlier update of the payload (`after` None: no query after it)."""
    before = dict(BEFORE, serialNumber=serial) if serial else {"firmwareRevision": "4712"}
    record = {"time": "2026-12-16T22:10:03.118+01:00", "pid": 7, "commandLine": [
        "zentup", "-a", "RS232Scanner", "-c", port, "-f", str(payload)], "profile": "RS232Scanner", "device": port,
        "payload": str(payload), "dryRun": dry_run, "payloadSha256": hashlib.sha256(payload.read_bytes()).hexdigest(),
        "code": code, "status": code, "message": "", "before": before}
    if after is not None:
        record["after"] = dict(before, firmwareRevision=after)
    return json.dumps(record) + "\n"


QUERY_4713_NO_SERIAL = {"code": 0, "message": " (Success)", "before": {"firmwareRevision": "4713"}}

# the earlier lines of the history, the query -> whether the module refuses to run the payload again
REFLASHES = [
    ("this scanner ended at 4713 after this payload", ["{\"torn", "earlier"], QUERY_4713, True),
    ("another scanner's run", ["other serial"], QUERY_4713, False),
    ("a dry run of this payload", ["dry run"], QUERY_4713, False),
    ("a failed transfer of this payload", ["failed"], QUERY_4713, False),
    ("a model that did not match, before any transfer", ["model mismatch"], QUERY_4713, False),
    ("no serial number: the same profile and port", ["no serial"], QUERY_4713_NO_SERIAL, True),
    ("no serial number: another port", ["no serial, other port"], QUERY_4713_NO_SERIAL, False),
]


@pytest.mark.parametrize("name,lines,query,refused", REFLASHES, ids=[case[0] for case in REFLASHES])
def test_a_payload_that_did_not_bring_the_target_is_not_run_again(payload, zentup, run_module, name, lines, query,
                                                                  refused):
    made = {"earlier": earlier_update(payload), "other serial": earlier_update(payload, serial="99999X0001"),
            "dry run": earlier_update(payload, dry_run=True, code=3),
            "failed": earlier_update(payload, code=122),
            "model mismatch": earlier_update(payload, code=3, after=None),
            "no serial": earlier_update(payload, serial=None),
            "no serial, other port": earlier_update(payload, serial=None, port="/dev/ttyS1")}
    with open(os.path.join(zentup.logs, "history.jsonl"), "w") as history:
        history.write("".join(made.get(line, line + "\n") for line in lines))
    zentup.play([query, UPDATED])
    result = run_module(zentup_update, profile="RS232Scanner", port="/dev/ttyS0", payload=str(payload),
                        target_revision="4714")
    if refused:
        assert (result["outcome"], result["changed"], result["failed"]) == ("payload_mismatch", False, True)
        assert result["msg"].endswith("after this payload on 2026-12-16T22:10:03.118+01:00 the scanner reported 4713 "
                                      "(before: 4712); target_revision is 4714")
        assert len(zentup.calls()) == 1, "only the query"
    else:
        assert len(zentup.calls()) == 2, "the update ran"


def test_allow_reflash_runs_the_payload_again(payload, zentup, run_module):
    with open(os.path.join(zentup.logs, "history.jsonl"), "w") as history:
        history.write(earlier_update(payload))
    zentup.play([QUERY_4713, dict(UPDATED, before=CURRENT)])
    result = run_module(zentup_update, profile="RS232Scanner", port="/dev/ttyS0", payload=str(payload),
                        target_revision="4714", allow_reflash=True)
    assert result["outcome"] == "incomplete"
    assert len(zentup.calls()) == 2


SLOW_TRANSFER = dict(UPDATED, sleep=60, cancelled={
    "code": 135, "message": "Cancelled; the transfer was stopped and the device was reset."})


@pytest.mark.parametrize("slow,outcome,returncode", [
    (SLOW_TRANSFER, "cancelled", 1),
    (dict(UPDATED, sleep=60), "killed", -9),
], ids=["ends in order", "killed after the grace"])
def test_update_timeout_cancels_in_order_before_it_kills(payload, zentup, run_module, slow, outcome, returncode):
    zentup.play([QUERY_4712, slow])
    result = run_module(zentup_update, profile="RS232Scanner", port="/dev/ttyS0", payload=str(payload),
                        target_revision="4713", update_timeout=2, cancel_grace=2)
    assert (result["outcome"], result["changed"], result["failed"]) == (outcome, True, True)
    assert result["runs"][-1]["timed_out"] and result["runs"][-1]["returncode"] == returncode
    assert result["msg"].startswith("update_timeout (2 s) passed")
    assert ("download mode" in result["msg"]) == (outcome == "killed")


def test_update_diff_shows_the_revisions(payload, zentup, run_module):
    zentup.play([QUERY_4712, DRY_RUN])
    result = run_module(zentup_update, check_mode=True, diff=True, profile="RS232Scanner", port="/dev/ttyS0",
                        payload=str(payload), target_revision="4713")
    assert (result["diff"]["before"], result["diff"]["after"]) == ("firmware_revision: 4712\n",
                                                                   "firmware_revision: 4713\n")


ALWAYS = ("outcome", "revision_before", "revision_after", "model", "serial", "attempts", "busy_refusals", "runs",
          "device_folder")


@pytest.mark.parametrize("options,message", [
    ({"target_revision": "47130"}, "target_revision must be four digits"),
    ({"busy_retries": -1}, "cannot be negative"),
    ({"executable": "no-such-zentup"}, "was not found"),
], ids=["target revision", "retries", "executable"])
def test_early_failures_return_every_value_marked_always(payload, zentup, run_module, options, message):
    zentup.play([])
    arguments = dict(profile="RS232Scanner", port="/dev/ttyS0", payload=str(payload), target_revision="4713")
    arguments.update(options)
    result = run_module(zentup_update, **arguments)
    assert result["failed"] and message in result["msg"]
    assert all(key in result for key in ALWAYS)


def test_model_by_name_needs_a_model(payload, zentup, run_module):
    zentup.play([])
    result = run_module(zentup_update, profile="RS232Scanner", payload=str(payload), target_revision="4713",
                        model_by_name=True)
    assert result["failed"] and "model_by_name is True but all of the following are missing: model" in result["msg"]


def test_a_missing_logs_folder_is_made_with_its_parents(payload, zentup, run_module, tmp_path):
    logs = tmp_path / "new" / "logs"
    zentup.play([QUERY_4713])
    result = run_module(zentup_update, profile="RS232Scanner", port="/dev/ttyS0", payload=str(payload),
                        target_revision="4713", logs_folder=str(logs))
    assert not result.get("failed") and os.path.isdir(result["device_folder"])


REPORT = {
    "Information": {"TopModelNumber": "FB9005302100", "FirmwareRevision": "3306", "SerialNumber": "19221F0077"},
    "Health": {"Temperature": "41"},
    "Statistics": {"GoodReads": "2210417"},
    "attached": 1,
}
ATTACHED = {"Information": {"TopModelNumber": "HQ7312345679", "FirmwareRevision": "4710"}, "Health": {"Temperature": "29"}}
FLATBED = {"modelNumber": "FB9005302100", "serialNumber": "19221F0077", "firmwareRevision": "3306",
           "applicationId": "FB90APP-0331"}


def test_info_returns_the_report_and_the_identity(zentup, run_module):
    zentup.play([BUSY, dict(QUERY_4712, before=FLATBED, report=REPORT, attached_reports=[ATTACHED])])
    result = run_module(zentup_info, profile="FixedUsb", busy_retries=1)
    assert result["changed"] is False and not result.get("failed")
    assert (result["model"], result["serial"], result["firmware_revision"], result["application_id"]) == (
        "FB9005302100", "19221F0077", "3306", "FB90APP-0331")
    assert (result["information"], result["health"], result["statistics"]) == (
        REPORT["Information"], REPORT["Health"], REPORT["Statistics"])
    assert result["attached"] == [{"information": ATTACHED["Information"], "health": ATTACHED["Health"],
                                   "statistics": {}}]
    assert result["attempts"] == 2
    assert [call["arguments"][:2] for call in zentup.calls()] == [["-a", "FixedUsb"]] * 2


@pytest.mark.parametrize("runs,message", [
    ([dict(BUSY)], "ended with code 136"),
    ([{"code": 104, "message": "Failed to open endpoint."}], "ended with code 104: Failed to open endpoint."),
    ([dict(QUERY_4712)], "wrote no JSON report"),
    ([dict(KILLED, progress=False)], "killed by signal 9"),
], ids=["busy", "no answer", "no report", "killed"])
def test_info_fails_without_changing_anything(zentup, run_module, runs, message):
    zentup.play(runs)
    result = run_module(zentup_info, profile="RS232Scanner", port="/dev/ttyS0", busy_retries=0)
    assert result["failed"] and result["changed"] is False
    assert message in result["msg"]


# the query, the payload on the host or not, the further options -> outcome, failed
PLANS = [
    ("to be updated, no payload yet", QUERY_4712, False, {}, "would_update", False),
    ("above the target", QUERY_4714, False, {}, "newer", False),
    ("above the target, downgrade allowed", QUERY_4714, False, {"allow_downgrade": True}, "would_update", False),
    ("at the target", QUERY_4713, False, {}, "current", False),
    ("the payload ended elsewhere before", QUERY_4713, False, {"target_revision": "4714", "history": True},
     "payload_mismatch", True),
    ("a payload on the host that is not the one expected", QUERY_4712, True,
     {"payload_sha256": "0" * 64}, "would_refuse", True),
]


@pytest.mark.parametrize("name,query,on_host,options,outcome,failed", PLANS, ids=[case[0] for case in PLANS])
def test_a_plan_decides_from_the_query_and_the_history(tmp_path, payload, zentup, run_module, name, query, on_host,
                                                       options, outcome, failed):
    options = dict(options)
    digest = hashlib.sha256(payload.read_bytes()).hexdigest()
    if options.pop("history", False):
        with open(os.path.join(zentup.logs, "history.jsonl"), "w") as history:
            history.write(earlier_update(payload))
    options.setdefault("payload_sha256", digest)
    options.setdefault("target_revision", "4713")
    zentup.play([query])
    result = run_module(zentup_update, check_mode=True, profile="RS232Scanner", port="/dev/ttyS0", dry_run=False,
                        payload=str(payload if on_host else tmp_path / "not-copied-yet.S37"), **options)
    assert (result["outcome"], result.get("failed", False)) == (outcome, failed), result["msg"]
    assert len(zentup.calls()) == 1, "only the query"
    assert (result["profile"], result["port"], result["uses_virtual_port"]) == ("RS232Scanner", "/dev/ttyS0", False)
