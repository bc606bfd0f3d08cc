#!/usr/bin/python3
"""What survives a conversion, measured on real songs.

  bench/survival.py REZED ROLDUMP RULES_FOLDER [MIDI ...]

Converts every MIDI file (by default those of the Debian packages
openttd-openmsx, planetblupi-music-midi and mma) with gm-percussion.rules
and gm-melodic.rules from RULES_FOLDER (which holds GM.BNK too), reads each
.ROL file with roldump and renders it with adplay. For each song and rule
file it prints:

  expected  note-ons that the rules do not mute, read with mido (every
            note-on counts, re-struck and pedalled ones too)
  placed    of those, the notes found in the .ROL file at their start tick
            with their written number
  restruck  note-ons of a note that still sounds on its channel, and how
            many of them were placed
  voices    notes lost to the voice limit: more melodic notes starting in
            one tick than the mode has voices, more than one drum note in
            one tick on one percussion voice, or a note struck again in the
            tick it starts
  grid      notes shorter than a ROL tick (note-on and note-off in the
            same tick) that were not placed
  other     notes lost otherwise
  midi_s    the MIDI file's length (mido), rol_s adplay's rendering

and then totals. It needs python3-mido, adplay and the project's roldump.
Three conversions run at a time.
"""
import collections
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile
import wave

import mido

PACKAGES = ["openttd-openmsx", "planetblupi-music-midi", "mma"]
RULE_FILES = ["gm-percussion.rules", "gm-melodic.rules"]
TICKS_PER_BEAT = 12
PLAY_SECONDS = 900


def package_songs():
    songs = []
    for package in PACKAGES:
        listing = subprocess.run(["dpkg", "-L", package], capture_output=True, text=True).stdout
        songs += sorted(p for p in listing.split("\n") if p.lower().endswith((".mid", ".midi")))
    return songs


def read_bank(path):
    """Instrument name -> percussion voice (0 for a melodic instrument)."""
    data = open(path, "rb").read()
    count = int.from_bytes(data[10:12], "little")
    names_at = int.from_bytes(data[12:16], "little")
    data_at = int.from_bytes(data[16:20], "little")
    voices = {}
    for i in range(count):
        record = data[names_at + 12 * i:names_at + 12 * i + 12]
        index = int.from_bytes(record[0:2], "little")
        name = record[3:12].split(b"\0")[0].decode("latin-1")
        instrument = data[data_at + 30 * index:data_at + 30 * index + 2]
        voices[name] = instrument[1] if instrument[0] else 0
    return voices


def selector(token):
    """A selector as rezed reads it: * and -1 select any value."""
    return -1 if token == "*" else int(token)


def read_rules(path, bank):
    """The assign rules as (name, track, channel, program, note, voice, transpose), and the mode."""
    rules, percussion = [], False
    for line in open(path, encoding="latin-1"):
        tokens = line.split()
        if line.startswith("percussion") and len(tokens) > 1 and tokens[1][0] in "yY":
            percussion = True
        if not line.startswith("assign"):
            continue
        name = tokens[1].upper()
        transpose = 0
        if len(tokens) > 6 and not tokens[6].startswith("*"):
            transpose = int(tokens[6])
        voice = 0 if name == "MUTE" else bank[name]
        rules.append((name, *(selector(t) for t in tokens[2:6]), voice, transpose))
    return rules, percussion


def find_rule(rules, track, channel, program, note):
    for rule in rules:
        if all(s < 0 or s == v for s, v in zip(rule[1:5], (track, channel, program, note))):
            return rule
    return ("PIANO1", -1, -1, -1, -1, 0, 0)


# At one instant: controllers and bends, note-offs, programs, tempos, note-ons.
def kind_of(message):
    if message.type == "note_on" and message.velocity > 0:
        return 3
    if message.type in ("note_off", "note_on"):
        return 0
    if message.type == "program_change":
        return 1
    if message.type == "set_tempo":
        return 2
    if message.type in ("control_change", "pitchwheel"):
        return -1
    return None


def expected_notes(midi, rules, percussion):
    """The note-ons the rules do not mute, each with its ROL tick, its
    written number, its percussion voice, whether it was struck again while
    it sounded, and whether it ends in the tick it starts."""
    events = []
    for number, track in enumerate(midi.tracks):
        now = 0
        for order, message in enumerate(track):
            now += message.time
            kind = kind_of(message)
            if kind is not None:
                events.append((now, kind, number, order, message))
    events.sort(key=lambda e: e[:4])
    program = [0] * 16
    sounding = collections.defaultdict(list)  # (channel, key) -> the open note
    notes = []
    for now, kind, number, _, message in events:
        tick = TICKS_PER_BEAT * now // midi.ticks_per_beat
        if kind == 1:
            program[message.channel] = message.program
        elif kind == 0:
            opened = sounding.pop((message.channel, message.note), [])
            for note in opened:
                note["end"] = tick
        elif kind == 3 and message.note >= 1:
            rule = find_rule(rules, number + 1, message.channel + 1, program[message.channel], message.note)
            if rule[0] == "MUTE":
                continue
            key = (message.channel, message.note)
            note = {"tick": tick, "number": message.note + rule[6], "voice": rule[5],
                    "restruck": bool(sounding[key]), "end": None, "struck_at_start": False}
            for earlier in sounding[key]:
                # Struck again: the note ends; in the tick it starts, it
                # lasts no time.
                earlier["struck_at_start"] |= earlier["tick"] == tick
                earlier["end"] = tick
            sounding[key] = [note]
            notes.append(note)
    melodic_voices = 6 if percussion else 9
    starts = collections.Counter((n["tick"], n["voice"]) for n in notes)
    for n in notes:
        crowded = starts[(n["tick"], n["voice"])]
        n["voice_limit"] = crowded > (1 if n["voice"] else melodic_voices) or n["struck_at_start"]
        n["grid"] = n["end"] == n["tick"]
    return notes


def rol_notes(roldump, rol):
    out = subprocess.run([roldump, rol], capture_output=True, text=True, check=True).stdout
    placed = collections.Counter()
    for line in out.split("\n"):
        fields = line.split()
        if fields and fields[0] == "note":
            placed[(int(fields[2]), int(fields[4]))] += 1
    return placed


def rendered_seconds(folder, rol):
    wav = os.path.join(folder, "song.wav")
    subprocess.run(["timeout", str(PLAY_SECONDS), "adplay", "-O", "disk", "-d", wav, "-o", rol],
                   capture_output=True, cwd=folder)
    try:
        with wave.open(wav) as w:
            return w.getnframes() / w.getframerate()
    except (OSError, EOFError, wave.Error):
        return 0.0


def measure(rezed, roldump, rules_folder, song, rules_name, rule_set):
    rules, percussion = rule_set
    result = {"song": song, "rules": rules_name}
    try:
        midi = mido.MidiFile(song)
        result["midi_s"] = midi.length
        notes = expected_notes(midi, rules, percussion)
    except Exception as error:  # files mido cannot read are left out
        result["error"] = "mido: %s" % error
        return result
    with tempfile.TemporaryDirectory() as folder:
        shutil.copy(song, os.path.join(folder, "song.mid"))
        for name in (rules_name, "GM.BNK"):
            shutil.copy(os.path.join(rules_folder, name), folder)
        shutil.copy(os.path.join(rules_folder, "GM.BNK"), os.path.join(folder, "standard.bnk"))
        run = subprocess.run([rezed, "song.mid", rules_name], capture_output=True, text=True, cwd=folder)
        rol = os.path.join(folder, "song.rol")
        if run.returncode != 0 or not os.path.exists(rol):
            result["error"] = "rezed: " + run.stderr.strip().split("\n")[-1]
            return result
        placed = rol_notes(roldump, rol)
        result["rol_s"] = rendered_seconds(folder, rol)
    counts = collections.Counter()
    # Of two notes of one number at one tick of which one is placed, the
    # file cannot tell which: notes that the voice limit takes are matched
    # last, notes shorter than a tick before them, all others first.
    for n in sorted(notes, key=lambda n: (n["voice_limit"], n["grid"])):
        counts["expected"] += 1
        counts["restruck"] += n["restruck"]
        found = placed[(n["tick"], n["number"])] > 0
        if found:
            placed[(n["tick"], n["number"])] -= 1
            counts["placed"] += 1
            counts["restruck_placed"] += n["restruck"]
        else:
            lost = "voices" if n["voice_limit"] else ("grid" if n["grid"] else "other")
            counts[lost] += 1
            if n["restruck"]:
                counts["restruck_" + lost] += 1
    result.update(counts)
    return result


# The counts of each song, as printed, and the re-struck notes' losses.
COUNTS = ("expected", "placed", "restruck", "restruck_placed", "voices", "grid", "other")
RESTRUCK_LOSSES = ("restruck_voices", "restruck_grid", "restruck_other")


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    rezed, roldump, rules_folder = (os.path.abspath(a) for a in sys.argv[1:4])
    songs = sys.argv[4:] or package_songs()
    bank = read_bank(os.path.join(rules_folder, "GM.BNK"))
    rule_sets = {name: read_rules(os.path.join(rules_folder, name), bank) for name in RULE_FILES}
    jobs = [(song, rules) for rules in RULE_FILES for song in songs]
    with concurrent.futures.ThreadPoolExecutor(3) as pool:
        results = list(pool.map(
            lambda job: measure(rezed, roldump, rules_folder, job[0], job[1], rule_sets[job[1]]), jobs))
    print("rules song", *COUNTS, "midi_s rol_s")
    for r in results:
        name = os.path.basename(r["song"])
        if "error" in r:
            print(r["rules"], name, "error:", r["error"])
            continue
        print(r["rules"], name, *(r.get(k, 0) for k in COUNTS), "%.2f %.2f" % (r["midi_s"], r["rol_s"]))
    for rules_name in RULE_FILES:
        done = [r for r in results if r["rules"] == rules_name and "error" not in r and r.get("expected")]
        total = collections.Counter()
        for r in done:
            total.update({k: r.get(k, 0) for k in COUNTS + RESTRUCK_LOSSES})
        survival = [r.get("placed", 0) / r["expected"] for r in done]
        within = [r for r in done if r["midi_s"] > 0 and abs(r["rol_s"] / r["midi_s"] - 1) <= 0.02]
        ratios = sorted(r["rol_s"] / r["midi_s"] for r in done if r["midi_s"] > 0)
        print("\n%s: %d songs converted, %d failed" %
              (rules_name, len(done), sum(1 for r in results if r["rules"] == rules_name and "error" in r)))
        print("  notes placed %d of %d (%.1f %%); mean survival per song %.1f %%; songs below 90 %%: %d" %
              (total["placed"], total["expected"], 100.0 * total["placed"] / max(1, total["expected"]),
               100.0 * sum(survival) / max(1, len(survival)), sum(1 for s in survival if s < 0.9)))
        print("  re-struck notes placed %d of %d (%.1f %%); lost %d to the voice limit, %d shorter "
              "than a tick, %d otherwise; placed of those not lost to the voice limit or the tick: %.1f %%" %
              (total["restruck_placed"], total["restruck"],
               100.0 * total["restruck_placed"] / max(1, total["restruck"]), total["restruck_voices"],
               total["restruck_grid"], total["restruck_other"],
               100.0 * total["restruck_placed"] /
               max(1, total["restruck"] - total["restruck_voices"] - total["restruck_grid"])))
        print("  lost: %d to the voice limit, %d shorter than a tick, %d otherwise" %
              (total["voices"], total["grid"], total["other"]))
        print("  renderings within 2 %% of the MIDI length: %d of %d; rendering/MIDI from %.3f to %.3f" %
              (len(within), len(done), ratios[0] if ratios else 0, ratios[-1] if ratios else 0))


if __name__ == "__main__":
    main()
