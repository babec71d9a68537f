# A reader of Prometheus' text format (version 0.0.4), as strict as the parser node_exporter's
# textfile collector uses: for the metrics module's file and for what node_exporter serves.
#
#   families = parse(text)          # {name: Family}, in the text's order; ValueError when refused
#   values = sample_values(text)    # {(name, ((label, value), ...) sorted): value}

import re

NAME = re.compile(r"[a-zA-Z_:][a-zA-Z0-9_:]*")
LABEL_NAME = re.compile(r"[a-zA-Z_][a-zA-Z0-9_]*")
TYPES = ("counter", "gauge", "summary", "histogram", "untyped")
ESCAPES = {"\\": "\\", "\"": "\"", "n": "\n"}


class Family(object):
    def __init__(self, name):
        self.name = name
        self.help = None
        self.type = None
        self.samples = []  # (name, {label: value}, value, timestamp or None)


def _labels(line, start):
    """The labels of a sample from LINE[START] (just after the "{") and the index after the "}"."""
    labels = {}
    index = start
    while True:
        if line.startswith("}", index):
            return labels, index + 1
        match = LABEL_NAME.match(line, index)
        if not match or not line.startswith("=\"", match.end()):
            raise ValueError("a label name and =\" expected at %d: %r" % (index, line))
        name = match.group(0)
        if name in labels:
            raise ValueError("label %s twice: %r" % (name, line))
        index = match.end() + 2
        value = []
        while True:
            if index >= len(line):
                raise ValueError("a label value without its end: %r" % line)
            char = line[index]
            if char == "\\":
                escaped = line[index + 1:index + 2]
                if escaped not in ESCAPES:
                    raise ValueError("the escape \\%s is not allowed: %r" % (escaped, line))
                value.append(ESCAPES[escaped])
                index += 2
            elif char == "\"":
                index += 1
                break
            else:
                value.append(char)
                index += 1
        labels[name] = "".join(value)
        if line.startswith(",", index):
            index += 1
        elif not line.startswith("}", index):
            raise ValueError("\",\" or \"}\" expected at %d: %r" % (index, line))


def _sample(line):
    match = NAME.match(line)
    if not match:
        raise ValueError("no metric name: %r" % line)
    name, index = match.group(0), match.end()
    labels = {}
    if line.startswith("{", index):
        labels, index = _labels(line, index + 1)
    rest = line[index:]
    if not rest.startswith(" "):
        raise ValueError("a space and the value expected after the labels: %r" % line)
    fields = rest.split(" ")[1:]
    if len(fields) not in (1, 2) or not all(fields):
        raise ValueError("a value and at most a timestamp expected: %r" % line)
    value = float(fields[0])
    timestamp = int(fields[1]) if len(fields) == 2 else None
    return name, labels, value, timestamp


def _belongs(family, name):
    if family.type in ("summary", "histogram"):
        return name in (family.name, family.name + "_sum", family.name + "_count", family.name + "_bucket")
    return name == family.name


def parse(text):
    if text and not text.endswith("\n"):
        raise ValueError("the text does not end with a line feed")
    families = {}
    current = None
    seen = set()
    for line in text.split("\n")[:-1]:
        if not line.strip():
            continue
        if line.startswith("#"):
            words = line.split(" ", 3)
            if len(words) < 3 or words[1] not in ("HELP", "TYPE"):
                continue  # a comment
            keyword, name = words[1], words[2]
            if not NAME.fullmatch(name):
                raise ValueError("a bad metric name: %r" % line)
            family = families.get(name)
            if family is None:
                family = families[name] = Family(name)
            elif family is not current or family.samples:
                raise ValueError("%s of %s after its samples or apart from them: %r" % (keyword, name, line))
            if keyword == "HELP":
                if family.help is not None:
                    raise ValueError("a second HELP of %s" % name)
                family.help = words[3] if len(words) > 3 else ""
            else:
                if family.type is not None or len(words) != 4 or words[3] not in TYPES:
                    raise ValueError("a bad or second TYPE: %r" % line)
                family.type = words[3]
            current = family
            continue
        name, labels, value, timestamp = _sample(line)
        if current is None or not _belongs(current, name):
            if name in families:
                raise ValueError("the samples of %s are not together: %r" % (name, line))
            current = families[name] = Family(name)
            current.type = "untyped"
        key = (name, tuple(sorted(labels.items())))
        if key in seen:
            raise ValueError("a series twice: %r" % line)
        seen.add(key)
        current.samples.append((name, labels, value, timestamp))
    return families


def sample_values(text):
    return dict(((name, tuple(sorted(labels.items()))), value)
                for family in parse(text).values() for name, labels, value, _ in family.samples)
