# -*- coding: utf-8 -*-
# The inventory report of an audit (playbooks/audit.yml): a row for every scanner zentup_facts
# found or was given on the hosts in the run's scope, and one for a host that has none, could
# not list its devices or was unreachable; the counts by model and by revision at the top, and
# the health problems marked. As CSV and as one HTML page in the fleet report's style. Plain
# functions of plain data; the callback orbelan.zentup.fleet_audit collects the data while the
# playbook runs and writes the files.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import csv
import html
import io

from ansible_collections.orbelan.zentup.plugins.module_utils import fleet_report as fr

COLUMNS = ("store", "host", "port", "profile", "kind", "found", "model", "serial", "revision",
           "application_rom_file_id", "laser_status", "temperature", "power_on_hours", "good_reads", "query",
           "code", "problems", "detail", "scope")

DEFAULT_MAX_TEMPERATURE = 50

# What became of a scanner's query, or of a host.
ANSWERED = "answered"
NO_ANSWER = "no_answer"
NOT_QUERIED = "not_queried"        # a found USB device without an interface to ask
NO_SCANNERS = "no_scanners"
LISTING_FAILED = "listing_failed"
UNREACHABLE = "unreachable"
NOT_REACHED = "not_reached"
LABELS = {
    ANSWERED: "answered",
    NO_ANSWER: "no answer",
    NOT_QUERIED: "not asked",
    NO_SCANNERS: "no scanners",
    LISTING_FAILED: "listing failed",
    UNREACHABLE: "host unreachable",
    NOT_REACHED: "not reached",
}

NO_SCANNERS_DETAIL = "zentup found no scanner and none is listed by hand (zentup_scanners)"
UNREACHABLE_DETAIL = "the host was unreachable: its scanners were not asked"
NOT_REACHED_DETAIL = "the audit did not reach this host"


def number(text):
    """The number a field's text gives, or None."""
    try:
        return float(str(text).strip())
    except (TypeError, ValueError):
        return None


def text(value):
    return "" if value is None else str(value)


def problems_of(fact, max_temperature):
    """The health problems of one scanner's entry: (text, the column it concerns)."""
    problems = []
    health = fact.get("health") or {}
    laser = text(health.get("LaserStatus")).strip()
    if laser and laser != "OK":
        problems.append(("laser %s" % laser, "laser_status"))
    temperature = number(health.get("Temperature"))
    limit = number(max_temperature)
    limit = DEFAULT_MAX_TEMPERATURE if limit is None else limit
    if temperature is not None and temperature > limit:
        said = text(health.get("Temperature")).strip()
        problems.append(("temperature %s above %s" % (said, text(max_temperature)), "temperature"))
    if not fact.get("query_ok"):
        if not fact.get("profile"):
            problems.append(("found, but no interface to ask", "query"))
        elif not fact.get("discovered"):
            problems.append(("listed by hand, not found or not answering", "query"))
        else:
            problems.append(("found, not answering", "query"))
    return problems


def scanner_row(host, fact, scope):
    health = fact.get("health") or {}
    statistics = fact.get("statistics") or {}
    if fact.get("query_ok"):
        query = ANSWERED
    else:
        query = NO_ANSWER if fact.get("profile") else NOT_QUERIED
    problems = problems_of(fact, host.get("max_temperature", DEFAULT_MAX_TEMPERATURE))
    row = dict.fromkeys(COLUMNS, "")
    row.update(
        store=host.get("store", ""), host=host["name"], port=text(fact.get("port")), profile=text(fact.get("profile")),
        kind=text(fact.get("kind")), found="discovered" if fact.get("discovered") else "listed by hand",
        model=text(fact.get("model")), serial=text(fact.get("serial_number")), revision=text(fact.get("revision")),
        application_rom_file_id=text(fact.get("application_rom_file_id")),
        laser_status=text(health.get("LaserStatus")), temperature=text(health.get("Temperature")),
        power_on_hours=text(health.get("PowerOnHours")), good_reads=text(statistics.get("GoodReads")),
        query=query, code=text(fact.get("query_code")), problems="; ".join(problem for problem, _ in problems),
        detail=fr.one_line(fact.get("query_message")), scope=scope)
    row["marked"] = sorted({column for _, column in problems})
    row["scanner"] = True
    return row


def host_row(host, query, detail, scope, problem=""):
    row = dict.fromkeys(COLUMNS, "")
    row.update(store=host.get("store", ""), host=host["name"], query=query, detail=fr.one_line(detail),
               problems=problem, scope=scope)
    row["marked"] = ["query"] if problem else []
    row["scanner"] = False
    return row


def report_rows(run):
    """Every row of the report, hosts in inventory order. `run`: hosts (name, store,
    max_temperature), facts (the zentup_discovered_scanners of each host that answered), failed
    (host: why its listing failed), unreachable (host: the message), scope."""
    rows = []
    for host in run["hosts"]:
        name = host["name"]
        if name in run["unreachable"]:
            rows.append(host_row(host, UNREACHABLE, run["unreachable"][name] or UNREACHABLE_DETAIL, run["scope"],
                                 "host unreachable"))
        elif name in run["failed"]:
            rows.append(host_row(host, LISTING_FAILED, run["failed"][name], run["scope"], "the scanners were not listed"))
        elif name not in run["facts"]:
            rows.append(host_row(host, NOT_REACHED, run.get("stopped") or NOT_REACHED_DETAIL, run["scope"]))
        elif not run["facts"][name]:
            rows.append(host_row(host, NO_SCANNERS, NO_SCANNERS_DETAIL, run["scope"]))
        else:
            rows.extend(scanner_row(host, fact, run["scope"]) for fact in run["facts"][name] if isinstance(fact, dict))
    for row in rows:
        row["failed"] = bool(row["problems"])
        row["label"] = LABELS.get(row["query"], row["query"])
    return rows


def tally(rows, column):
    """(value, count) of the scanners' rows by a column, the most frequent first; an empty
    value counts as "unknown"."""
    counts = {}
    for row in rows:
        if row["scanner"]:
            key = row[column] or "unknown"
            counts[key] = counts.get(key, 0) + 1
    return sorted(counts.items(), key=lambda item: (-item[1], item[0]))


def counts_of(rows):
    scanners = [row for row in rows if row["scanner"]]
    return {
        "scanners": len(scanners),
        "stores": len({row["store"] for row in rows}),
        "hosts": len({row["host"] for row in rows}),
        "answered": sum(1 for row in scanners if row["query"] == ANSWERED),
        "problems": sum(1 for row in scanners if row["failed"]),
        "unreachable": sum(1 for row in rows if row["query"] == UNREACHABLE),
    }


def csv_text(rows):
    out = io.StringIO()
    writer = csv.writer(out, quoting=csv.QUOTE_ALL, lineterminator="\n")
    for row in rows:
        writer.writerow([row[column] for column in COLUMNS])
    return ",".join(COLUMNS) + "\n" + out.getvalue()


STYLE = fr.STYLE + """
  h2 { font-size: 14px; margin: 0 0 6px 0; color: #4a5868; }
  .groups { display: flex; gap: 32px; margin: 0 0 20px 0; flex-wrap: wrap; }
  .groups .counts { margin: 0; }
  .count.tally { min-width: 0; padding: 6px 12px; }
  .count.tally b { font-size: 18px; }
  td.bad { color: #b52b27; font-weight: bold; }
  td.num { text-align: right; font-family: "DejaVu Sans Mono", monospace; }
  td.problems { white-space: normal; min-width: 220px; color: #b52b27; font-size: 12px; }
  td.problems span.why { display: block; color: #4a5868; }
"""

COUNT_LABELS = (("scanners", "scanners", ""), ("answered", "answered", " updated"), ("problems", "with problems", ""),
                ("unreachable", "hosts unreachable", ""))
# The table's columns: heading, the row's column, the cell's class.
TABLE = (("Store", "store", ""), ("Host", "host", ""), ("Port", "port", ""), ("Profile", "profile", ""),
         ("Kind", "kind", ""), ("Model", "model", ""), ("Serial", "serial", ""), ("Revision", "revision", "rev"),
         ("Application ROM", "application_rom_file_id", "rev"), ("Laser", "laser_status", ""),
         ("Temp. &deg;C", "temperature", "num"), ("Power-on h", "power_on_hours", "num"),
         ("Good reads", "good_reads", "num"), ("Query", "label", "query"), ("Problems", "problems", "problems"))


def tally_html(title, kind, pairs):
    e = html.escape
    parts = ['<div class="group" id="by-%s">' % kind, "<h2>%s</h2>" % e(title), '<div class="counts">']
    for value, count in pairs:
        parts.append('  <div class="count tally %s"><b>%d</b><span>%s</span></div>' % (kind, count, e(value)))
    if not pairs:
        parts.append('  <div class="count tally"><span>none</span></div>')
    parts += ["</div>", "</div>"]
    return parts


def html_text(rows, run):
    """One HTML page: the counts and the counts by model and by revision at the top, the scope,
    and a row per scanner, its problems marked (the row, and the cells they concern), each
    problem with zentup's words or the host's message below it."""
    e = html.escape
    counts = counts_of(rows)
    parts = ["<!DOCTYPE html>", '<html lang="en">', "<head>", '<meta charset="utf-8">',
             "<title>Inventory report</title>", "<style>%s</style>" % STYLE, "</head>", "<body>",
             "<h1>Inventory report</h1>",
             '<p class="about">%d stores, %d hosts &middot; problems: laser status other than OK, a temperature above '
             '%s &deg;C, a scanner that did not answer &middot; started %s &middot; written %s</p>'
             % (counts["stores"], counts["hosts"], e(text(run.get("max_temperature", DEFAULT_MAX_TEMPERATURE))),
                e(run.get("started", "")), e(run.get("written", "")))]
    parts.append('<p class="note%s" id="scope">Scope: %s</p>' % (
        " partial" if run["scope"] != "fleet" else "", e(run["scope"])))
    if run.get("stopped"):
        parts.append('<p class="note stopped" id="stopped">%s</p>' % e(run["stopped"]))
    parts.append('<div class="counts">')
    for key, label, extra in COUNT_LABELS:
        css = extra + (" failed" if key in ("problems", "unreachable") and counts[key] else "")
        parts.append('  <div class="count%s" id="count-%s"><b>%d</b><span>%s</span></div>' % (css, key, counts[key], label))
    parts.append("</div>")
    parts.append('<div class="groups">')
    parts += tally_html("By model", "model", tally(rows, "model"))
    parts += tally_html("By revision", "revision", tally(rows, "revision"))
    parts.append("</div>")
    parts.append("<table>\n<thead>\n<tr>%s</tr>\n</thead>\n<tbody>" % "".join(
        "<th>%s</th>" % heading for heading, _, _ in TABLE))
    for row in rows:
        cells = []
        for _, column, css in TABLE:
            classes = [css] if css else []
            if column in row["marked"] or (column == "label" and "query" in row["marked"]):
                classes.append("bad")
            if column == "problems":
                value = e(row["problems"]) + ('<span class="why">%s</span>' % e(row["detail"]) if row["detail"] else "")
            else:
                value = e(row[column]) if row[column] != "" else ("&ndash;" if row["scanner"] else "")
            cells.append("<td%s>%s</td>" % (' class="%s"' % " ".join(classes) if classes else "", value))
        parts.append('<tr class="%s">\n%s\n</tr>' % ("failed" if row["failed"] else e(row["query"]), "".join(cells)))
    parts += ["</tbody>", "</table>", "</body>", "</html>", ""]
    return "\n".join(parts)
