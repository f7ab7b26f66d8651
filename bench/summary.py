#!/usr/bin/python3
"""Prints the table of figures and ratios from what bench/run.sh collected in one directory.

    summary.py RESULTS_DIR "SIZE..."

Medians throughout; a ratio is Postwarden's figure over the reference's.
"""

import json
import os
import re
import statistics
import sys

FIELD = re.compile(r"(\w+)=([-0-9.]+)")


def records(path, kind):
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith(kind + " "):
                yield {k: float(v) for k, v in FIELD.findall(line)}


def hyperfine_medians(path):
    with open(path, encoding="utf-8") as f:
        return [statistics.median(r["times"]) for r in json.load(f)["results"]]


def numbers(path):
    with open(path, encoding="utf-8") as f:
        return [float(line) for line in f if line.strip()]


def main():
    results, sizes = sys.argv[1], [int(s) for s in sys.argv[2].split()]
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

    replies = {}  # shape: (seconds, bytes, refused) of each repetition
    with open(at("reply.txt"), encoding="utf-8") as f:
        for line in f:
            words = line.split()
            if len(words) > 1 and words[0] == "reply":
                r = {k: float(v) for k, v in FIELD.findall(line)}
                replies.setdefault(words[1], []).append((r["seconds"], r["bytes"], r["refused"]))
    flat_ms = statistics.median(s for s, _, _ in replies["flat"]) * 1e3
    for shape, reads in replies.items():
        if shape == "flat":
            continue
        mib = statistics.median(b for _, b, _ in reads) / 2**20
        outcome = "refused" if all(r for _, _, r in reads) else "read" if not any(r for _, _, r in reads) else "mixed"
        rows.append((f"Reply {mib:.0f} MiB, {shape} ({outcome})", "ms", statistics.median(s for s, _, _ in reads) * 1e3,
                     flat_ms, "flat reply", ("<= 2.0", lambda r: r <= 2.0)))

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

    print("Replies: flat = one Result that holds it all, the answer as the service gives it, the reference; "
          "records = elements with two attributes and a line of text side by side in Data; "
          "deep = elements nested inside Data all the way; attributes = Data with 500,000 of them at 14 MiB; "
          "siblings = empty elements side by side in Data; named = the same, each named anew; "
          "bound = as many elements and attributes as a reply may hold, their values filling the size; "
          "dtd = one entity referenced throughout.")

    print()
    header = f"{'':38} {'unit':>6} {'Postwarden':>11} {'reference':>11}  {'':14} {'ratio':>6}  {'target':>7}  met"
    print(header)
    print("-" * len(header))
    for what, unit, ours, reference, name, (target, met) in rows:
        ratio = ours / reference if reference else None
        print(f"{what:38} {unit:>6} {ours:11.2f} "
              + (f"{reference:11.2f}  {name:14} {ratio:6.2f}" if reference else f"{'':11}  {'':14} {'':6}")
              + f"  {target:>7}  {'yes' if met(ratio) else 'no'}")


if __name__ == "__main__":
    main()
