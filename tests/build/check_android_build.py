#!/usr/bin/env python3
"""Checks the repository's Android.bp and TEST_MAPPING files; exits non-zero on any problem."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import blueprint  # noqa: E402


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
    root = os.path.abspath(root)
    problems = blueprint.check_repository(root)
    for problem in problems:
        print(problem)
    files = blueprint.find_blueprint_files(root)
    print(f"checked {len(files)} Android.bp file(s) under {root}: "
          f"{'ok' if not problems else f'{len(problems)} problem(s)'}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
