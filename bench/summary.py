#!/usr/bin/python3
"""Prints the table of figures and ratios from what bench/run.sh collected in one directory.

    summary.py RESULTS_DIR "SIZE..." [--no-verdicts REASON...]

SIZE: the mailbox sizes scanned. With --no-verdicts the tables show no met/not-met column and REASON
says once why the figures are no measure.
Medians throughout; a ratio is Postwarden's figure over the reference's.
"""

import json
import os
import re
import statistics
import sys

FIELD = re.compile(r"(\w+)=([-0-9.]+)")


def records(path, kind):
    for _, fields in shaped_records(path, kind):
        yield fields


def shaped_records(path, kind):
    """The lines "KIND SHAPE key=number ...": each shape's name and its fields."""
    with open(path, encoding="utf-8") as f:
        for line in f:
            words = line.split()
            if len(words) > 1 and words[0] == kind:
                yield words[1], {k: float(v) for k, v in FIELD.findall(line)}


def hyperfine_medians(path):
    with open(path, encoding="utf-8") as f:
        return [statistics.median(r["times"]) for r in json.load(f)["results"]]


def numbers(path):
    with open(path, encoding="utf-8") as f:
        return [float(line) for line in f if line.strip()]


def main():
    results, sizes = sys.argv[1], [int(s) for s in sys.argv[2].split()]
    no_verdicts = " ".join(sys.argv[4:]) if len(sys.argv) > 4 and sys.argv[3] == "--no-verdicts" else None
    at = lambda name: os.path.join(results, name)
    rows = []  # what, unit, ours, reference, reference's name, target as (text, test of the ratio)

    runs = list(records(at("run.txt"), "run"))
    network_ms = statistics.median(r["network_ms"] for r in runs)
    tools_ms = hyperfine_medians(at("tools.json"))[0] * 1e3
    rows.append(("Whole run, network part", "ms", network_ms, tools_ms, "CLI tools",
                 ("<= 0.5", lambda r: r <= 0.5)))

    cpu_share = 100 * sum(r["wait_cpu_ms"] for r in runs) / sum(r["wait_ms"] for r in runs)
    rows.append(("CPU during the waits", "% core", cpu_share, None, "", ("< 2 %", lambda _: cpu_share < 2)))

    program_s, minimal_s = hyperfine_medians(at("startup.json"))
    rows.append(("Start-up to first paint", "ms", program_s * 1e3, minimal_s * 1e3, "minimal window",
                 ("<= 1.3", lambda r: r <= 1.3)))
    program_kib = statistics.median(numbers(at("rss-program.txt")))
    minimal_kib = statistics.median(numbers(at("rss-minimal.txt")))
    rows.append(("Peak resident memory", "MiB", program_kib / 1024, minimal_kib / 1024, "minimal window",
                 ("<= 1.3", lambda r: r <= 1.3)))

    for size in sizes:
        per_message = []
        for who in ("program", "poplib"):
            seconds = statistics.median(r["seconds"] for r in records(at(f"scan-{size}-{who}.txt"), "scan"))
            per_message.append(seconds * 1e6 / (size + 1))
        rows.append((f"Mailbox scan, {size} before the match", "us/msg", per_message[0], per_message[1],
                     "Python poplib", ("<= 1.0", lambda r: r <= 1.0)))

    subjects = {}  # shape: (seconds, bytes) of each repetition
    for shape, r in shaped_records(at("subject.txt"), "subject"):
        subjects.setdefault(shape, []).append((r["seconds"], r["bytes"]))
    one_ms = statistics.median(s for s, _ in subjects["one"]) * 1e3
    for shape, reads in subjects.items():
        if shape == "one":
            continue
        mib = statistics.median(b for _, b in reads) / 2**20
        rows.append((f"Subject {mib:.0f} MiB, {shape}", "ms", statistics.median(s for s, _ in reads) * 1e3,
                     one_ms, "one charset", ("<= 3.0", lambda r: r <= 3.0)))

    lines = {}  # characters of the appended line: (seconds, peak KiB) of each repetition
    for r in records(at("logs.txt"), "long"):
        lines.setdefault(int(r["chars"]), []).append((r["seconds"], r["peak_kib"]))
    short = min(lines)
    short_ms = statistics.median(s for s, _ in lines[short]) * 1e3
    short_mib = statistics.median(k for _, k in lines[short]) / 1024
    for chars in sorted(lines)[1:]:
        ms = statistics.median(s for s, _ in lines[chars]) * 1e3
        mib = statistics.median(k for _, k in lines[chars]) / 1024
        rows.append((f"Short log, line of {chars / 2**20:.0f} MiB", "ms", ms, short_ms, "short line",
                     ("< 1 s", lambda _, ms=ms: ms < 1000)))
        rows.append((f"Short log, line of {chars / 2**20:.0f} MiB, peak", "MiB", mib, short_mib, "short line",
                     ("+200 MiB", lambda _, mib=mib: mib - short_mib <= 200)))
    for r in records(at("logs.txt"), "many"):
        count = int(r["lines"])
        rows.append((f"Full log, last tenth of {count:,} lines", "ms", r["last_seconds"] * 1e3,
                     r["first_seconds"] * 1e3, "first tenth", ("<= 1.3", lambda ratio: ratio <= 1.3)))
        rows.append((f"Full log, {count:,} lines", "s", r["seconds"], None, "",
                     ("< 10 s", lambda _, s=r["seconds"]: s < 10)))

    stages = list(records(at("run.txt"), "stages"))
    names = (("dns", "look-ups"), ("ping", "echoes"), ("telnet", "TCP"), ("send", "send"),
             ("search", "search"), ("report", "report"))
    print("\nWhole run, median ms from each stage's line to its verdict (search less its waits): "
          + ", ".join(f"{label} {statistics.median(r[key + '_ms'] for r in stages):.1f}" for key, label in names))

    print("Subjects, one encoded word a line: one = every word in one charset, the reference; "
          "spellings = each word a name of its own for that charset; unknown = each word a name no converter "
          "knows; charsets = ten real charsets in turn.")

    print()
    if no_verdicts:
        print(no_verdicts)
    header = f"{'':38} {'unit':>6} {'Postwarden':>11} {'reference':>11}  {'':14} {'ratio':>6}  {'target':>7}"
    if not no_verdicts:
        header += "  met"
    print(header)
    print("-" * len(header))
    for what, unit, ours, reference, name, (target, met) in rows:
        ratio = ours / reference if reference else None
        line = (f"{what:38} {unit:>6} {ours:11.2f} "
                + (f"{reference:11.2f}  {name:14} {ratio:6.2f}" if reference else f"{'':11}  {'':14} {'':6}")
                + f"  {target:>7}")
        if not no_verdicts:
            line += f"  {'yes' if met(ratio) else 'no'}"
        print(line)

    reply_table(at("reply.txt"), no_verdicts)


def milliseconds(seconds):
    """Nine columns; a refusal that takes microseconds keeps its figures."""
    ms = seconds * 1e3
    return f"{ms:9.1f}" if ms >= 10 else f"{ms:9.3f}"


def reply_table(path, no_verdicts):
    """Each shape at two sizes: its growth from the smaller to the larger, its cost beside the flat reply
    at the larger size, and its peak memory there."""
    reads = {}  # (shape, mib): [(seconds, refused, peak KiB)]
    for shape, r in shaped_records(path, "reply"):
        reads.setdefault((shape, int(r["mib"])), []).append((r["seconds"], r["refused"], r["peak_kib"]))
    shapes = list(dict.fromkeys(shape for shape, _ in reads))
    small, large = min(m for _, m in reads), max(m for _, m in reads)
    seconds = lambda shape, mib: statistics.median(s for s, _, _ in reads[(shape, mib)])
    flat = seconds("flat", large)

    print(f"\nReplies of {small} and {large} MiB, median ms. flat = one Result that holds it all, the answer as "
          "the service gives it, the reference; records = elements with two attributes and a line of text "
          "side by side in Data; deep = elements nested beside Data all the way; siblings = empty elements "
          "side by side in Data; named = the same, each named anew; wide = elements with as many attributes "
          "as one may hold; entities = a Result of character references; refused: deepdata = the nesting "
          f"inside Data, attributes = Data with {500_000 * large // 14:,} of them at {large} MiB, "
          "dtd = one entity referenced throughout. "
          f"Targets: growth {small} to {large} MiB <= 2.3, {large} MiB <= 10x flat.")
    header = (f"{'shape':11} {'outcome':8} {f'{small} MiB':>9} {f'{large} MiB':>9} {'growth':>7} "
              f"{'x flat':>7} {'peak MiB':>9}" + ("" if no_verdicts else "  met"))
    print(header)
    print("-" * len(header))
    for shape in shapes:
        refused = [r for _, r, _ in reads[(shape, large)] + reads[(shape, small)]]
        outcome = "refused" if all(refused) else "read" if not any(refused) else "mixed"
        growth = seconds(shape, large) / seconds(shape, small)
        times_flat = seconds(shape, large) / flat
        peak = max(p for _, _, p in reads[(shape, large)]) / 1024
        met = growth <= 2.3 and times_flat <= 10
        print(f"{shape:11} {outcome:8} {milliseconds(seconds(shape, small))} {milliseconds(seconds(shape, large))} "
              f"{growth:7.2f} {times_flat:7.2f} {peak:9.1f}" + ("" if no_verdicts else f"  {'yes' if met else 'no'}"))


if __name__ == "__main__":
    main()
