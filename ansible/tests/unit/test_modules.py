# The modules run against the stand-in zentup: which runs they make, and what they report.

import os
import signal

import pytest

from ansible_collections.orbelan.zentup.plugins.modules import zentup_info, zentup_update

BEFORE = {"modelNumber": "HQ7312345678", "serialNumber": "21347B0419", "firmwareRevision": "4712",
          "applicationId": "HQ73APP-0412"}
AFTER = dict(BEFORE, firmwareRevision="4713", applicationId="HQ73APP-0413")
CURRENT = dict(AFTER)

QUERY_4712 = {"code": 0, "message": " (Success)", "before": BEFORE}
QUERY_4713 = {"code": 0, "message": " (Success)", "before": CURRENT}
BUSY = {"code": 136, "message": "Device /dev/ttyS0 is in use by another program"}
UPDATED = {"code": 3, "message": " (Success)\nFirmwareRevision: 4712 ===> 4713\n", "before": BEFORE, "after": AFTER,
           "progress": True}
NAK_LIMIT = {"code": 122, "message": "Failed to update the device. See logs for details.", "before": BEFORE,
             "progress": True}
MODEL_MISMATCH = {"code": 3, "message": " (Model numbers don't match)", "before": BEFORE}
KILLED = {"code": 0, "progress": True, "signal": int(signal.SIGKILL)}
NO_HISTORY_UPDATED = dict(UPDATED, history=False, status=3)

# check mode, the runs zentup plays -> changed, failed, outcome, revisions, the runs with -f
SCENARIOS = [
    ("already at the target: only the query", False, [QUERY_4713], (False, False, "current", "4713", "4713", 0)),
    ("check mode: only the query", True, [QUERY_4712], (True, False, "would_update", "4712", "4712", 0)),
    ("check mode at the target", True, [QUERY_4713], (False, False, "current", "4713", "4713", 0)),
    ("updated", False, [QUERY_4712, UPDATED], (True, False, "updated", "4712", "4713", 1)),
    ("busy at the query, then free", False, [BUSY, BUSY, QUERY_4712, UPDATED],
     (True, False, "updated", "4712", "4713", 1)),
    ("busy at the update, then free", False, [QUERY_4712, BUSY, UPDATED], (True, False, "updated", "4712", "4713", 2)),
    ("busy beyond the retries", False, [QUERY_4712, BUSY, BUSY, BUSY, BUSY], (False, True, "busy", "4712", "", 4)),
    ("the NAK limit", False, [QUERY_4712, NAK_LIMIT], (True, True, "incomplete", "4712", "", 1)),
    ("another model", False, [QUERY_4712, MODEL_MISMATCH], (False, True, "not_updated", "4712", "", 1)),
    ("killed by a signal in the transfer", False, [QUERY_4712, KILLED], (True, True, "killed", "4712", "", 1)),
    ("history off: the closing line", False, [dict(QUERY_4712, history=False, report={
        "Information": {"FirmwareRevision": "4712", "TopModelNumber": "HQ7312345678", "SerialNumber": "21347B0419"}}),
        NO_HISTORY_UPDATED],
     (True, False, "updated", "4712", "4713", 1)),
    ("the query fails", False, [{"code": 104, "message": "Failed to open endpoint."}],
     (False, True, "not_updated", "", "", 0)),
    ("the query is killed", False, [dict(KILLED, progress=False)], (False, True, "killed", "", "", 0)),
]


@pytest.mark.parametrize("name,check_mode,runs,expected", SCENARIOS, ids=[case[0] for case in SCENARIOS])
def test_update(tmp_path, zentup, run_module, name, check_mode, runs, expected):
    payload = tmp_path / "handheld.S37"
    payload.write_text("S0\n")
    zentup.play(runs)
    result = run_module(zentup_update, check_mode=check_mode, profile="RS232Scanner", port="/dev/ttyS0",
                        payload=str(payload), target_revision="4713", busy_retries=3)
    changed, failed, outcome, before, after, updates = expected
    assert (result["changed"], result.get("failed", False), result["outcome"]) == (changed, failed, outcome)
    assert (result["revision_before"], result["revision_after"]) == (before, after)
    assert (result["model"], result["serial"]) == (("HQ7312345678", "21347B0419") if before else ("", ""))
    calls = zentup.calls()
    assert len(calls) == len(runs), "every run of the scenario, and no more"
    assert sum("-f" in call["arguments"] for call in calls) == updates
    assert [run["code"] for run in result["runs"]] == [None if "signal" in run else run["code"] for run in runs]
    if outcome not in ("killed",) and result["runs"]:
        assert result["code"] == runs[-1]["code"]
    assert result["busy_refusals"] == runs.count(BUSY)
    if runs.count(BUSY) and outcome != "busy":
        assert result["msg"].endswith("after %d run%s that found the scanner in use" % (
            runs.count(BUSY), "" if runs.count(BUSY) == 1 else "s"))


def test_update_passes_the_options_and_a_folder_per_scanner(tmp_path, zentup, run_module):
    payload = tmp_path / "handheld.S37"
    payload.write_text("S0\n")
    zentup.play([QUERY_4712, UPDATED])
    result = run_module(zentup_update, profile="RS232Scanner", port="/dev/ttyS0", payload=str(payload),
                        target_revision="4713", model="7300q LT", model_by_name=True, minimum_revision="4712",
                        restart_wait=30)
    query, update = [call["arguments"] for call in zentup.calls()]
    log = os.path.join(result["device_folder"], "orblog.txt")
    assert query == ["-a", "RS232Scanner", "-c", "/dev/ttyS0", "-l", log]
    assert update == query + ["-f", str(payload), "-r", "-F", "7300q LT", "-e", "4712", "-v", "30"]
    assert os.path.isdir(result["device_folder"])
    assert os.path.dirname(result["device_folder"]) == os.path.join(zentup.logs, "devices")
    assert all(call["environment"]["ZENTUP_DATA_FOLDER"] == zentup.logs for call in zentup.calls())
    assert (result["model"], result["serial"]) == ("HQ7312345678", "21347B0419")
    assert result["record"]["after"] == AFTER


def test_update_without_the_payload_fails_before_any_transfer(tmp_path, zentup, run_module):
    zentup.play([QUERY_4712])
    result = run_module(zentup_update, profile="RS232Scanner", port="/dev/ttyS0",
                        payload=str(tmp_path / "missing.S37"), target_revision="4713")
    assert (result["changed"], result["failed"], result["outcome"]) == (False, True, "not_updated")
    assert len(zentup.calls()) == 1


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
