#!/usr/bin/env python3
"""Runs the commands of README.md in a copy of the examples, in README order.

Usage: readme_commands.py SOURCE_DIR SHARED_DATA_DIR PROGRAM_PATH...

The README names only files the project ships or makes; SHARED_DATA_DIR,
which need not exist, holds the one file a user brings along, the standard bank.

A code block whose lines are commands is run with bash from the top of the
copy; a block of text right after it, with no heading between them, is
what the commands print on standard output ("..." stands for any lines; blocks that start with ../ run in
examples/, where the README went before them). In a block of "$ " lines each command
is followed by what it prints, standard error included. Placeholders of the
recipes for your own songs stand for files here: ~/music is a folder of the
copy, mysong.mid the example song, /path/to/build the built programs and
/path/to/standard.bnk the standard bank of SHARED_DATA_DIR (blocks that use
it are skipped when it is missing). The copy's build/ holds the programs and
the manual pages of their build. Players render to nothing instead of the
sound card, and man prints to standard output. Blocks that need root, build the tree
or take minutes are skipped with the reason. Prints one line per block;
status 1 when a command failed or printed something other than the README.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

# What makes a block one not to run here, and why.
SKIPS = [
    (re.compile(r"\.ci/deps"), "installs packages and builds the whole tree (the test suite's own build)"),
    (re.compile(r"cmake --install|cpack|sudo"), "installs into the system"),
    (re.compile(r"build-windows"), "the Windows build (tests/windows_crosscheck.sh runs it)"),
    (re.compile(r"bench/run\.sh"), "the benchmark takes minutes"),
    (re.compile(r"bench/player\.sh"), "the player's benchmark takes a minute"),
    (re.compile(r"bench/survival\.py"), "the measurement on real songs takes minutes"),
]
# The first words of a command line.
COMMAND = re.compile(r"^(cd|cp|grep|sed|\.\./build/|build/|/path/to/build/|adplay|python3|midicsv|timidity|head|bench/|man )")


def blocks_of(readme):
    """The code blocks, and for each whether a heading stands between it and
    the block before it."""
    blocks, current, prose = [], None, False
    for line in readme.splitlines():
        if line.startswith("```"):
            if current is None:
                current = []
            else:
                blocks.append((current, prose))
                current, prose = None, False
        elif current is not None:
            current.append(line)
        elif line.startswith("#"):
            prose = True
    return blocks


def kind_of(block):
    if block and block[0].startswith("$ "):
        return "transcript"
    lines = [line for line in block if line.strip()]
    continued = [False] + [line.endswith("\\") for line in lines[:-1]]
    if lines and all(COMMAND.match(line) or after for line, after in zip(lines, continued)):
        return "commands"
    return "text"


def localised(command, source_copy, programs, standard_bank):
    music = os.path.join(source_copy, "music")
    command = command.replace("~/music", music)
    command = command.replace("/path/to/build/", programs + "/")
    command = command.replace("/path/to/standard.bnk", standard_bank)
    command = re.sub(r"\| less\b", "| cat", command)
    # No sound card: the players render to nothing.
    command = re.sub(r"\badplay -o\b", "adplay -O null -o", command)
    command = re.sub(r"\btimidity (\S+)", r"timidity -Ow -o /dev/null \1", command)
    command = re.sub(r"^man -l\b", "man -P cat -l", command)
    return command


def matches(expected, actual):
    """The lines of actual in order, "..." in expected standing for any lines."""
    pattern = "".join(".*?" if line == "..." else re.escape(line + "\n") for line in expected)
    return re.fullmatch(pattern, actual, re.S) is not None


def run(script, cwd):
    result = subprocess.run(["bash", "-eo", "pipefail", "-c", script], cwd=cwd, capture_output=True, text=True,
                            errors="replace")
    if "unknown filetype" in result.stderr:  # adplay's way to fail: status 0
        result.returncode = result.returncode or 1
    return result


def wav_built(programs):
    """Whether the roldump among the programs renders --wav (a build with libadplug)."""
    roldump = os.path.join(programs, "roldump")
    if not os.path.exists(roldump):
        return False
    result = subprocess.run([roldump, "--wav", os.devnull, "--bank", os.devnull, os.devnull],
                            capture_output=True, text=True, errors="replace")
    return "built without libadplug" not in result.stderr


def main():
    source, shared_data, program_paths = sys.argv[1], sys.argv[2], sys.argv[3:]
    with open(os.path.join(source, "README.md"), encoding="utf-8") as stream:
        blocks = blocks_of(stream.read())
    work = tempfile.mkdtemp(prefix="readme-")
    try:
        # The README's folders: the source tree with its build/, and
        # nothing beside it.
        copy = os.path.join(work, "repo")
        os.makedirs(os.path.join(copy, "build"))
        os.makedirs(os.path.join(copy, "music"))
        shutil.copytree(os.path.join(source, "examples"), os.path.join(copy, "examples"))
        for path in program_paths:
            os.symlink(os.path.abspath(path), os.path.join(copy, "build", os.path.basename(path)))
        manuals = os.path.join(os.path.dirname(os.path.abspath(program_paths[0])), "man")
        if os.path.isdir(manuals):
            os.symlink(manuals, os.path.join(copy, "build", "man"))
        shutil.copy(os.path.join(copy, "examples", "demo.mid"), os.path.join(copy, "music", "mysong.mid"))
        standard_bank = os.path.join(shared_data, "standard.bnk")
        programs = os.path.join(copy, "build")

        failures, previous_ran = 0, False
        for number, (block, after_heading) in enumerate(blocks, 1):
            kind = kind_of(block)
            head = block[0] if block else ""
            reason = next((why for pattern, why in SKIPS if any(pattern.search(l) for l in block)), None)
            text = "\n".join(block)
            if reason is None and kind != "text":
                if "/path/to/standard.bnk" in text and not os.path.exists(standard_bank):
                    reason = "no standard bank at " + standard_bank
                if "roldump --wav" in text and not wav_built(programs):
                    reason = "roldump was built without libadplug: it cannot render --wav"
                for tool in ("adplay", "midicsv", "timidity", "man"):
                    if re.search(r"\b%s\b" % tool, text) and shutil.which(tool) is None:
                        reason = tool + " is not installed"
            if reason:
                print("block %d skipped (%s): %s" % (number, reason, head))
                previous_ran = False
                continue
            if kind == "text":
                # Only a block in the same section shows what the commands print.
                if previous_ran and not after_heading:
                    out = previous.stdout.lstrip("\n")
                    if matches(block, out):
                        print("block %d matches the output of block %d" % (number, number - 1))
                    else:
                        failures += 1
                        print("block %d FAILED: the output of block %d is\n%s" % (number, number - 1, out))
                else:
                    print("block %d is not a command block: %s" % (number, head))
                previous_ran = False
                continue
            if kind == "commands":
                script = "\n".join(localised(l, copy, programs, standard_bank) for l in block)
                # Blocks that start in examples/ without a cd went there before.
                previous = run(script, os.path.join(copy, "examples") if head.startswith("../") else copy)
                previous_ran = previous.returncode == 0
                if previous.returncode != 0:
                    failures += 1
                    print("block %d FAILED with status %d: %s\n%s" % (number, previous.returncode, head,
                                                                     previous.stderr))
                else:
                    print("block %d ran: %s" % (number, head))
                continue
            # A transcript: "$ command" lines, each followed by what it prints.
            previous_ran = False
            cwd = os.path.join(copy, "examples")
            steps = []
            for line in block:
                if line.startswith("$ "):
                    steps.append((line[2:], []))
                else:
                    steps[-1][1].append(line)
            for command, expected in steps:
                result = subprocess.run(["bash", "-o", "pipefail", "-c",
                                         localised(command, copy, programs, standard_bank) + " 2>&1"],
                                        cwd=cwd, capture_output=True, text=True, errors="replace")
                out = result.stdout
                # A command shown without its output (a player) has only to succeed.
                failed = result.returncode != 0 if not expected else not matches(expected, out)
                if "unknown filetype" in out:
                    failed = True
                if failed:
                    failures += 1
                    print("block %d FAILED: %s (status %d) printed\n%s" % (number, command, result.returncode, out))
                else:
                    print("block %d ran: %s" % (number, command))
        return 1 if failures else 0
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    sys.exit(main())
