# What the modules make of a finished zentup run: the outcome of an update from its record, the
# record found in the history (rotation included), the stand-in record without one.

import datetime
import json
import os
import re

import pytest

from ansible_collections.orbelan.zentup.plugins.module_utils import zentup_runs as zr

BEFORE = {"modelNumber": "HQ7312345678", "serialNumber": "21347B0419", "firmwareRevision": "4712",
          "applicationId": "HQ73APP-0412"}


def identity(revision):
    return dict(BEFORE, firmwareRevision=revision)


def run_with(record=None, returncode=0, stdout="", stderr=""):
    return zr.Run(["zentup"], 4242, 0.0, returncode, stdout, stderr, record)


PROGRESS = " 10% [#######     ]\n 20% [##############]\n"

# record (code, message, before, after), progress lines, process status -> outcome, changed, failed
JUDGEMENTS = [
    ("3, target reached", dict(code=3, after=identity("4713")), "", 3, ("updated", True, False)),
    ("3, another revision", dict(code=3, after=identity("4714")), "", 3, ("incomplete", True, True)),
    ("3, model mismatch before the transfer", dict(code=3, message=" (Model numbers don't match)"), "", 3,
     ("not_updated", False, True)),
    ("3, model mismatch after the transfer", dict(code=3, message=" (Model numbers don't match)",
                                                  after=identity("4713")), "", 3, ("incomplete", True, True)),
    ("2, unchanged", dict(code=2, after=identity("4712")), "", 2, ("incomplete", True, True)),
    ("4, lower", dict(code=4, after=identity("4711")), "", 4, ("incomplete", True, True)),
    ("4, down to the target (allow_downgrade)", dict(code=4, after=identity("4713")), "", 4, ("updated", True, False)),
    ("1, Unknown", dict(code=1, message="Unknown", after=identity("47x3")), "", 1, ("incomplete", True, True)),
    ("105, no answer after the restart", dict(code=105), "", 1, ("incomplete", True, True)),
    ("117, not enabled again", dict(code=117, after=identity("4713")), "", 1, ("incomplete", True, True)),
    ("109 after the transfer", dict(code=109, after={"modelNumber": "HQ7312345678"}), "", 1,
     ("incomplete", True, True)),
    ("109 before the transfer", dict(code=109, before={"modelNumber": "HQ7312345678"}), "", 1,
     ("not_updated", False, True)),
    ("110 after the transfer", dict(code=110, after={"firmwareRevision": "4713"}), "", 1, ("incomplete", True, True)),
    ("110 before the transfer", dict(code=110), "", 1, ("not_updated", False, True)),
    ("102 after the transfer", dict(code=102), "", 1, ("incomplete", True, True)),
    ("102 before the query", dict(code=102, before=None), "", 1, ("not_updated", False, True)),
    ("122, the NAK limit", dict(code=122), PROGRESS, 1, ("incomplete", True, True)),
    ("122 before the first tenth", dict(code=122), "", 1, ("incomplete", True, True)),
    ("104, no answer before", dict(code=104, before=None), "", 1, ("not_updated", False, True)),
    ("112, the scanner at the target", dict(code=112), "", 1, ("current", False, False)),
    ("113, the scanner above the target", dict(code=113), "", 1, ("newer", False, False)),
    ("114, payload for another device", dict(code=114), "", 1, ("not_updated", False, True)),
    ("136, busy", dict(code=136, before=None), "", 1, ("busy", False, True)),
    ("138, the payload's signature refused", dict(code=138), "", 1, ("not_updated", False, True)),
    ("140, another device after the restart", dict(code=140, after=identity("4713")), "", 1,
     ("incomplete", True, True)),
    ("135 before the transfer", dict(code=135, message="Cancelled."), "", 1, ("cancelled", False, True)),
    ("135 in the transfer", dict(code=135, message="Cancelled; the transfer was stopped and the device was reset."),
     PROGRESS, 1, ("cancelled", True, True)),
    ("135 after the transfer", dict(code=135, message="Cancelled after the transfer; the device was not queried again."),
     PROGRESS, 1, ("cancelled", True, True)),
    ("0, nothing updated", dict(code=0), "", 0, ("not_updated", False, True)),
]


@pytest.mark.parametrize("name,fields,stdout,status,expected", JUDGEMENTS, ids=[case[0] for case in JUDGEMENTS])
def test_an_update_is_judged_by_its_record(name, fields, stdout, status, expected):
    record = {"code": fields["code"], "status": status, "message": fields.get("message", ""), "before": BEFORE}
    record.update({key: value for key, value in fields.items() if key in ("before", "after")})
    record = {key: value for key, value in record.items() if value is not None}
    assert zr.judge_update(run_with(record, status, stdout), "4713") == expected


# No record: status, closing line and progress lines -> outcome, changed, failed
WITHOUT_RECORD = [
    ("3 with the revisions on the closing line", 3, "",
     "Exiting with code 3:  (Success)\nFirmwareRevision: 4712 ===> 4713\nApplicationROMFileID: A ===> B\n",
     ("updated", True, False)),
    ("3, model mismatch", 3, "", "Exiting with code 3:  (Model numbers don't match)\n", ("not_updated", False, True)),
    ("2", 2, PROGRESS, "Exiting with code 2:  (Success)\nFirmwareRevision: 4712 ===> 4712\n",
     ("incomplete", True, True)),
    ("legacy 1, busy", 1, "", "Exiting with code 1 (Error: Device /dev/ttyS0 is in use by another program)\n",
     ("busy", False, True)),
    ("legacy 1, failed transfer", 1, PROGRESS,
     "Exiting with code 1 (Error: Failed to update the device. See logs for details.)\n", ("incomplete", True, True)),
    ("legacy 1, cancelled before", 1, "", "Exiting with code 1 (Error: Cancelled.)\n", ("cancelled", False, True)),
    ("legacy 1, a query failure", 1, "", "Exiting with code 1 (Error: Failed to query Information.)\n",
     ("not_updated", False, True)),
    ("legacy 1, another device after the restart", 1, PROGRESS,
     "Exiting with code 1 (Error: The device that answered after the restart is not the device that was updated "
     "(serial number A before, B after).)\n", ("incomplete", True, True)),
    ("136 without the legacy mapping", 136, "", "Exiting with code 136 (Error: Device x is in use by another zentup run"
     " (process 77))\n", ("busy", False, True)),
    ("killed in the transfer", -9, PROGRESS, "", ("killed", True, True)),
    ("killed before the transfer", -15, "", "", ("killed", False, True)),
]


@pytest.mark.parametrize("name,status,stdout,stderr,expected", WITHOUT_RECORD, ids=[case[0] for case in WITHOUT_RECORD])
def test_without_a_record_the_status_and_the_closing_line_decide(name, status, stdout, stderr, expected):
    assert zr.judge_update(run_with(None, status, stdout, stderr), "4713") == expected


def history_line(pid, time, code=0, **extra):
    record = {"time": time.isoformat(timespec="milliseconds"), "pid": pid, "code": code}
    record.update(extra)
    return json.dumps(record, separators=(",", ":"))


NOW = datetime.datetime(2026, 12, 17, 3, 51, 12, 406000).astimezone()
LATER = NOW + datetime.timedelta(seconds=20)
EARLIER = NOW - datetime.timedelta(hours=3)

# history.jsonl and history.1.jsonl (lists of lines, None: no file) -> the code found
HISTORIES = [
    ("in history.jsonl", [history_line(11, LATER), history_line(4242, LATER, 3), history_line(12, LATER)], None, 3),
    ("moved to history.1.jsonl", [history_line(11, LATER)], [history_line(4242, LATER, 122)], 122),
    ("the newest line of the process", [history_line(4242, LATER, 136), history_line(4242, LATER, 3)], None, 3),
    ("an older run of the same process id", [history_line(4242, EARLIER, 3)], None, None),
    ("next to a torn and a foreign line", ['{"pid":4242,"co', "not json", history_line(4242, LATER, 2),
                                           history_line(42420, LATER, 4)], None, 2),
    ("a pid that only starts alike", [history_line(42421, LATER, 4)], None, None),
    ("no history", None, None, None),
]


@pytest.mark.parametrize("name,current,older,expected", HISTORIES, ids=[case[0] for case in HISTORIES])
def test_the_record_is_found_in_the_history_and_its_older_generation(tmp_path, name, current, older, expected):
    for file_name, lines in (("history.jsonl", current), ("history.1.jsonl", older)):
        if lines is not None:
            (tmp_path / file_name).write_text("".join(line + "\n" for line in lines))
    record = zr.find_record(str(tmp_path), 4242, NOW.timestamp())
    assert (record or {}).get("code") == expected


def test_each_scanner_has_a_folder_of_its_own(tmp_path):
    folders = {
        zr.device_folder(str(tmp_path), profile, port)
        for profile, port in [("RS232Scanner", "/dev/ttyS0"), ("RS232Scanner", "/dev/ttyS1"),
                              ("RS232Scanner", "/dev/tty/S0"), ("RS232Scanner", "/dev/tty_S0"),
                              ("SingleCable", "/dev/ttyS0"), ("HandheldUsb", None), ("Line Fixed", "3")]
    }
    assert len(folders) == 7
    assert all(os.path.dirname(folder) == str(tmp_path / "devices") for folder in folders)
    assert zr.device_folder(str(tmp_path), "RS232Scanner", "/dev/ttyS0") in folders


def steer_with_a_link(logs, folder):
    os.makedirs(os.path.join(logs, "elsewhere"))
    os.symlink(os.path.join(logs, "elsewhere"), folder)


def steer_with_another_users_folder(logs, folder):
    os.makedirs(folder)
    os.chown(folder, 65534, 65534)


def steer_with_a_folder_for_everyone(logs, folder):
    os.makedirs(folder)
    os.chmod(folder, 0o777)


STEERED_FOLDERS = [
    ("a link", steer_with_a_link, False),
    ("another user's folder", steer_with_another_users_folder, True),
    ("writable by every user", steer_with_a_folder_for_everyone, False),
]


@pytest.mark.parametrize("name,steer,needs_root", STEERED_FOLDERS, ids=[case[0] for case in STEERED_FOLDERS])
def test_a_device_folder_another_user_could_steer_is_refused(tmp_path, name, steer, needs_root):
    if needs_root and os.geteuid() != 0:
        pytest.skip("needs root to give a folder away")
    logs = str(tmp_path)
    folder = zr.device_folder(logs, "RS232Scanner", "/dev/ttyS0")
    os.makedirs(os.path.dirname(folder))
    steer(logs, folder)
    with pytest.raises(OSError):
        zr.make_device_folder(logs, folder)
    if os.path.isdir(os.path.join(logs, "elsewhere")):
        assert os.listdir(os.path.join(logs, "elsewhere")) == []


def test_a_device_folder_is_made_and_made_again(tmp_path):
    folder = zr.device_folder(str(tmp_path / "logs"), "RS232Scanner", "/dev/ttyS0")
    zr.make_device_folder(str(tmp_path / "logs"), folder)
    zr.make_device_folder(str(tmp_path / "logs"), folder)
    assert os.path.isdir(folder) and not os.path.islink(folder)


SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "src")


def source_codes():
    """The codes zentup's source names: {CODE_DEVICE_BUSY: 136, ...} from kCodeDeviceBusy."""
    with open(os.path.join(SOURCE, "core", "codes.h")) as header:
        text = header.read()
    return {re.sub(r"(?<=[a-z0-9])(?=[A-Z])", "_", name).upper(): int(value)
            for name, value in re.findall(r"constexpr int k(Code\w+) = (\d+);", text)}


def source_texts():
    texts = []
    for folder, _, names in os.walk(SOURCE):
        for name in names:
            if name.endswith((".h", ".cpp")):
                with open(os.path.join(folder, name), encoding="utf-8") as source:
                    texts.append(source.read())
    return "\n".join(texts)


def test_the_codes_are_zentups():
    codes = source_codes()
    assert len(codes) > 30, "codes.h was read"
    ours = {name: value for name, value in vars(zr).items() if name.startswith("CODE_")}
    assert ours and {name: codes.get(name) for name in ours} == ours


def test_the_texts_read_from_closing_lines_are_zentups():
    source = source_texts()
    texts = [text for text, _ in zr.LEGACY_MESSAGES] + list(zr.CANCELLED_IN_TRANSFER_TEXTS) + [zr.MODEL_MISMATCH_TEXT]
    missing = [text for text in texts if text not in source]
    assert missing == []


def test_the_default_cancel_grace_follows_the_hosts_hdl_timeout(tmp_path):
    executable = tmp_path / "bin" / "zentup"
    (tmp_path / "bin" / "Configuration").mkdir(parents=True)
    executable.write_text("")
    properties = tmp_path / "bin" / "Configuration" / "properties.json"
    cases = [(None, 630), ('{"HDLTimeout": 60000}', 630), ('\ufeff{"HDLTimeout": 120000}', 870),
             ('{"HDLTimeout": 1000}', 630), ("not json", 630), ("[1]", 630)]
    for text, expected in cases:
        if text is None:
            assert not properties.exists()
        else:
            properties.write_text(text, encoding="utf-8")
        assert zr.default_cancel_grace(zr.host_properties(str(executable), {})) == expected, text


def test_a_profile_uses_a_virtual_port_by_its_setting():
    properties = {"Profiles": {"UsbComScanner": {"UseVirtualPort": 1}, "RS232Scanner": {}, "Odd": {"UseVirtualPort": "1"}}}
    assert [zr.uses_virtual_port(properties, name) for name in ("UsbComScanner", "RS232Scanner", "Odd", "None")] == [
        True, False, False, False]
    assert zr.uses_virtual_port({}, "UsbComScanner") is False
