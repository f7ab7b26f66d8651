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

    stages = list(records(at("run.txt"), "stages"))
    names = (("dns", "look-ups"), ("ping", "echoes"), ("telnet", "TCP"), ("send", "send"),
             ("search", "search"), ("report", "report"))
    print("\nWhole run, median ms from each stage's line to its verdict (search less its waits): "
          + ", ".join(f"{label} {statistics.median(r[key + '_ms'] for r in stages):.1f}" for key, label in names))

    print()
    header = f"{'':38} {'unit':>6} {'Postwarden':>11} {'reference':>11}  {'':14} {'ratio':>6}  {'target':>7}  met"
    print(header)
    print("-" * len(header))
    for what, unit, ours, reference, name, (target, met) in rows:
        ratio = ours / reference if reference else None
        print(f"{what:38} {unit:>6} {ours:11.2f} "
              + (f"{reference:11.2f}  {name:14} {ratio:6.2f}" if reference else f"{'':11}  {'':14} {'':6}")
              + f"  {target:>7}  {'yes' if met(ratio) else 'no'}")

    reply_table(at("reply.txt"))


def reply_table(path):
    """Each shape at two sizes: its growth from the smaller to the larger, its cost beside the flat reply
    at the larger size, and its peak memory there."""
    reads = {}  # (shape, mib): [(seconds, refused, peak KiB)]
    with open(path, encoding="utf-8") as f:
        for line in f:
            words = line.split()
            if len(words) > 1 and words[0] == "reply":
                r = {k: float(v) for k, v in FIELD.findall(line)}
                reads.setdefault((words[1], int(r["mib"])), []).append((r["seconds"], r["refused"], r["peak_kib"]))
    shapes = list(dict.fromkeys(shape for shape, _ in reads))
    small, large = min(m for _, m in reads), max(m for _, m in reads)
    seconds = lambda shape, mib: statistics.median(s for s, _, _ in reads[(shape, mib)])
    flat = seconds("flat", large)

    print(f"\nReplies of {small} and {large} MiB, median ms. flat = one Result that holds it all, the answer as "
          "the service gives it, the reference; records = elements with two attributes and a line of text "
          "side by side in Data; deep = elements nested beside Data all the way; siblings = empty elements "
          "side by side in Data; named = the same, each named anew; wide = elements with as many attributes "
          "as one may hold; entities = a Result of character references; refused: deepdata = the nesting "
          "inside Data, attributes = Data with 500,000 of them, dtd = one entity referenced throughout. "
          f"Targets: growth {small} to {large} MiB <= 2.3, {large} MiB <= 10x flat.")
    header = (f"{'shape':11} {'outcome':8} {f'{small} MiB':>9} {f'{large} MiB':>9} {'growth':>7} "
              f"{'x flat':>7} {'peak MiB':>9}  met")
    print(header)
    print("-" * len(header))
    for shape in shapes:
        refused = [r for _, r, _ in reads[(shape, large)] + reads[(shape, small)]]
        outcome = "refused" if all(refused) else "read" if not any(refused) else "mixed"
        growth = seconds(shape, large) / seconds(shape, small)
        times_flat = seconds(shape, large) / flat
        peak = max(p for _, _, p in reads[(shape, large)]) / 1024
        met = growth <= 2.3 and times_flat <= 10
        print(f"{shape:11} {outcome:8} {seconds(shape, small) * 1e3:9.1f} {seconds(shape, large) * 1e3:9.1f} "
              f"{growth:7.2f} {times_flat:7.2f} {peak:9.1f}  {'yes' if met else 'no'}")


if __name__ == "__main__":
    main()
