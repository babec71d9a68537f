# -*- coding: utf-8 -*-
# The fleet report of a roll-out: a row for every scanner of the hosts in the run's scope (and one
# for a host that lists none), from what the plan and the update said of it, as CSV and as one
# HTML page that needs no other file. Plain functions of plain data; the callback
# orbelan.zentup.fleet_report collects the data while the playbook runs and writes the files with
# write_report, which the audit's callback (orbelan.zentup.fleet_audit) shares.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import csv
import html
import io
import os

COLUMNS = ("store", "host", "profile", "port", "model", "serial", "target_revision", "revision_before",
           "revision_after", "result", "code", "busy_refusals", "detail", "plan", "scope")

LABELS = {
    "updated": "updated",
    "current": "up to date",
    "newer": "newer than the target",
    "would_update": "would update",
    "would_refuse": "failed: would be refused",
    "payload_mismatch": "failed: the payload does not bring the target",
    "not_reached": "not reached",
    "no_scanners": "no scanners listed",
    "unreachable": "failed: host unreachable",
    "incomplete": "failed: update incomplete",
    "not_updated": "failed: not updated",
    "busy": "failed: scanner in use",
    "cancelled": "failed: cancelled",
    "killed": "failed: zentup killed",
    "error": "failed: task error",
    "discovery_failed": "failed: scanners not found",
}
GOOD = frozenset(("updated", "current", "newer", "would_update"))
NEUTRAL = frozenset(("not_reached", "no_scanners"))

UNREACHABLE_IN_UPDATE = "unreachable during the update: the next run reads the host's history"
UNREACHABLE_IN_PLAN = "unreachable for the plan: its scanners were not asked"
NO_SCANNERS = "the host lists no scanners (zentup_scanners)"
DISCOVERY_FAILED = "the host's scanners could not be found, and none was planned: "


def report_folder(extra_vars, working_folder=None):
    """Where the reports go: zentup_report_folder given with -e, else fleet-report/ in the folder
    the command was started in."""
    folder = extra_vars.get("zentup_report_folder") or os.path.join(working_folder or os.getcwd(), "fleet-report")
    return os.path.abspath(str(folder))


def free_stem(folder, stem, extensions=(".csv",)):
    """A run's own name: its start, and a number after it when another run started in the same
    second."""
    candidate, number = stem, 1
    while any(os.path.exists(os.path.join(folder, candidate + extension)) for extension in extensions):
        number += 1
        candidate = "%s-%d" % (stem, number)
    return candidate


def replace_file(path, text):
    """Writes the file whole under a temporary name beside it, then renames it."""
    temporary = "%s.%d.tmp" % (path, os.getpid())
    with open(temporary, "w", encoding="utf-8") as handle:
        handle.write(text)
    os.chmod(temporary, 0o644)
    os.replace(temporary, path)


def write_report(folder, name, started, texts):
    """Writes a run's report files, `texts` by extension: the run's own, <name>-<start><extension>
    named by the run's start, and the same as <name><extension>, the latest run's. Returns the
    run's own path without its extension."""
    os.makedirs(folder, exist_ok=True)
    stem = free_stem(folder, "%s-%s" % (name, started.strftime("%Y%m%dT%H%M%S")), tuple(texts))
    for extension, text in texts.items():
        replace_file(os.path.join(folder, stem + extension), text)
        replace_file(os.path.join(folder, name + extension), text)
    return os.path.join(folder, stem)


def scanner_key(host, profile, port):
    return (host, profile or "", port or "")


def one_line(text):
    return " ".join(str(text or "").split())


def row_from_result(row, result):
    """Fills a row from a zentup_update result."""
    row.update(model=result.get("model", ""), serial=result.get("serial", ""),
               revision_before=result.get("revision_before", ""), revision_after=result.get("revision_after", ""),
               result=result.get("outcome") or "error", code=result.get("code", ""),
               busy_refusals=result.get("busy_refusals", ""), detail=one_line(result.get("msg", "")))


def scanner_row(host, scanner, run):
    """The row of one scanner: its update's result, else what became of its host, else its plan."""
    key = scanner_key(host["name"], scanner.get("profile"), scanner.get("port"))
    row = dict.fromkeys(COLUMNS, "")
    row.update(store=host.get("store", ""), host=host["name"], profile=scanner.get("profile", ""),
               port=scanner.get("port", ""), target_revision=scanner.get("target_revision") or host.get("target", ""),
               scope=run["scope"])
    planned = run["plan"].get(key)
    if planned is not None:
        row["plan"] = planned.get("outcome") or "error"
    updated = run["update"].get(key)
    unreachable = run["unreachable"].get(host["name"])
    if updated is not None and "outcome" in updated:
        row_from_result(row, updated)
    elif unreachable == "update":
        if planned is not None:
            row_from_result(row, planned)
        row.update(result="unreachable", detail=UNREACHABLE_IN_UPDATE)
    elif unreachable == "plan":
        row.update(result="unreachable", detail=UNREACHABLE_IN_PLAN)
    elif planned is not None and row["plan"] != "would_update":
        row_from_result(row, planned)
    else:
        if planned is not None:
            row_from_result(row, planned)
        row.update(result="not_reached", revision_after="",
                   detail=run.get("stopped") or "the roll-out did not reach this host's batch")
        if planned is None and not run.get("stopped"):
            row["detail"] = "the host was not planned"
    return row


def report_rows(run):
    """Every row of the report, hosts in inventory order. `run`: hosts (name, store, target,
    scanners), plan and update (results by scanner_key), unreachable (host: "plan" or "update"),
    stopped (why the roll-out ended early, or ""), scope, and discovery_failed (host: why
    zentup's device listing failed there)."""
    rows = []
    for host in run["hosts"]:
        failed_discovery = run.get("discovery_failed", {}).get(host["name"])
        if failed_discovery is not None and host["name"] not in run["unreachable"]:
            for scanner in host.get("scanners") or [{}]:
                row = dict.fromkeys(COLUMNS, "")
                row.update(store=host.get("store", ""), host=host["name"], profile=scanner.get("profile", ""),
                           port=scanner.get("port", ""), result="discovery_failed",
                           detail=DISCOVERY_FAILED + failed_discovery, scope=run["scope"],
                           target_revision=scanner.get("target_revision") or host.get("target", ""))
                rows.append(row)
            continue
        if not host.get("scanners"):
            row = dict.fromkeys(COLUMNS, "")
            row.update(store=host.get("store", ""), host=host["name"], result="no_scanners", detail=NO_SCANNERS,
                       scope=run["scope"], target_revision=host.get("target", ""))
            if run["unreachable"].get(host["name"]):
                row.update(result="unreachable", detail=UNREACHABLE_IN_PLAN)
            rows.append(row)
            continue
        for scanner in host["scanners"]:
            rows.append(scanner_row(host, scanner, run))
    for row in rows:
        row["failed"] = row["result"] not in GOOD and row["result"] not in NEUTRAL
        row["label"] = LABELS.get(row["result"], "failed: " + row["result"])
    return rows


def counts_of(rows):
    def count(result):
        return sum(1 for row in rows if row["result"] == result)

    return {
        "scanners": sum(1 for row in rows if row["result"] != "no_scanners"),
        "stores": len({row["store"] for row in rows}),
        "hosts": len({row["host"] for row in rows}),
        "updated": count("updated"),
        "current": count("current"),
        "newer": count("newer"),
        "would-update": count("would_update"),
        "failed": sum(1 for row in rows if row["failed"]),
        "not-reached": count("not_reached"),
        "unreachable": count("unreachable"),
    }


def csv_text(rows):
    out = io.StringIO()
    writer = csv.writer(out, quoting=csv.QUOTE_ALL, lineterminator="\n")
    writer.writerow(COLUMNS)
    for row in rows:
        writer.writerow([row[column] for column in COLUMNS])
    # The header is not quoted, as scripts of the first version read it.
    text = out.getvalue()
    header, rest = text.split("\n", 1)
    return ",".join(COLUMNS) + "\n" + rest


STYLE = """
  body { font-family: "DejaVu Sans", Arial, sans-serif; margin: 24px 32px; color: #1d2733; background: #fff; }
  h1 { font-size: 22px; margin: 0 0 4px 0; }
  p.about { margin: 0 0 10px 0; color: #4a5868; font-size: 13px; }
  p.note { background: #fff6d6; border: 1px solid #e2c35a; padding: 6px 10px; font-size: 13px; display: inline-block; margin: 0 8px 14px 0; }
  p.note.partial { background: #e8f0fb; border-color: #8aa9d6; }
  p.note.stopped { background: #fdecec; border-color: #d9534f; }
  .counts { display: flex; gap: 12px; margin: 0 0 20px 0; flex-wrap: wrap; }
  .count { border: 1px solid #d3dbe4; border-radius: 6px; padding: 8px 14px; min-width: 92px; }
  .count b { display: block; font-size: 24px; }
  .count span { font-size: 12px; color: #4a5868; }
  .count.failed { border-color: #d9534f; background: #fdecec; }
  .count.failed b { color: #b52b27; }
  .count.updated b { color: #23763a; }
  table { border-collapse: collapse; font-size: 13px; width: 100%; }
  th { text-align: left; background: #eef2f6; border-bottom: 2px solid #c9d3de; padding: 6px 8px; }
  td { border-bottom: 1px solid #e1e7ee; padding: 5px 8px; vertical-align: top; white-space: nowrap; }
  td.rev { font-family: "DejaVu Sans Mono", monospace; }
  tr.failed td { background: #fdecec; }
  tr.failed td.result { color: #b52b27; font-weight: bold; }
  tr.failed td:first-child { box-shadow: inset 4px 0 0 #d9534f; }
  tr.not_reached td, tr.no_scanners td { color: #8391a1; }
  td.result.updated { color: #23763a; font-weight: bold; }
  td.detail { color: #4a5868; font-size: 12px; white-space: normal; min-width: 260px; }
"""

COUNT_LABELS = (("scanners", "scanners", ""), ("updated", "updated", " updated"), ("current", "up to date", ""),
                ("newer", "newer", ""), ("would-update", "would update", ""), ("failed", "failed", ""),
                ("not-reached", "not reached", ""), ("unreachable", "unreachable", ""))


def html_text(rows, run):
    """One HTML page with the counts at the top, the run's scope, and a row per scanner."""
    e = html.escape
    counts = counts_of(rows)
    parts = ["<!DOCTYPE html>", '<html lang="en">', "<head>", '<meta charset="utf-8">',
             "<title>Fleet report: %s</title>" % e(run.get("payload", "")), "<style>%s</style>" % STYLE, "</head>",
             "<body>", "<h1>Fleet report: %s</h1>" % e(run.get("payload", "")),
             '<p class="about">Target revision %s &middot; %d stores, %d hosts &middot; started %s &middot; written %s</p>'
             % (e(run.get("target") or "(per scanner)"), counts["stores"], counts["hosts"], e(run.get("started", "")),
                e(run.get("written", "")))]
    parts.append('<p class="note%s" id="scope">Scope: %s</p>' % (
        " partial" if run["scope"] != "fleet" else "", e(run["scope"])))
    if run.get("check_mode"):
        parts.append('<p class="note">Check mode: nothing was sent to the scanners.</p>')
    if run.get("stopped"):
        parts.append('<p class="note stopped" id="stopped">%s</p>' % e(run["stopped"]))
    parts.append('<div class="counts">')
    for key, label, extra in COUNT_LABELS:
        css = extra + (" failed" if key == "failed" and counts[key] else "")
        parts.append('  <div class="count%s" id="count-%s"><b>%d</b><span>%s</span></div>' % (css, key, counts[key], label))
    parts.append("</div>")
    parts.append("<table>\n<thead>\n<tr><th>Store</th><th>Host</th><th>Profile</th><th>Port</th><th>Model</th>"
                 "<th>Serial</th><th>Before</th><th>After</th><th>Plan</th><th>Result</th><th>Detail</th></tr>\n"
                 "</thead>\n<tbody>")
    for row in rows:
        parts.append(
            '<tr class="%s">\n<td>%s</td><td>%s</td><td>%s</td><td>%s</td>\n<td>%s</td><td>%s</td>\n'
            '<td class="rev">%s</td><td class="rev">%s</td><td>%s</td>\n<td class="result %s">%s</td>\n'
            '<td class="detail">%s</td>\n</tr>' % (
                "failed" if row["failed"] else e(row["result"]), e(row["store"]), e(row["host"]), e(row["profile"]),
                e(row["port"]), e(row["model"]), e(row["serial"]), e(row["revision_before"]) or "&ndash;",
                e(row["revision_after"]) or "&ndash;", e(row["plan"]) or "&ndash;", e(row["result"]),
                e(row["label"]), e(row["detail"])))
    parts += ["</tbody>", "</table>", "</body>", "</html>", ""]
    return "\n".join(parts)
