# The fleet report's rows, counts and files, from what a roll-out's plan and update said.

import csv
import datetime
import io
import os
import re

import pytest

from ansible_collections.orbelan.zentup.plugins.module_utils import fleet_report as fr


def result(outcome, port, before="4712", after="", code=0, failed=False, msg=""):
    return {"outcome": outcome, "profile": "RS232Scanner", "port": port, "revision_before": before,
            "revision_after": after, "code": code, "failed": failed, "model": "HQ7312345678", "serial": "SN" + port[-1],
            "busy_refusals": 0, "msg": msg}


def run(plan=None, update=None, unreachable=None, stopped="", scope="fleet"):
    hosts = [{"name": "till%d" % number, "store": "Store %d" % number, "target": "4713",
              "scanners": [{"profile": "RS232Scanner", "port": "/dev/ttyS%d" % number}]} for number in range(1, 4)]
    hosts.append({"name": "office", "store": "Office", "target": "4713", "scanners": []})

    def key(number):
        return fr.scanner_key("till%d" % number, "RS232Scanner", "/dev/ttyS%d" % number)

    return {"hosts": hosts, "plan": {key(n): value for n, value in (plan or {}).items()},
            "update": {key(n): value for n, value in (update or {}).items()}, "unreachable": unreachable or {},
            "stopped": stopped, "scope": scope, "payload": "update.S37", "target": "4713", "started": "s",
            "written": "w"}


def WOULD(number):
    return result("would_update", "/dev/ttyS%d" % number)


# plan, update, unreachable, stopped -> the results of till1..till3 and the office, and a detail
CASES = [
    ("updated, current and newer", {1: WOULD(1), 2: result("current", "/dev/ttyS2", "4713", "4713"),
                                    3: result("newer", "/dev/ttyS3", "4714", "4714")},
     {1: result("updated", "/dev/ttyS1", after="4713", code=3)}, {}, "",
     ["updated", "current", "newer", "no_scanners"], None),
    ("a batch not reached", {1: WOULD(1), 2: WOULD(2), 3: WOULD(3)},
     {1: result("incomplete", "/dev/ttyS1", code=122, failed=True)}, {}, "The roll-out stopped before",
     ["incomplete", "not_reached", "not_reached", "no_scanners"], (2, "The roll-out stopped before")),
    ("unreachable in the update and in the plan", {1: WOULD(1), 2: WOULD(2)}, {2: result("updated", "/dev/ttyS2")},
     {"till1": "update", "till3": "plan"}, "",
     ["unreachable", "updated", "unreachable", "no_scanners"], (1, fr.UNREACHABLE_IN_UPDATE)),
    ("stopped before the plan", {}, {}, {}, "The roll-out stopped at \"Refuse a missing payload\": gone",
     ["not_reached", "not_reached", "not_reached", "no_scanners"], (1, "gone")),
    ("a plan that failed", {1: result("would_refuse", "/dev/ttyS1", code=104, failed=True, msg="no answer")}, {},
     {}, "", ["would_refuse", "not_reached", "not_reached", "no_scanners"], (1, "no answer")),
]


@pytest.mark.parametrize("name,plan,update,unreachable,stopped,results,detail", CASES, ids=[c[0] for c in CASES])
def test_every_scanner_and_every_host_is_a_row(name, plan, update, unreachable, stopped, results, detail):
    rows = fr.report_rows(run(plan, update, unreachable, stopped))
    assert [row["result"] for row in rows] == results
    assert rows[-1]["detail"] == fr.NO_SCANNERS
    if detail:
        number, text = detail
        assert text in rows[number - 1]["detail"]
    for row in rows:
        assert row["failed"] == (row["result"] not in ("updated", "current", "newer", "would_update", "not_reached",
                                                       "no_scanners"))


def test_the_files_carry_the_scope_the_counts_and_escaped_texts():
    data = run({1: WOULD(1), 2: WOULD(2)}, {1: result("updated", "/dev/ttyS1", after="4713", code=3),
                                            2: result("incomplete", "/dev/ttyS2", code=122, failed=True,
                                                      msg='<b>"NAK"</b>')},
               scope="partial: --limit till1:till2 (2 of 3 hosts)")
    rows = fr.report_rows(data)
    text = fr.csv_text(rows)
    assert text.splitlines()[0] == ",".join(fr.COLUMNS)
    parsed = list(csv.DictReader(io.StringIO(text)))
    assert [row["result"] for row in parsed] == ["updated", "incomplete", "not_reached", "no_scanners"]
    assert parsed[1]["detail"] == '<b>"NAK"</b>' and parsed[0]["scope"].startswith("partial")
    page = fr.html_text(rows, data)
    assert "&lt;b&gt;&quot;NAK&quot;&lt;/b&gt;" in page and "<b>\"NAK\"" not in page
    assert 'id="scope">Scope: partial: --limit till1:till2' in page
    counts = dict(re.findall(r'id="count-([a-z-]+)"><b>(\d+)</b>', page))
    assert counts == {"scanners": "3", "updated": "1", "current": "0", "newer": "0", "would-update": "0",
                      "failed": "1", "not-reached": "1", "unreachable": "0"}
    assert page.count('<tr class="failed">') == 1


def test_a_host_whose_scanners_could_not_be_found_fails_its_rows():
    data = run({2: WOULD(2)})
    data["discovery_failed"] = {"till1": "the device listing failed: no JSON", "office": "zentup was not found"}
    rows = fr.report_rows(data)
    assert [(row["host"], row["result"], row["failed"]) for row in rows] == [
        ("till1", "discovery_failed", True), ("till2", "not_reached", False), ("till3", "not_reached", False),
        ("office", "discovery_failed", True)]
    assert rows[0]["detail"] == fr.DISCOVERY_FAILED + "the device listing failed: no JSON"
    assert (rows[0]["profile"], rows[0]["port"], rows[0]["label"]) == ("RS232Scanner", "/dev/ttyS1",
                                                                       "failed: scanners not found")


def test_each_run_keeps_its_own_files_beside_the_latest(tmp_path):
    started = datetime.datetime(2026, 12, 17, 3, 40, 0)
    folder = str(tmp_path / "reports")
    first = fr.write_report(folder, "inventory-report", started, {".csv": "one\n", ".html": "<p>one</p>"})
    second = fr.write_report(folder, "inventory-report", started, {".csv": "two\n", ".html": "<p>two</p>"})
    assert [os.path.basename(first), os.path.basename(second)] == ["inventory-report-20261217T034000",
                                                                   "inventory-report-20261217T034000-2"]
    assert sorted(os.listdir(folder)) == sorted(name + extension for name in (
        "inventory-report", "inventory-report-20261217T034000", "inventory-report-20261217T034000-2")
        for extension in (".csv", ".html"))
    with open(os.path.join(folder, "inventory-report.html")) as latest:
        assert latest.read() == "<p>two</p>"
    assert oct(os.stat(second + ".csv").st_mode & 0o777) == "0o644"
