#!/usr/bin/env python3
"""Runs every command README.md shows in its sh blocks, each against this stage's own build
folder: build/<any stage> in a command stands for it, and a command of the cross build's runs
behind this stage's emulator (none in a native build). A command fails the test when it exits
with anything but 0. The few commands it cannot run from inside the suite are named, each with
why, and the host build blocks are left to tools.readme_hosts, which builds and runs them.

Usage: check_readme_commands.py SOURCE_DIR BUILD_DIR "EMULATOR"
"""
import os
import re
import shlex
import subprocess
import sys

STAGE_FOLDER = re.compile(r"\bbuild/(plain|asan|tsan|clang|aarch64)\b")

# Commands this test does not run, by a pattern of the command, and why.
NOT_RUN = [
    (re.compile(r"(^|\s)scripts/test$"), "it runs this whole suite, this test included"),
    (re.compile(r"^scripts/demo$"),
     "it installs packages and builds build/plain with every core; tools.demo runs its --ci "
     "form against this stage's build"),
    (re.compile(r"^cmake -S "),
     "it configures and builds the stage's folder while the suite runs from it; the stage has "
     "just configured and built it so"),
]


def commands(readme):
    """Every command line of the sh blocks (continued lines joined, comments and blanks left out),
    but those of the host blocks."""
    found = []
    for block in re.findall(r"^```sh\n(.*?)^```", readme, re.M | re.S):
        if re.match(r"# (by name|linked):", block):
            continue
        for line in block.replace("\\\n", " ").splitlines():
            line = re.sub(r"(^|\s)#.*$", "", line).strip()
            if line:
                found.append(line)
    return found


def for_this_stage(command, build, emulator):
    """The command against this stage's build folder and emulator."""
    command = STAGE_FOLDER.sub(build, command)
    words = shlex.split(command)
    settings = []
    while words and re.match(r"^[A-Z_]+=", words[0]):
        settings.append(words.pop(0))
    # The cross build's emulator, as the README names it, is this stage's (none when native).
    settings = ["ZUBO_TEST_EMULATOR=" + emulator if s.startswith("ZUBO_TEST_EMULATOR=") else s
                for s in settings]
    if words and words[0] == "qemu-aarch64":
        words.pop(0)
    # A test binary of the build runs behind the stage's emulator.
    if words and words[0].startswith(build + os.sep):
        words = shlex.split(emulator) + words
    return " ".join(shlex.quote(w) for w in settings + words)


def main():
    source, build, emulator = sys.argv[1:4]
    with open(os.path.join(source, "README.md")) as f:
        readme = f.read()
    problems = []
    ran = 0
    for command in commands(readme):
        reason = next((why for pattern, why in NOT_RUN if pattern.search(command)), None)
        if reason is not None:
            print(f"not run: {command}: {reason}")
            continue
        line = for_this_stage(command, build, emulator)
        print(f"run: {line}", flush=True)
        run = subprocess.run(["bash", "-c", line], cwd=source, capture_output=True, text=True,
                             timeout=600 if emulator else 200)
        ran += 1
        if run.returncode != 0:
            problems.append(f"{command}: exit {run.returncode}\n{run.stdout[-3000:]}"
                            f"{run.stderr[-3000:]}")
    if ran == 0:
        problems.append("README.md shows no command this test runs")
    for problem in problems:
        print(problem)
    print(f"README commands: {ran} run, {len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
