#!/usr/bin/python3
"""What survives a conversion, measured on real songs.

  bench/survival.py [--priority] [--no-render] REZED ROLDUMP RULES_FOLDER [MIDI ...]

Converts every MIDI file (by default those of the Debian packages
openttd-openmsx, planetblupi-music-midi and mma) with gm-percussion.rules
and gm-melodic.rules from RULES_FOLDER (which holds GM.BNK too), reads each
.ROL file with roldump and renders it with adplay.

The notes a conversion should give are worked out from the MIDI file (read
with mido) and the rule file, as rezed would place them with as many voices
as it likes: every note-on that the rules do not mute, at its tick of the
.ROL grid (the resolution the file's header names; times truncated, or
rounded with a resolution line), ending at its note-off, at the next strike
of its note (restrike), or when the pedal comes up (sustain); at least one
tick long; one tick when nothing ends it. A note of the .ROL file found at
its tick with its written number and its instrument on a voice of its kind
(melodic, or its percussion voice) is the note; it is whole when it lasts as long as it
should (less than a twelfth of a beat short), cut short when it is
shorter, and lost when it is not there.

For each song and rule file it prints:

  tpb       the .ROL file's ticks per beat
  notes     the notes the conversion should give
  bound     the whole-note bound: the most of them that the chip's voices
            can hold whole (9 melodic voices, or 6 and one for each of the
            five percussion voices), found by taking the notes by earliest
            end onto the free voice that fell free last (which is optimal)
  whole cut lost
  %bound    whole notes as a share of the bound
  melody    melody-like notes (the highest melodic note sounding at its
            start, or alone; notes that begin in one twelfth of a beat begin
            together) not whole, as cut short and lost
  bass      bass-like notes (the lowest of two or more), likewise
  %sound    the sounding time of the notes found (as long as they should
            sound at most) as a share of the cut-short bound: the time
            during which the notes that should sound, up to the number of
            voices, could sound if notes could be cut
  %release  the whole melodic notes whose voice takes its next note before
            a quarter of a beat has passed after their end (within 3 ticks
            at 12 per beat: 0, 1 or 2), which cuts their release, as a share
            of all whole melodic notes
  onset_ms  the mean error of the notes found against the MIDI file's time
            of their note-on (both in seconds, the .ROL file's through its
            own tempo track), and the share over 10 ms
  midi_s    the MIDI file's length (mido), rol_s adplay's rendering

and then totals, with rezed's own report line summed when the rule file
turns it on; the totals also count the melody-like and bass-like notes not
whole that were struck again in the tick they began (with restrike), which
no voice can sound, whatever takes the voices. With --priority each song is converted once more with a line
"priority * C" for its melody channel C (a melodic channel of which at
least half the notes are melody-like and which never holds more notes at
once than the voices, so that its notes can always be spared; the one with
most melody-like notes), and the notes of that channel that are not whole
are counted (but for those struck again in the tick they began, which no
voice can sound).

--no-render leaves adplay out (rol_s 0). It needs python3-mido, adplay and
the project's roldump. Three conversions
run at a time.
"""
import bisect
import heapq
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
PLAY_SECONDS = 900
ONSET_LIMIT = 0.010  # seconds
MELODIC = 0          # the voice group of melodic notes; drums have their voice number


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


SWITCHES = ("restrike", "sustain", "songend", "report")


class RuleSet:
    """The assign rules as (name, track, channel, program, note, voice,
    transpose), the mode, the switches this script needs to know, and
    whether a resolution line stands."""

    def __init__(self, text, bank):
        self.text = text
        self.rules, self.percussion, self.switches, self.rounded = [], False, set(), False
        for line in text.split("\n"):
            tokens = line.split()
            if line.startswith("percussion") and len(tokens) > 1 and tokens[1][0] in "yY":
                self.percussion = True
            for switch in SWITCHES:
                if line.startswith(switch) and len(tokens) > 1 and tokens[1][0] in "yY":
                    self.switches.add(switch)
            if line.startswith("resolution"):
                self.rounded = True
            if not line.startswith("assign"):
                continue
            name = tokens[1].upper()
            transpose = 0
            if len(tokens) > 6 and not tokens[6].startswith("*"):
                transpose = int(tokens[6])
            voice = 0 if name == "MUTE" else bank[name]
            self.rules.append((name, *(selector(t) for t in tokens[2:6]), voice, transpose))
        self.melodic_voices = 6 if self.percussion else 9

    def find(self, track, channel, program, note):
        for rule in self.rules:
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


class MidiClock:
    """MIDI ticks to seconds through the tempo changes of all tracks."""

    def __init__(self, midi, events):
        self.division = midi.ticks_per_beat
        self.ticks, self.seconds, self.tempos = [0], [0.0], [500000]
        for now, kind, _, _, message in events:
            if kind == 2:
                self.seconds.append(self.at(now))
                self.ticks.append(now)
                self.tempos.append(message.tempo)

    def at(self, tick):
        i = bisect.bisect_right(self.ticks, tick) - 1
        return self.seconds[i] + (tick - self.ticks[i]) * self.tempos[i] / 1e6 / self.division


def merged_events(midi):
    events = []
    for number, track in enumerate(midi.tracks):
        now = 0
        for order, message in enumerate(track):
            now += message.time
            kind = kind_of(message)
            if kind is not None:
                events.append((now, kind, number, order, message))
    events.sort(key=lambda e: e[:4])
    return events


def expected_notes(midi, events, rule_set, tpb):
    """The notes the conversion should give, each with its tick, its length
    in ticks, its written number, its voice group, its channel, and its
    MIDI times."""
    division = midi.ticks_per_beat
    if rule_set.rounded:
        grid = lambda t: (2 * tpb * t + division) // (2 * division)
    else:
        grid = lambda t: tpb * t // division
    restrike = "restrike" in rule_set.switches
    sustain = "sustain" in rule_set.switches
    program = [0] * 16
    pedal = [False] * 16
    sounding = {}  # (channel, key) -> the note that sounds (held ones too)
    notes = []

    def end(note, now):
        note["end_midi"] = now
        note["ticks"] = max(1, grid(now) - note["tick"])
        del sounding[(note["channel"], note["key"])]

    for now, kind, number, _, message in events:
        if kind == -1 and message.type == "control_change" and message.control == 64 and sustain:
            pedal[message.channel] = message.value >= 64
            if not pedal[message.channel]:
                for note in [n for n in sounding.values() if n["channel"] == message.channel and n["held"]]:
                    end(note, now)
        elif kind == 1:
            program[message.channel] = message.program
        elif kind == 0:
            note = sounding.get((message.channel, message.note))
            if note is None:
                continue
            if sustain and pedal[message.channel]:
                note["held"] = True
            else:
                end(note, now)
        elif kind == 3 and message.note >= 1:
            rule = rule_set.find(number + 1, message.channel + 1, program[message.channel], message.note)
            written = message.note + rule[6]
            if rule[0] == "MUTE" or not 1 <= written <= 127:
                continue
            key = (message.channel, message.note)
            note = {"tick": grid(now), "ticks": 1, "number": written, "group": rule[5],
                    "instrument": rule[0].lower(),
                    "channel": message.channel, "key": message.note, "on_midi": now,
                    "end_midi": now, "held": False, "found": None}
            notes.append(note)
            if key in sounding:
                if not restrike:
                    note["left_out"] = True  # rezed does not strike it again
                    continue
                earlier = sounding[key]
                # Struck again in the tick it began: no voice sounds it.
                earlier["struck_at_start"] = earlier["tick"] == note["tick"]
                end(earlier, now)
            sounding[key] = note
    return notes


def read_rol(roldump, rol):
    """The notes of the .ROL file as (voice, start, duration, number,
    instrument), its ticks per beat, and its clock: ticks to seconds."""
    out = subprocess.run([roldump, rol], capture_output=True, text=True, check=True).stdout
    notes, tempos, timbres, tpb, base = [], [], collections.defaultdict(list), 12, 120.0
    for line in out.split("\n"):
        fields = line.split()
        if not fields:
            continue
        if fields[0] == "note":
            notes.append(tuple(int(f) for f in fields[1:5]))
        elif fields[0] == "timbre":
            timbres[int(fields[1])].append((int(fields[2]), fields[3]))
        elif fields[0] == "ticks-per-beat":
            tpb = int(fields[1])
        elif fields[0] == "base-tempo":
            base = float(fields[1])
        elif fields[0] == "tempo":
            tempos.append((int(fields[1]), float(fields[2])))
    # The instrument in force at a note's start: the voice's last change
    # at or before it, in file order.
    with_names = []
    for voice, start, duration, number in notes:
        changes = timbres[voice]
        i = bisect.bisect_right([t for t, _ in changes], start) - 1
        with_names.append((voice, start, duration, number, changes[i][1] if i >= 0 else "piano1"))
    return with_names, tpb, RolClock(tpb, base, tempos)


class RolClock:
    """The seconds at a tick of a .ROL file, as its tempo track times it."""

    def __init__(self, tpb, base, tempos):
        self.ticks, self.seconds, self.per_tick = [0], [0.0], [60.0 / (tpb * base)]
        for tick, multiplier in sorted(tempos):
            seconds = self.at(tick)
            if tick == self.ticks[-1]:
                self.ticks.pop(), self.seconds.pop(), self.per_tick.pop()
            self.ticks.append(tick)
            self.seconds.append(seconds)
            self.per_tick.append(60.0 / (tpb * base * multiplier))

    def at(self, tick):
        i = bisect.bisect_right(self.ticks, tick) - 1
        return self.seconds[i] + (tick - self.ticks[i]) * self.per_tick[i]


def group_of(voice, percussion):
    return voice if percussion and voice >= 6 else MELODIC


def match(notes, rol_notes, percussion, tpb):
    """Pairs the notes found with the notes expected, and gives the found
    notes that are whole: those that end less than a twelfth of a beat
    early (at 12 ticks per beat not early at all), so that a finer grid is
    not held to cuts that the coarse one cannot show."""
    found = collections.defaultdict(list)
    for n in rol_notes:
        found[(group_of(n[0], percussion), n[1], n[3], n[4])].append(n)
    wanted = collections.defaultdict(list)
    for n in notes:
        if not n.get("left_out"):
            wanted[(n["group"], n["tick"], n["number"], n["instrument"])].append(n)
    whole = set()
    for key, expected in wanted.items():
        expected.sort(key=lambda n: -n["ticks"])
        for n, f in zip(expected, sorted(found.get(key, []), key=lambda f: -f[2])):
            n["found"] = f
            if 12 * (n["ticks"] - f[2]) < tpb:
                whole.add(f)
    return whole


def whole_note_bound(intervals, k):
    """The most intervals (start, end) that k voices hold whole."""
    free = [-1] * k  # when each voice falls free, sorted
    placed = 0
    for start, end in sorted(intervals, key=lambda i: i[1]):
        i = bisect.bisect_right(free, start) - 1
        if i < 0:
            continue
        free.pop(i)
        bisect.insort(free, end)
        placed += 1
    return placed


def cut_short_bound(intervals, k, clock):
    """The seconds during which k voices could sound the intervals."""
    changes = collections.Counter()
    for start, end in intervals:
        changes[start] += 1
        changes[end] -= 1
    seconds, active, last = 0.0, 0, None
    for tick in sorted(changes):
        if last is not None:
            seconds += min(k, active) * (clock.at(tick) - clock.at(last))
        active += changes[tick]
        last = tick
    return seconds


def outer_notes(notes, division):
    """Marks the melodic notes that are the highest sounding at their start
    (or alone there) and the lowest of two or more. Notes that begin in one
    twelfth of a beat begin together, so that a strummed chord counts as
    one chord whatever the grid of the conversion."""
    window = lambda t: 12 * t // division
    melodic = sorted((n for n in notes if n["group"] == MELODIC), key=lambda n: n["on_midi"])
    count = [0] * 128  # the notes sounding, by written number
    ending = []        # (end window, index) of the notes sounding
    i = 0
    while i < len(melodic):
        w = window(melodic[i]["on_midi"])
        while ending and ending[0][0] <= w:
            count[melodic[heapq.heappop(ending)[1]]["number"]] -= 1
        j = i
        while j < len(melodic) and window(melodic[j]["on_midi"]) == w:
            count[melodic[j]["number"]] += 1
            heapq.heappush(ending, (window(melodic[j]["end_midi"]), j))
            j += 1
        for n in melodic[i:j]:
            count[n["number"]] -= 1  # the others
            others = [k for k in range(128) if count[k]]
            count[n["number"]] += 1
            n["melody"] = not others or n["number"] >= others[-1]
            n["bass"] = bool(others) and n["number"] <= others[0]
        i = j


def release_cuts(rol_notes, whole, percussion, tpb):
    """Whole melodic notes whose voice takes its next note less than a
    quarter of a beat after their end, and all whole melodic notes."""
    by_voice = collections.defaultdict(list)
    for n in rol_notes:
        if group_of(n[0], percussion) == MELODIC:
            by_voice[n[0]].append(n)
    cut = cases = 0
    for voice_notes in by_voice.values():
        voice_notes.sort(key=lambda n: n[1])
        for a, b in zip(voice_notes, voice_notes[1:] + [None]):
            if a in whole:
                cases += 1
                cut += b is not None and 12 * (b[1] - (a[1] + a[2])) < 3 * tpb
    return cut, cases


def melody_channel(notes, rule_set):
    """The song's melody channel, or None."""
    per_channel = collections.defaultdict(list)
    for n in notes:
        if n["group"] == MELODIC and not n.get("left_out"):
            per_channel[n["channel"]].append(n)
    best = None
    for channel, channel_notes in per_channel.items():
        melodic = sum(n["melody"] for n in channel_notes)
        if 2 * melodic < len(channel_notes):
            continue
        changes = collections.Counter()
        for n in channel_notes:
            changes[n["tick"]] += 1
            changes[n["tick"] + n["ticks"]] -= 1
        active = most = 0
        for tick in sorted(changes):
            active += changes[tick]
            most = max(most, active)
        if most >= rule_set.melodic_voices:
            continue
        if best is None or melodic > best[1]:
            best = (channel, melodic)
    return best[0] if best else None


def rendered_seconds(folder, rol):
    wav = os.path.join(folder, "song.wav")
    subprocess.run(["timeout", str(PLAY_SECONDS), "adplay", "-O", "disk", "-d", wav, "-o", rol],
                   capture_output=True, cwd=folder)
    try:
        with wave.open(wav) as w:
            return w.getnframes() / w.getframerate()
    except (OSError, EOFError, wave.Error):
        return 0.0


def convert(rezed, folder, rules_text):
    with open(os.path.join(folder, "song.rules"), "w") as stream:
        stream.write(rules_text)
    rol = os.path.join(folder, "song.rol")
    if os.path.exists(rol):
        os.remove(rol)
    run = subprocess.run([rezed, "song.mid", "song.rules"], capture_output=True, text=True, cwd=folder)
    if run.returncode != 0 or not os.path.exists(rol):
        return None, "rezed: " + run.stderr.strip().split("\n")[-1]
    return rol, run.stderr


REPORT_FIELDS = ("placed whole", "cut short", "lost to the voice limit", "lost otherwise")


def report_counts(stderr):
    """The counts of rezed's report line, or None."""
    for line in stderr.split("\n"):
        if line.startswith("Report: "):
            parts = line[len("Report: "):].split(": ", 1)[1].split(", ")
            return {f: int(p.split()[0]) for f, p in zip(REPORT_FIELDS, parts)}
    return None


def measure(rezed, roldump, rules_folder, song, rules_name, rule_set, priority, render):
    result = {"song": song, "rules": rules_name}
    try:
        midi = mido.MidiFile(song)
        result["midi_s"] = midi.length
        events = merged_events(midi)
    except Exception as error:  # files mido cannot read are left out
        result["error"] = "mido: %s" % error
        return result
    with tempfile.TemporaryDirectory() as folder:
        shutil.copy(song, os.path.join(folder, "song.mid"))
        shutil.copy(os.path.join(rules_folder, "GM.BNK"), folder)
        shutil.copy(os.path.join(rules_folder, "GM.BNK"), os.path.join(folder, "standard.bnk"))
        rol, stderr = convert(rezed, folder, rule_set.text)
        if rol is None:
            result["error"] = stderr
            return result
        rol_notes, tpb, rol_clock = read_rol(roldump, rol)
        result["rol_s"] = rendered_seconds(folder, rol) if render else 0.0
        result["report"] = report_counts(stderr)
        notes = expected_notes(midi, events, rule_set, tpb)
        whole = match(notes, rol_notes, rule_set.percussion, tpb)
        outer_notes(notes, midi.ticks_per_beat)
        if priority:
            channel = melody_channel(notes, rule_set)
            if channel is not None:
                text = rule_set.text + "priority * %d\n" % (channel + 1)
                again, stderr = convert(rezed, folder, text)
                if again is None:
                    result["error"] = stderr
                    return result
                prioritised = expected_notes(midi, events, rule_set, tpb)
                kept = match(prioritised, read_rol(roldump, again)[0], rule_set.percussion, tpb)
                mine = [n for n in prioritised if n["channel"] == channel and n["group"] == MELODIC]
                # Notes struck again in the tick they began are lost whatever
                # takes the voices.
                result["priority"] = (channel + 1, len(mine),
                                      sum(1 for n in mine if n["found"] not in kept
                                          and not n.get("struck_at_start")))
    clock = MidiClock(midi, events)
    counts = collections.Counter()
    counts["tpb_%d" % tpb] = 1
    errors = []
    for n in notes:
        counts["notes"] += 1
        f = n["found"]
        state = "lost" if f is None else ("whole" if f in whole else "cut")
        counts[state] += 1
        for outer in ("melody", "bass"):
            if n.get(outer):
                counts[outer] += 1
                if state != "whole":
                    counts[outer + "_" + state] += 1
                    if n.get("struck_at_start"):
                        counts[outer + "_twice"] += 1
        if f is not None:
            errors.append(abs(rol_clock.at(f[1]) - clock.at(n["on_midi"])))
    groups = collections.defaultdict(list)
    sounded = 0.0
    for n in notes:
        if n.get("left_out"):
            continue
        groups[n["group"]].append((n["tick"], n["tick"] + n["ticks"]))
        f = n["found"]
        if f is not None:
            sounded += rol_clock.at(f[1] + min(f[2], n["ticks"])) - rol_clock.at(f[1])
    for group, intervals in groups.items():
        k = rule_set.melodic_voices if group == MELODIC else 1
        counts["bound"] += whole_note_bound(intervals, k)
        result["sound_bound"] = result.get("sound_bound", 0.0) + cut_short_bound(intervals, k, rol_clock)
    result["sounded"] = sounded
    counts["release_cut"], counts["release_cases"] = release_cuts(rol_notes, whole, rule_set.percussion, tpb)
    counts["onsets"] = len(errors)
    counts["onsets_over"] = sum(1 for e in errors if e > ONSET_LIMIT)
    result["onset_sum"] = sum(errors)
    result["tpb"] = tpb
    result["counts"] = counts
    return result


def share(part, whole):
    return 100.0 * part / whole if whole else 0.0


def main():
    args = sys.argv[1:]
    priority = "--priority" in args
    render = "--no-render" not in args
    args = [a for a in args if a not in ("--priority", "--no-render")]
    if len(args) < 3:
        sys.exit(__doc__)
    rezed, roldump, rules_folder = (os.path.abspath(a) for a in args[:3])
    songs = args[3:] or package_songs()
    bank = read_bank(os.path.join(rules_folder, "GM.BNK"))
    rule_sets = {name: RuleSet(open(os.path.join(rules_folder, name), encoding="latin-1").read(), bank)
                 for name in RULE_FILES}
    jobs = [(song, rules) for rules in RULE_FILES for song in songs]
    with concurrent.futures.ThreadPoolExecutor(3) as pool:
        results = list(pool.map(lambda job: measure(rezed, roldump, rules_folder, job[0], job[1],
                                                    rule_sets[job[1]], priority, render), jobs))
    print("rules song tpb notes bound whole cut lost %bound melody(cut/lost) bass(cut/lost) "
          "%sound %release onset_ms %over10ms midi_s rol_s")
    for r in results:
        name = os.path.basename(r["song"])
        if "error" in r:
            print(r["rules"], name, "error:", r["error"])
            continue
        c = r["counts"]
        print(r["rules"], name, r["tpb"], c["notes"], c["bound"], c["whole"], c["cut"], c["lost"],
              "%.2f" % share(c["whole"], c["bound"]),
              "%d(%d/%d)" % (c["melody_cut"] + c["melody_lost"], c["melody_cut"], c["melody_lost"]),
              "%d(%d/%d)" % (c["bass_cut"] + c["bass_lost"], c["bass_cut"], c["bass_lost"]),
              "%.2f" % share(r["sounded"], r.get("sound_bound", 0)),
              "%.1f" % share(c["release_cut"], c["release_cases"]),
              "%.2f" % (1000 * r["onset_sum"] / max(1, c["onsets"])),
              "%.1f" % share(c["onsets_over"], c["onsets"]),
              "%.2f %.2f" % (r["midi_s"], r["rol_s"]),
              ("priority ch %d: %d notes, %d not whole" % r["priority"]) if "priority" in r else "")
    for rules_name in RULE_FILES:
        mine = [r for r in results if r["rules"] == rules_name]
        done = [r for r in mine if "error" not in r and r["counts"]["notes"]]
        total = collections.Counter()
        for r in done:
            total.update(r["counts"])
        sounded = sum(r["sounded"] for r in done)
        sound_bound = sum(r.get("sound_bound", 0.0) for r in done)
        onset_sum = sum(r["onset_sum"] for r in done)
        within = [r for r in done if r["midi_s"] > 0 and abs(r["rol_s"] / r["midi_s"] - 1) <= 0.02]
        ratios = sorted(r["rol_s"] / r["midi_s"] for r in done if r["midi_s"] > 0)
        t = total
        print("\n%s: %d songs converted, %d failed%s" %
              (rules_name, len(done), sum(1 for r in mine if "error" in r),
               "".join(" (%s)" % os.path.basename(r["song"]) for r in mine if "error" in r)))
        print("  resolutions: %s" % ", ".join("%d songs at %s" % (t[k], k[4:])
                                               for k in sorted(t, key=lambda k: -t[k]) if k.startswith("tpb_")))
        print("  notes %d: whole %d (%.2f %%), cut short %d (%.2f %%), lost %d (%.2f %%)" %
              (t["notes"], t["whole"], share(t["whole"], t["notes"]), t["cut"], share(t["cut"], t["notes"]),
               t["lost"], share(t["lost"], t["notes"])))
        print("  whole-note bound %d: whole notes %.2f %% of it" % (t["bound"], share(t["whole"], t["bound"])))
        print("  melody-like notes %d: %d not whole (%d cut short, %d lost); %d of them struck"
              " again in the tick they began, which no voice sounds" %
              (t["melody"], t["melody_cut"] + t["melody_lost"], t["melody_cut"], t["melody_lost"], t["melody_twice"]))
        print("  bass-like notes %d: %d not whole (%d cut short, %d lost); %d of them struck"
              " again in the tick they began, which no voice sounds" %
              (t["bass"], t["bass_cut"] + t["bass_lost"], t["bass_cut"], t["bass_lost"], t["bass_twice"]))
        print("  sounding time %.1f s of the cut-short bound %.1f s: %.2f %%" %
              (sounded, sound_bound, share(sounded, sound_bound)))
        print("  release cuts within 3 ticks (at 12 per beat): %d of %d (%.1f %%)" %
              (t["release_cut"], t["release_cases"], share(t["release_cut"], t["release_cases"])))
        print("  onsets %d: mean error %.2f ms, %d over 10 ms (%.2f %%), %.2f %% within" %
              (t["onsets"], 1000 * onset_sum / max(1, t["onsets"]), t["onsets_over"],
               share(t["onsets_over"], t["onsets"]), 100 - share(t["onsets_over"], t["onsets"])))
        print("  renderings within 2 %% of the MIDI length: %d of %d; rendering/MIDI from %.3f to %.3f" %
              (len(within), len(done), ratios[0] if ratios else 0, ratios[-1] if ratios else 0))
        reports = [r["report"] for r in done if r.get("report")]
        if reports:
            summed = collections.Counter()
            for report in reports:
                summed.update(report)
            print("  rezed's report lines (%d): %s" %
                  (len(reports), ", ".join("%d %s" % (summed[f], f) for f in REPORT_FIELDS)))
        if priority:
            with_channel = [r["priority"] for r in done if "priority" in r]
            print("  priority line for the melody channel: %d songs have one; of its %d notes %d not whole" %
                  (len(with_channel), sum(p[1] for p in with_channel), sum(p[2] for p in with_channel)))


if __name__ == "__main__":
    main()
