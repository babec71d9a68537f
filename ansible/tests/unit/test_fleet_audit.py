# The audit's inventory report: its rows, the problems it marks, the counts by model and by
# revision, and its files, from what zentup_facts said on each host.

import csv
import io
import re

import pytest

from ansible_collections.orbelan.zentup.plugins.module_utils import fleet_audit as fa


def fact(port, profile="UsbComScanner", kind="USB/COM", discovered=True, model="HQ7312345678", serial="21347B0419",
         revision="4713", application="HQ73APP-0413", temperature="34", laser="OK", code=0, message=None, hours="1520",
         good_reads="48211"):
    """An entry of zentup_discovered_scanners; code other than 0: a query that failed."""
    answered = code == 0
    return {
        "port": port, "profile": profile, "kind": kind, "discovered": discovered,
        "usb": {"vendor_id": "5E7A", "product_id": "7A73", "serial_number": serial} if discovered else None,
        "query_ok": answered, "query_code": code, "query_message": message, "queried_at": 1797000000,
        "model": model if answered else None, "serial_number": serial if answered or discovered else None,
        "revision": revision if answered else None, "application_rom_file_id": application if answered else None,
        "health": {"Temperature": temperature, "PowerOnHours": hours, "LaserStatus": laser, "WatchdogResets": "0"}
        if answered else {},
        "statistics": {"PowerCycles": "412", "GoodReads": good_reads, "KeyPresses": "310", "UptimeMinutes": "91200"}
        if answered else {},
    }


RS232 = dict(profile="RS232Scanner", kind="RS-232", discovered=False)
FLATBED = dict(model="FB9005302100", revision="3306", application="FB90APP-0331")
HOSTS = [("harbor-till1", "Harbor Street"), ("millbrook-till1", "Millbrook"), ("quarry-till1", "Quarry Road"),
         ("eastgate-till1", "Eastgate"), ("saltmarsh-till1", "Saltmarsh"), ("backoffice-pc1", "Back Office"),
         ("northfield-till1", "Northfield"), ("lindenfeld-till1", "Lindenfeld")]


def audit(limits=None, scope="fleet", stopped=""):
    """Eight hosts: two scanners that are well, a degraded laser and a hot flatbed, a hand-listed
    scanner that does not answer, a failed listing, an unreachable host, a host without scanners,
    a device without an interface to ask, and a host the audit did not reach."""
    facts = {
        "harbor-till1": [fact("/dev/ttyS0", serial="21347B0501", revision="4712", application="HQ73APP-0412", **RS232),
                         fact("/dev/ttyACM0")],
        "millbrook-till1": [fact("/dev/ttyACM0", laser="Degraded", serial="21347B0502"),
                            fact(None, profile="FixedUsb", kind="USB-OEM", serial="19221F0077", temperature="61",
                                 good_reads="2210417", **FLATBED)],
        "quarry-till1": [fact("/dev/ttyS1", code=104, message="Failed to open endpoint.", **RS232)],
        "backoffice-pc1": [],
        "northfield-till1": [dict(fact(None, profile=None, kind=None, code=None, serial="21347B0503"),
                                  query_code=None, query_message="no interface of the scanner has a profile that fits it")],
    }
    return {"hosts": [{"name": name, "store": store, "max_temperature": (limits or {}).get(name, 50)}
                      for name, store in HOSTS],
            "facts": facts,
            "failed": {"eastgate-till1": "the device listing failed: zentup --list-devices --json ended with status 1"},
            "unreachable": {"saltmarsh-till1": "Failed to connect to the host via ssh: Connection refused"},
            "scope": scope, "stopped": stopped, "started": "2026-12-17 03:40:00", "written": "2026-12-17 03:44:05",
            "max_temperature": 50}


def test_every_scanner_and_every_host_is_a_row():
    rows = fa.report_rows(audit())
    assert [(row["host"], row["port"], row["query"], row["problems"]) for row in rows] == [
        ("harbor-till1", "/dev/ttyS0", "answered", ""),
        ("harbor-till1", "/dev/ttyACM0", "answered", ""),
        ("millbrook-till1", "/dev/ttyACM0", "answered", "laser Degraded"),
        ("millbrook-till1", "", "answered", "temperature 61 above 50"),
        ("quarry-till1", "/dev/ttyS1", "no_answer", "listed by hand, not found or not answering"),
        ("eastgate-till1", "", "listing_failed", "the scanners were not listed"),
        ("saltmarsh-till1", "", "unreachable", "host unreachable"),
        ("backoffice-pc1", "", "no_scanners", ""),
        ("northfield-till1", "", "not_queried", "found, but no interface to ask"),
        ("lindenfeld-till1", "", "not_reached", ""),
    ]
    by_host = {row["host"]: row for row in rows}
    assert (by_host["quarry-till1"]["found"], by_host["quarry-till1"]["code"]) == ("listed by hand", "104")
    assert by_host["quarry-till1"]["detail"] == "Failed to open endpoint."
    assert by_host["saltmarsh-till1"]["detail"].endswith("Connection refused")
    assert by_host["eastgate-till1"]["detail"].startswith("the device listing failed")
    assert by_host["backoffice-pc1"]["detail"] == fa.NO_SCANNERS_DETAIL
    assert by_host["lindenfeld-till1"]["detail"] == fa.NOT_REACHED_DETAIL
    flatbed = rows[3]
    assert (flatbed["store"], flatbed["profile"], flatbed["kind"], flatbed["found"], flatbed["model"], flatbed["serial"],
            flatbed["revision"], flatbed["application_rom_file_id"], flatbed["laser_status"], flatbed["temperature"],
            flatbed["power_on_hours"], flatbed["good_reads"]) == (
        "Millbrook", "FixedUsb", "USB-OEM", "discovered", "FB9005302100", "19221F0077", "3306", "FB90APP-0331", "OK",
        "61", "1520", "2210417")
    assert [row["failed"] for row in rows] == [bool(row["problems"]) for row in rows]


# the health a scanner gave, the host's limit -> the problems marked, and in which cells
HEALTH = [
    ("well", {}, 50, [], []),
    ("a failed laser", {"laser": "Failed"}, 50, ["laser Failed"], ["laser_status"]),
    ("at the limit", {"temperature": "50"}, 50, [], []),
    ("above the limit", {"temperature": "50.5"}, 50, ["temperature 50.5 above 50"], ["temperature"]),
    ("a limit of the host's own", {"temperature": "61"}, "65", [], []),
    ("a temperature that is no number", {"temperature": "n/a"}, 50, [], []),
    ("degraded and hot", {"laser": "Degraded", "temperature": "70"}, 50,
     ["laser Degraded", "temperature 70 above 50"], ["laser_status", "temperature"]),
    ("found, not answering", {"code": 102, "message": "No device"}, 50, ["found, not answering"], ["query"]),
]


@pytest.mark.parametrize("name,health,limit,problems,marked", HEALTH, ids=[case[0] for case in HEALTH])
def test_health_problems_are_marked(name, health, limit, problems, marked):
    data = audit()
    data["facts"]["harbor-till1"] = [fact("/dev/ttyACM0", **health)]
    data["hosts"][0]["max_temperature"] = limit
    row = fa.report_rows(data)[0]
    assert (row["problems"], row["marked"], row["failed"]) == ("; ".join(problems), marked, bool(problems))


def test_the_counts_by_model_and_by_revision():
    rows = fa.report_rows(audit())
    assert fa.tally(rows, "model") == [("HQ7312345678", 3), ("unknown", 2), ("FB9005302100", 1)]
    assert fa.tally(rows, "revision") == [("4713", 2), ("unknown", 2), ("3306", 1), ("4712", 1)]
    assert fa.counts_of(rows) == {"scanners": 6, "stores": 8, "hosts": 8, "answered": 4, "problems": 4,
                                  "unreachable": 1}


def test_the_files_carry_the_rows_the_counts_and_the_marks():
    data = audit(scope="partial: --limit harbor-till1:millbrook-till1 (2 of 8 hosts)")
    data["facts"]["harbor-till1"][1]["query_message"] = '<b>"odd"</b>'
    rows = fa.report_rows(data)
    text = fa.csv_text(rows)
    assert text.splitlines()[0] == ",".join(fa.COLUMNS)
    parsed = list(csv.DictReader(io.StringIO(text)))
    assert [(row["host"], row["query"], row["laser_status"], row["temperature"]) for row in parsed[:4]] == [
        ("harbor-till1", "answered", "OK", "34"), ("harbor-till1", "answered", "OK", "34"),
        ("millbrook-till1", "answered", "Degraded", "34"), ("millbrook-till1", "answered", "OK", "61")]
    assert parsed[1]["detail"] == '<b>"odd"</b>' and parsed[0]["scope"].startswith("partial")

    page = fa.html_text(rows, data)
    assert "&lt;b&gt;&quot;odd&quot;&lt;/b&gt;" in page and '<b>"odd"' not in page
    assert 'id="scope">Scope: partial: --limit harbor-till1:millbrook-till1' in page
    counts = dict(re.findall(r'id="count-([a-z-]+)"><b>(\d+)</b>', page))
    assert counts == {"scanners": "6", "answered": "4", "problems": "4", "unreachable": "1"}
    for kind, expected in (("model", [("3", "HQ7312345678"), ("2", "unknown"), ("1", "FB9005302100")]),
                           ("revision", [("2", "4713"), ("2", "unknown"), ("1", "3306"), ("1", "4712")])):
        group = page[page.index('id="by-%s"' % kind):]
        group = group[:group.index("</div>\n</div>")]
        assert re.findall(r'class="count tally %s"><b>(\d+)</b><span>([^<]*)</span>' % kind, group) == expected
    assert page.count('<tr class="failed">') == 6
    degraded = re.search(r'<tr class="failed">\n<td>Millbrook</td><td>millbrook-till1</td><td>/dev/ttyACM0</td>.*', page)
    assert degraded and '<td class="bad">Degraded</td>' in degraded.group(0)
    assert '<td class="num bad">61</td>' in page
    assert re.search(r'<td class="query bad">no answer</td><td class="problems">listed by hand, not found or not '
                     r'answering<span class="why">Failed to open endpoint.</span></td>', page)
    assert '<td class="query">answered</td><td class="problems"><span class="why">&lt;b&gt;' in page
