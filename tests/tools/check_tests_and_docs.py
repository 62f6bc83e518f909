#!/usr/bin/env python3
"""Checks that running the tests is as the README says: every CTest test carries its module's
label, the presubmit label matches TEST_MAPPING, test names are stable (no printed parameter
bytes), scripts/test --help prints its usage, names every label and knob and runs nothing, the
README's module table lists every device test and the README names every script, and
tools/README.md documents every zubo-client subcommand.

Usage: check_tests_and_docs.py SOURCE_DIR BUILD_DIR CTEST
"""
import json
import os
import re
import subprocess
import sys

MODULES = {"platform", "aidl", "lib", "tools", "build", "support", "fuzz", "bench"}


def module_of(test, build):
    """The test binary or script a test runs: the first word of its command inside the build
    folder (an emulator may stand in front), else the first word."""
    command = test.get("command", [])
    for word in command:
        if os.path.realpath(word).startswith(os.path.realpath(build) + os.sep):
            return os.path.basename(word)
    return os.path.basename(command[0]) if command else ""


def check_labels(source, build, ctest, problems):
    listing = subprocess.run([ctest, "--test-dir", build, "-N", "--show-only=json-v1"],
                             capture_output=True, text=True, check=True)
    tests = json.loads(listing.stdout)["tests"]
    if not tests:
        problems.append("ctest lists no tests")
    presubmit = set()
    for test in tests:
        name = test["name"]
        labels = set()
        for prop in test.get("properties", []):
            if prop["name"] == "LABELS":
                labels.update(prop["value"])
        modules = labels & MODULES
        if len(modules) != 1:
            problems.append(f"{name}: module labels {sorted(modules)}, expected exactly one")
        if "GetParam" in name or "object <" in name or re.search(r"0x[0-9a-f]{6,}", name):
            problems.append(f"{name}: the name carries a printout of its parameter")
        if "presubmit" in labels:
            presubmit.add(module_of(test, build))
    with open(os.path.join(source, "TEST_MAPPING")) as f:
        mapped = {entry["name"] for entry in json.load(f).get("presubmit", [])}
    if presubmit != mapped:
        problems.append(f"presubmit label on {sorted(presubmit)}, TEST_MAPPING lists "
                        f"{sorted(mapped)}")


def check_test_help(source, problems):
    run = subprocess.run([os.path.join(source, "scripts", "test"), "--help"],
                         capture_output=True, text=True, timeout=30)
    if run.returncode != 0 or not run.stdout.startswith("Usage: scripts/test"):
        problems.append(f"scripts/test --help: exit {run.returncode}, output {run.stdout[:80]!r}")
    if "=== stage" in run.stdout + run.stderr:
        problems.append("scripts/test --help started the suite")
    labels = re.search(r"\(labels:([^)]*)\)", run.stdout)
    named = set(re.findall(r"[a-z]+", labels.group(1))) if labels else set()
    for label in sorted(MODULES | {"presubmit"}):
        if label not in named:
            problems.append(f"scripts/test --help does not list the label {label}")
    for word in ["ZUBO_STAGES", "ZUBO_SKIP_SETUP", "ZUBO_JOBS", "ZUBO_FAIL_FAST", "ZUBO_LOG_ECHO",
                 "scripts/bench"]:
        if word not in run.stdout:
            problems.append(f"scripts/test --help does not mention {word}")


def check_readme(source, problems):
    with open(os.path.join(source, "Android.bp")) as f:
        device_tests = re.findall(r'cc_test\s*\{\s*name:\s*"([^"]+)"', f.read())
    with open(os.path.join(source, "README.md")) as f:
        readme = f.read()
    for name in device_tests:
        if f"`{name}`" not in readme:
            problems.append(f"README.md: the module table does not list the device test {name}")
    for script in sorted(os.listdir(os.path.join(source, "scripts"))):
        if f"scripts/{script}" not in readme:
            problems.append(f"README.md does not mention scripts/{script}")
    with open(os.path.join(source, "tools", "README.md")) as f:
        tools_readme = f.read()
    if "../README.md#a-host-of-your-own-on-linux" not in tools_readme:
        problems.append("tools/README.md does not link to writing a host of one's own")
    with open(os.path.join(source, "tools", "client", "ClientApp.cpp")) as f:
        subcommands = re.findall(r'add_subcommand\(\s*"([a-z-]+)"', f.read())
    for name in subcommands:
        if not re.search(r"^  %s\b" % re.escape(name), tools_readme, re.M):
            problems.append(f"tools/README.md: the zubo-client synopsis lacks {name}")


def main():
    source, build, ctest = sys.argv[1:4]
    problems = []
    check_labels(source, build, ctest, problems)
    check_test_help(source, problems)
    check_readme(source, problems)
    for problem in problems:
        print(problem)
    print(f"tests and docs: {len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
