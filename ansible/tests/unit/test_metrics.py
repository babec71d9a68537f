# The metrics module: the text it writes for the scanner entries zentup_facts returns, read back
# as strictly as node_exporter reads it, and how it writes the file.

import json
import os
import stat

import pytest

from ansible.module_utils import basic
from ansible.module_utils.common.text.converters import to_bytes
from ansible_collections.orbelan.zentup.plugins.modules import zentup_metrics

import exposition

FULL = {
    "port": "/dev/ttyACM0", "profile": "UsbComScanner", "kind": "USB/COM", "discovered": True,
    "usb": {"vendor_id": "5E7A", "product_id": "7A73", "serial_number": "21347B0419"},
    "query_ok": True, "query_code": 0, "query_message": None, "queried_at": 1797000000,
    "model": "HQ7312345678", "serial_number": "21347B0419", "revision": "4712",
    "application_rom_file_id": "HQ73APP-0412",
    "health": {"Temperature": "34", "PowerOnHours": "1520", "LaserStatus": "OK", "WatchdogResets": "2"},
    "statistics": {"PowerCycles": "412", "GoodReads": "48211", "KeyPresses": "310", "UptimeMinutes": "91200"},
}
FAILED = dict(FULL, port="/dev/ttyS0", profile="RS232Scanner", kind="RS-232", discovered=False, usb=None,
              query_ok=False, query_code=104, query_message="Failed to open endpoint.", queried_at=1797000042,
              model=None, serial_number=None, revision=None, application_rom_file_id=None, health={}, statistics={})

FULL_SERIES = {
    "zentup_scanner_last_query_success": 1, "zentup_scanner_last_query_timestamp_seconds": 1797000000,
    "zentup_scanner_temperature_celsius": 34, "zentup_scanner_power_on_seconds_total": 1520 * 3600,
    "zentup_scanner_watchdog_resets_total": 2, "zentup_scanner_power_cycles_total": 412,
    "zentup_scanner_good_reads_total": 48211, "zentup_scanner_key_presses_total": 310,
}
HEALTH_SERIES = ("zentup_scanner_temperature_celsius", "zentup_scanner_power_on_seconds_total",
                 "zentup_scanner_watchdog_resets_total")


def without(series, *names):
    return dict((name, value) for name, value in series.items() if name not in names)


# name, entry -> its series besides the info series (name: value), the laser's states (status: value)
CASES = [
    ("full", FULL, FULL_SERIES, {"OK": 1, "Degraded": 0, "Failed": 0}),
    ("no health", dict(FULL, health={}), without(FULL_SERIES, *HEALTH_SERIES), {}),
    ("no health or statistics at all", dict((key, value) for key, value in FULL.items()
                                            if key not in ("health", "statistics")),
     without(FULL_SERIES, *HEALTH_SERIES + ("zentup_scanner_power_cycles_total", "zentup_scanner_good_reads_total",
                                            "zentup_scanner_key_presses_total")), {}),
    ("temperature not a number", dict(FULL, health=dict(FULL["health"], Temperature="n/a")),
     without(FULL_SERIES, "zentup_scanner_temperature_celsius"), {"OK": 1, "Degraded": 0, "Failed": 0}),
    ("temperature with its unit, an empty count", dict(FULL, health=dict(FULL["health"], Temperature="34C"),
                                                       statistics=dict(FULL["statistics"], GoodReads="")),
     without(FULL_SERIES, "zentup_scanner_temperature_celsius", "zentup_scanner_good_reads_total"),
     {"OK": 1, "Degraded": 0, "Failed": 0}),
    ("fractions, a frost and numbers as numbers",
     dict(FULL, queried_at="1797000000", health=dict(FULL["health"], Temperature="-5.5", PowerOnHours="0.25"),
          statistics=dict(FULL["statistics"], GoodReads=48211)),
     dict(FULL_SERIES, zentup_scanner_temperature_celsius=-5.5, zentup_scanner_power_on_seconds_total=900),
     {"OK": 1, "Degraded": 0, "Failed": 0}),
    ("a negative count, a boolean and no query time",
     dict(FULL, queried_at=None, statistics=dict(FULL["statistics"], PowerCycles="-1", KeyPresses=True)),
     without(FULL_SERIES, "zentup_scanner_last_query_timestamp_seconds", "zentup_scanner_power_cycles_total",
             "zentup_scanner_key_presses_total"), {"OK": 1, "Degraded": 0, "Failed": 0}),
    ("degraded laser", dict(FULL, health=dict(FULL["health"], LaserStatus="Degraded")), FULL_SERIES,
     {"OK": 0, "Degraded": 1, "Failed": 0}),
    ("failed laser", dict(FULL, health=dict(FULL["health"], LaserStatus="Failed")), FULL_SERIES,
     {"OK": 0, "Degraded": 0, "Failed": 1}),
    ("a laser status zentup does not name", dict(FULL, health=dict(FULL["health"], LaserStatus="3")), FULL_SERIES,
     {"OK": 0, "Degraded": 0, "Failed": 0, "3": 1}),
    ("failed query", FAILED,
     {"zentup_scanner_last_query_success": 0, "zentup_scanner_last_query_timestamp_seconds": 1797000042}, {}),
    ("query outcome unknown", dict(FAILED, query_ok=None, queried_at=None), {}, {}),
    ("labels to escape", dict(FULL, port="C:\\ports\\\"COM3\"\nx", model="HQ73 \"LT\"", serial_number="\\"),
     FULL_SERIES, {"OK": 1, "Degraded": 0, "Failed": 0}),
]


def identity(entry):
    return dict((label, entry.get(label) or "") for label in ("profile", "port", "serial_number"))


def key(name, labels):
    return name, tuple(sorted(labels.items()))


def expected_values(entry, series, laser):
    labels = identity(entry)
    values = {key("zentup_scanner_info", dict(labels, model=entry.get("model") or "",
                                              revision=entry.get("revision") or "",
                                              application_rom_file_id=entry.get("application_rom_file_id") or "")): 1}
    values.update((key(name, labels), value) for name, value in series.items())
    values.update((key("zentup_scanner_laser_status", dict(labels, status=status)), value)
                  for status, value in laser.items())
    return values


def check_format(text):
    """The text read back as node_exporter reads it: its families, after checking what the format
    and Prometheus' conventions ask of them."""
    families = exposition.parse(text)
    for family in families.values():
        assert family.help, "every family has its HELP"
        assert family.type == ("counter" if family.name.endswith("_total") else "gauge"), family.name
        assert family.samples, "no family without series"
        assert all(timestamp is None for _, _, _, timestamp in family.samples), "no sample has a timestamp"
        assert len(set(tuple(sorted(labels)) for _, labels, _, _ in family.samples)) == 1, (
            "the series of a family have the same labels")
    return families


@pytest.mark.parametrize("name,entry,series,laser", CASES, ids=[case[0] for case in CASES])
def test_the_series_of_a_scanner(name, entry, series, laser):
    text, scanners, count, skipped = zentup_metrics.render([entry])
    check_format(text)
    values = exposition.sample_values(text)
    assert values == expected_values(entry, series, laser)
    assert (scanners, count, skipped) == (1, len(values), [])


def test_every_scanner_in_one_file():
    entries = [dict(entry, port="/dev/ttyUSB%d" % number) for number, (_, entry, _, _) in enumerate(CASES)]
    text, scanners, count, skipped = zentup_metrics.render(entries)
    families = check_format(text)
    expected = {}
    for entry, (_, _, series, laser) in zip(entries, CASES):
        expected.update(expected_values(entry, series, laser))
    assert exposition.sample_values(text) == expected
    assert (scanners, count, skipped) == (len(entries), len(expected), [])
    assert [family.name for family in families.values()] == [family.name for family in zentup_metrics.FAMILIES]
    # The scanners in the order they were given, in every family.
    ports = [labels["port"] for _, labels, _, _ in families["zentup_scanner_info"].samples]
    assert ports == [entry["port"] for entry in entries]


def test_no_scanners_no_series():
    assert zentup_metrics.render([]) == ("", 0, 0, [])


def test_a_repeated_scanner_is_written_once():
    entries = [dict(FAILED, port=None), dict(FAILED, port=None, queried_at=1797000099), FULL, dict(FULL)]
    text, scanners, _, skipped = zentup_metrics.render(entries)
    check_format(text)
    assert scanners == 2
    assert skipped == [identity(dict(FAILED, port=None)), identity(FULL)]
    assert exposition.sample_values(text)[key("zentup_scanner_last_query_timestamp_seconds",
                                              identity(dict(FAILED, port=None)))] == 1797000042


# The reader refuses what node_exporter refuses, so that the checks above mean something.
REFUSED = [
    ("a series twice", "# TYPE a gauge\na{x=\"1\"} 1\na{x=\"1\"} 2\n", "twice"),
    ("a family apart", "# TYPE a gauge\na 1\n# TYPE b gauge\nb 1\na{x=\"2\"} 1\n", "together"),
    ("a TYPE after the samples", "a 1\n# TYPE a gauge\n", "after its samples"),
    ("an unknown escape", "a{x=\"\\t\"} 1\n", "escape"),
    ("a raw quote", "a{x=\"\"\"} 1\n", "expected"),
    ("no final line feed", "a 1", "line feed"),
]


@pytest.mark.parametrize("name,text,refusal", REFUSED, ids=[case[0] for case in REFUSED])
def test_the_reader_refuses_what_the_format_does_not_allow(name, text, refusal):
    with pytest.raises(ValueError, match=refusal):
        exposition.parse(text)


def test_the_reader_sees_a_timestamp():
    [(_, _, _, timestamp)] = exposition.parse("# TYPE a gauge\na 1 1797000000\n")["a"].samples
    assert timestamp == 1797000000


class ModuleEnded(Exception):
    def __init__(self, result):
        super().__init__(result)
        self.result = result


@pytest.fixture
def run_metrics(monkeypatch, tmp_path):
    """Runs the module as Ansible runs it and returns its result."""

    def exit_json(self, **result):
        result.setdefault("changed", False)
        raise ModuleEnded(result)

    def fail_json(self, **result):
        result["failed"] = True
        raise ModuleEnded(result)

    def run(check_mode=False, diff=False, **arguments):
        arguments = dict(arguments, _ansible_check_mode=check_mode, _ansible_diff=diff,
                         _ansible_remote_tmp=str(tmp_path), _ansible_keep_remote_files=False)
        monkeypatch.setattr(basic, "_ANSIBLE_ARGS", to_bytes(json.dumps({"ANSIBLE_MODULE_ARGS": arguments})))
        monkeypatch.setattr(basic.AnsibleModule, "exit_json", exit_json)
        monkeypatch.setattr(basic.AnsibleModule, "fail_json", fail_json)
        with pytest.raises(ModuleEnded) as ended:
            zentup_metrics.main()
        return ended.value.result

    return run


@pytest.fixture
def folder(tmp_path):
    path = tmp_path / "textfile"
    path.mkdir()
    return path


@pytest.fixture
def strict_umask():
    old = os.umask(0o077)
    yield
    os.umask(old)


def test_written_once_and_then_left_alone(run_metrics, folder, strict_umask):
    first = run_metrics(scanners=[FULL, FAILED], textfile_dir=str(folder))
    path = folder / "zentup.prom"
    assert (first["changed"], first["path"], first["scanners"]) == (True, str(path), 2)
    assert path.read_text() == zentup_metrics.render([FULL, FAILED])[0]
    assert stat.S_IMODE(path.stat().st_mode) == 0o644, "node_exporter's user reads it, whatever the umask"
    assert sorted(os.listdir(folder)) == ["zentup.prom"], "no temporary file is left"
    written = path.stat()

    second = run_metrics(scanners=[FULL, FAILED], textfile_dir=str(folder))
    assert not second["changed"]
    after = path.stat()
    assert (after.st_ino, after.st_mtime_ns) == (written.st_ino, written.st_mtime_ns), "not written again"

    warmer = dict(FULL, health=dict(FULL["health"], Temperature="41"))
    third = run_metrics(scanners=[warmer, FAILED], textfile_dir=str(folder), diff=True)
    assert third["changed"]
    assert path.read_text() == zentup_metrics.render([warmer, FAILED])[0]
    assert third["diff"]["before"] == zentup_metrics.render([FULL, FAILED])[0]
    assert third["diff"]["after"] == path.read_text()


@pytest.mark.parametrize("existing", [None, "other", "same"])
def test_check_mode_writes_nothing(run_metrics, folder, existing):
    path = folder / "zentup.prom"
    text = zentup_metrics.render([FULL])[0]
    if existing:
        path.write_text(text if existing == "same" else "# an older file\n")
        path.chmod(0o644)
    before = sorted(os.listdir(folder)), path.read_text() if existing else None
    result = run_metrics(check_mode=True, scanners=[FULL], textfile_dir=str(folder))
    assert result["changed"] == (existing != "same")
    assert (result["scanners"], result["path"]) == (1, str(path))
    assert (sorted(os.listdir(folder)), path.read_text() if existing else None) == before


def test_a_file_of_another_mode_is_written_again(run_metrics, folder):
    path = folder / "custom.prom"
    path.write_text(zentup_metrics.render([FULL])[0])
    path.chmod(0o600)
    result = run_metrics(scanners=[FULL], textfile_dir=str(folder), file_name="custom.prom")
    assert result["changed"]
    assert stat.S_IMODE(path.stat().st_mode) == 0o644


def test_the_temporary_file_is_no_prom_file(run_metrics, folder, monkeypatch):
    """node_exporter reads every *.prom file of the folder, dot-files too: the file being written
    must never be one, and is complete and readable when it takes the file's place."""
    renames = []
    rename = os.rename

    def watched_rename(source, destination, **descriptors):
        assert descriptors["src_dir_fd"] == descriptors["dst_dir_fd"]
        status = os.stat(source, dir_fd=descriptors["src_dir_fd"], follow_symlinks=False)
        with open(os.path.join(str(folder), source)) as handle:
            renames.append((source, destination, stat.S_IMODE(status.st_mode), handle.read()))
        return rename(source, destination, **descriptors)

    monkeypatch.setattr(zentup_metrics.os, "rename", watched_rename)
    run_metrics(scanners=[FULL], textfile_dir=str(folder))
    [(source, destination, mode, text)] = renames
    assert destination == "zentup.prom"
    assert source.startswith("zentup.prom.tmp.") and not source.endswith(".prom") and "/" not in source
    assert (mode, text) == (0o644, zentup_metrics.render([FULL])[0])


def test_a_link_at_the_temporary_name_is_not_written_through(run_metrics, folder, tmp_path, monkeypatch):
    """Another user who guesses the temporary name and puts a link there gains nothing: the
    module takes another name."""
    elsewhere = tmp_path / "shadow"
    elsewhere.write_text("root:x:0:0\n")
    (folder / ("zentup.prom.tmp." + "00" * 8)).symlink_to(elsewhere)
    randomness = [b"\0" * 8, b"\1" * 8]
    monkeypatch.setattr(zentup_metrics.os, "urandom", lambda size: randomness.pop(0))
    result = run_metrics(scanners=[FULL], textfile_dir=str(folder))
    assert result["changed"] and randomness == []
    assert elsewhere.read_text() == "root:x:0:0\n"
    assert sorted(os.listdir(folder)) == ["zentup.prom", "zentup.prom.tmp." + "00" * 8]
    assert (folder / "zentup.prom").read_text() == zentup_metrics.render([FULL])[0]


def test_a_failed_rename_leaves_the_old_file_and_no_temporary_one(run_metrics, folder, monkeypatch):
    path = folder / "zentup.prom"
    path.write_text("# the old file\n")

    def refused_rename(source, destination, **descriptors):
        raise OSError(28, "No space left on device")

    monkeypatch.setattr(zentup_metrics.os, "rename", refused_rename)
    result = run_metrics(scanners=[FULL], textfile_dir=str(folder))
    assert result["failed"] and "No space left on device" in result["msg"]
    assert sorted(os.listdir(folder)) == ["zentup.prom"]
    assert path.read_text() == "# the old file\n"


def test_a_link_at_the_file_name_is_replaced_not_followed(run_metrics, folder, tmp_path):
    elsewhere = tmp_path / "passwd"
    elsewhere.write_text("root:x:0:0\n")
    link = folder / "zentup.prom"
    link.symlink_to(elsewhere)
    assert run_metrics(check_mode=True, scanners=[FULL], textfile_dir=str(folder))["changed"]
    result = run_metrics(scanners=[FULL], textfile_dir=str(folder))
    assert result["changed"]
    assert elsewhere.read_text() == "root:x:0:0\n"
    assert not link.is_symlink() and link.read_text() == zentup_metrics.render([FULL])[0]


def textfile_dir(tmp_path, kind):
    """A textfile_dir of the kind: the real folder, a link to it (also given with a final slash),
    a file or a missing path."""
    real = tmp_path / "real"
    real.mkdir()
    if kind.startswith("link"):
        (tmp_path / "link").symlink_to(real)
        return str(tmp_path / "link") + ("/" if kind.endswith("slash") else "")
    if kind == "file":
        (tmp_path / "file").write_text("")
    return str(tmp_path / kind)


def tree(folder):
    return sorted((root, sorted(folders), sorted(files)) for root, folders, files in os.walk(str(folder)))


# textfile_dir, file_name -> the refusal's words
REFUSALS = [
    ("link", "zentup.prom", "is a link"),
    ("link with a slash", "zentup.prom", "is a link"),
    ("file", "zentup.prom", "is not a folder"),
    ("missing", "zentup.prom", "does not exist"),
    ("real", "zentup.txt", "must end in .prom"),
    ("real", ".prom", "must end in .prom"),
    ("real", "../zentup.prom", "not a path"),
]


@pytest.mark.parametrize("kind,file_name,refusal", REFUSALS, ids=["%s, %s" % case[:2] for case in REFUSALS])
@pytest.mark.parametrize("check_mode", [False, True], ids=["real run", "check mode"])
def test_refused_folders_and_names(run_metrics, tmp_path, kind, file_name, refusal, check_mode):
    path = textfile_dir(tmp_path, kind)
    before = tree(tmp_path)
    result = run_metrics(check_mode=check_mode, scanners=[FULL], textfile_dir=path, file_name=file_name)
    assert result["failed"] and refusal in result["msg"]
    assert not result["changed"]
    assert tree(tmp_path) == before, "nothing written anywhere"


def test_a_folder_at_the_file_name_is_refused(run_metrics, folder):
    (folder / "zentup.prom").mkdir()
    result = run_metrics(scanners=[FULL], textfile_dir=str(folder))
    assert result["failed"] and "is a folder" in result["msg"]
    assert os.listdir(folder / "zentup.prom") == []


def test_no_scanners_empty_the_file(run_metrics, folder):
    run_metrics(scanners=[FULL], textfile_dir=str(folder))
    result = run_metrics(scanners=[], textfile_dir=str(folder))
    assert (result["changed"], result["scanners"], result["series"]) == (True, 0, 0)
    assert (folder / "zentup.prom").read_text() == ""
