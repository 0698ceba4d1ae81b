#!/usr/bin/env python3
"""Says at the end of a test run how many tests skipped, and why.

CTest runs this after the tests (CTestCustom.cmake in the build folder). It
reads the run's log, Testing/Temporary/LastTest.log, takes from each skipped
test the sentences that GoogleTest printed after "Skipped", and prints one
line per reason with the number of tests it kept from running.
"""
import collections
import pathlib
import re
import sys


def skipped_reasons(log_text):
    reasons = collections.Counter()
    for block in log_text.split("\n<end of output>")[:-1]:
        if "[  SKIPPED ]" not in block:
            continue
        found = []
        lines = block.splitlines()
        for i, line in enumerate(lines):
            if re.search(r": Skipped$", line) and i + 1 < len(lines):
                reason = lines[i + 1].strip()
                if reason and not reason.startswith("[") and reason not in found:
                    found.append(reason)
        reasons["; ".join(found) or "no reason given"] += 1
    return reasons


def main():
    log = pathlib.Path(sys.argv[1]) / "Testing" / "Temporary" / "LastTest.log"
    try:
        reasons = skipped_reasons(log.read_text(errors="replace"))
    except OSError:
        return 0
    total = sum(reasons.values())
    if total == 0:
        return 0
    print(f"{total} {'test' if total == 1 else 'tests'} skipped:")
    for reason, count in reasons.most_common():
        print(f"  {count:5d}  {reason}")
    print("(netpbm and ffmpeg: apt-get install netpbm ffmpeg; the corpus: -DILBM_CORPUS_DIR=...)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
