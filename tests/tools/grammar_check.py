#!/usr/bin/env python3
"""The editor grammar: it reads as JSON, every pattern compiles, and sample lines get the scopes
an editor shows. A token's scope is that of the first rule (in the grammar's order) whose match
starts at the token and covers it, as a TextMate editor picks the earliest, first-listed match."""
import json
import re
import sys

grammar = json.load(open(sys.argv[1], encoding="utf-8"))
assert grammar["scopeName"] == "source.tvs", grammar["scopeName"]
rules = [(r["name"], re.compile(r["match"])) for r in grammar["patterns"]]

samples = [
    ("Write Registry root=HKLM key=K type=dword", [
        ("Write Registry", "support.function.command.tvs"),
        ("root", "variable.parameter.tvs"),
        ("HKLM", "constant.language.value.tvs"),
        ("dword", "constant.language.value.tvs")]),
    ("If MAINTENANCE not equals TRUE", [
        ("If", "keyword.control.tvs"),
        ("not", "keyword.operator.condition.tvs"),
        ("equals", "keyword.operator.condition.tvs"),
        ("TRUE", "constant.language.value.tvs")]),
    ("  else if X contains-nocase y", [
        ("else if", "keyword.control.tvs"),
        ("contains-nocase", "keyword.operator.condition.tvs")]),
    ("- Get Folder Location PROGRAMS programs common=$ALLUSERS$", [
        ("Get Folder Location", "support.function.command.tvs"),
        ("programs", "constant.language.value.tvs"),
        ("$ALLUSERS$", "variable.other.tvs")]),
    ("Install Files targetFolder=$TARGETDIR$ from files/* to bin", [
        ("from", "keyword.other.clause.tvs"),
        ("to", "keyword.other.clause.tvs")]),
    ("product-code {6F9619FF-8B86-D011-B42D-00C04FC964FF}", [
        ("product-code", "keyword.other.header.tvs"),
        ("{6F9619FF-8B86-D011-B42D-00C04FC964FF}", "constant.other.guid.tvs")]),
    ("# a comment", [("# a comment", "comment.line.number-sign.tvs")]),
    ('Set Variable A "say ""hi"" # not a comment" # a comment', [
        ('"say ""hi"" # not a comment"', "string.quoted.double.tvs"),
        ("# a comment", "comment.line.number-sign.tvs")]),
    ("Terminate with Exit Code 1603", [
        ("Terminate with Exit Code", "keyword.control.tvs"),
        ("1603", "constant.numeric.tvs")]),
    ("Set Variable TITLE #PRODUCT#", [("#PRODUCT#", "constant.other.compile-time.tvs")]),
]



def scan(line):
    """The spans an editor colours: from the left, the earliest match of any rule (the first
    listed on a tie), then on after it."""
    spans = []
    p = 0
    while p < len(line):
        best = None
        for name, pattern in rules:
            m = pattern.search(line, p)
            if m and m.end() > m.start() and (best is None or m.start() < best[1]):
                best = (name, m.start(), m.end())
        if best is None:
            break
        spans.append(best)
        p = best[2]
    return spans


failures = []
for line, expected in samples:
    spans = scan(line)
    at = 0
    for token, scope in expected:
        start = line.index(token, at)
        at = start + len(token)
        got = None
        for name, s, e in spans:
            if s <= start and e >= start + len(token):
                got = name
        if got != scope:
            failures.append(f"{line!r}: {token!r} is {got}, not {scope}")

for f in failures:
    print(f)
sys.exit(1 if failures else 0)
