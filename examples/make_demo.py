#!/usr/bin/env python3
"""Writes demo.mid, the project's example song: a format-1 Standard MIDI File.

Sixteen bars in C major at 120 beats per minute with a slower last bar,
about 33 seconds long:
  track 1  conductor: song name, time signature 4/4, tempo changes;
  track 2  "Melody", channel 1: flute (program 73), trumpet (56) from bar 9;
  track 3  "Bass",   channel 2: electric bass (program 33);
  track 4  "Chords", channel 3: acoustic piano (program 0), three-note chords;
  track 5  "Drums",  channel 10: General MIDI drum notes.
At most five melodic notes sound at once, so the song fits the six melodic
voices that percussion mode leaves.

Dynamics and a bend, for rule files that turn on velocity and pitchbend:
the melody grows louder through bars 5 to 8, the flute scoops up a
semitone into the long F of bar 4, and the chords of the last bar fade
(expression, controller 11). demo.rules converts without them.

Usage: python3 make_demo.py [OUTPUT]      (default: demo.mid beside this script)
Standard library only; the same source always gives the same bytes.
"""
import os
import struct
import sys

DIVISION = 480          # ticks per quarter note
BAR = 4 * DIVISION      # 4/4

MELODY, BASS, CHORDS, DRUMS = 0, 1, 2, 9     # MIDI channels (0-based)

# Chords by bar, with the bass root (MIDI note) of each.
PROGRESSION = ["C", "G", "Am", "F", "C", "G", "F", "C",
               "F", "G", "Em", "Am", "F", "G", "C", "C"]
VOICINGS = {"C": (60, 64, 67), "G": (59, 62, 67), "Am": (60, 64, 69),
            "F": (60, 65, 69), "Em": (59, 64, 67)}
ROOTS = {"C": 36, "G": 31, "Am": 33, "F": 29, "Em": 28}

# Melody, bar by bar: (MIDI note or None for a rest, length in beats).
TUNE = [
    [(76, 1), (79, 1), (79, .5), (81, .5), (79, 1)],
    [(74, 1.5), (71, .5), (74, 2)],
    [(72, 1), (76, 1), (81, 1.5), (79, .5)],
    [(77, 3), (None, 1)],
    [(76, .5), (77, .5), (79, 1), (76, 1), (72, 1)],
    [(74, 1), (71, 1), (67, 1), (71, 1)],
    [(69, 1), (72, 1), (77, 1), (76, .5), (74, .5)],
    [(72, 3), (None, 1)],
    [(81, 1.5), (79, .5), (77, 1), (81, 1)],
    [(79, 2), (74, 1), (79, 1)],
    [(79, 1.5), (77, .5), (76, 1), (71, 1)],
    [(72, 1), (76, 1), (81, 2)],
    [(84, 1.5), (81, .5), (77, 1), (81, 1)],
    [(83, 1), (81, 1), (79, 1), (74, 1)],
    [(76, 1.5), (74, .5), (72, 1), (67, 1)],
    [(72, 4)],
]

KICK, SNARE, CLOSED_HAT, OPEN_HAT, CRASH, RIDE = 36, 38, 42, 46, 49, 51
HIGH_TOM, HIGH_MID_TOM, LOW_MID_TOM, LOW_TOM = 50, 48, 47, 45


def vlq(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


def ticks(beats):
    return int(round(beats * DIVISION))


class Track:
    """Events with absolute times; note-offs sort before other events of the same time."""

    def __init__(self, name):
        self.events = []
        self.meta(0, 0x03, name.encode("ascii"))

    def add(self, time, order, data):
        self.events.append((time, order, len(self.events), data))

    def meta(self, time, kind, data):
        self.add(time, 0, bytes([0xFF, kind]) + vlq(len(data)) + data)

    def tempo(self, time, bpm):
        self.meta(time, 0x51, struct.pack(">I", round(60000000 / bpm))[1:])

    def program(self, time, channel, program):
        self.add(time, 2, bytes([0xC0 | channel, program]))

    def controller(self, time, channel, number, value):
        self.add(time, 2, bytes([0xB0 | channel, number, value]))

    def bend(self, time, channel, semitones):
        # The default range: 8192 steps are two semitones.
        value = 8192 + round(semitones * 4096)
        self.add(time, 2, bytes([0xE0 | channel, value & 0x7F, value >> 7]))

    def note(self, start, length, channel, key, velocity):
        self.add(start, 3, bytes([0x90 | channel, key, velocity]))
        self.add(start + length, 1, bytes([0x80 | channel, key, 64]))

    def chunk(self):
        body = b""
        now = 0
        for time, _, _, data in sorted(self.events):
            body += vlq(time - now) + data
            now = time
        body += vlq(0) + b"\xFF\x2F\x00"
        return b"MTrk" + struct.pack(">I", len(body)) + body


def conductor():
    track = Track("AdLib tools demo")
    track.meta(0, 0x01, b"Made by make_demo.py")
    track.meta(0, 0x58, bytes([4, 2, 24, 8]))        # 4/4
    track.tempo(0, 120)
    track.tempo(14 * BAR + ticks(2), 104)            # slowing down into the end
    track.tempo(15 * BAR, 84)
    return track


def melody():
    track = Track("Melody")
    track.program(0, MELODY, 73)                      # flute
    track.program(8 * BAR, MELODY, 56)                # trumpet for the second half
    for bar, notes in enumerate(TUNE):
        beat = 0.0
        for key, length in notes:
            if key is not None:
                start = bar * BAR + ticks(beat)
                # Quiet at first, louder through bars 5 to 8, loud after.
                if bar < 4:
                    velocity = 64
                elif bar < 8:
                    velocity = 64 + round(48 * ((bar - 4) * 4 + beat) / 16)
                else:
                    velocity = 112
                if key == 77 and bar == 3:
                    # A scoop: from a semitone below up to the note in a beat.
                    for step in range(5):
                        track.bend(start + ticks(step / 4), MELODY, step / 4 - 1)
                # Slightly detached: each note ends a sixteenth of a beat early.
                track.note(start, ticks(length - 1 / 16), MELODY, key, velocity)
            beat += length
    return track


def bass():
    track = Track("Bass")
    track.program(0, BASS, 33)
    pattern = [(0, 1.5, 0), (1.5, .5, 0), (2, 1, 7), (3, .5, 12), (3.5, .5, 0)]
    for bar, chord in enumerate(PROGRESSION):
        root = ROOTS[chord]
        if bar == len(PROGRESSION) - 1:
            track.note(bar * BAR, ticks(4), BASS, root, 100)
            continue
        for beat, length, step in pattern:
            track.note(bar * BAR + ticks(beat), ticks(length - 1 / 8), BASS, root + step, 100)
    return track


def chords():
    track = Track("Chords")
    track.program(0, CHORDS, 0)
    pattern = [(0, 1.5), (1.5, 1), (3, 1)]
    for bar, chord in enumerate(PROGRESSION):
        hits = [(0, 4)] if bar == len(PROGRESSION) - 1 else pattern
        for beat, length in hits:
            for key in VOICINGS[chord]:
                track.note(bar * BAR + ticks(beat), ticks(length - 1 / 8), CHORDS, key, 80)
    # The last chord fades out over its four beats.
    last = (len(PROGRESSION) - 1) * BAR
    for step in range(1, 9):
        track.controller(last + ticks(step / 2), CHORDS, 11, 127 - 12 * step)
    return track


def drums():
    track = Track("Drums")
    hit = ticks(.25)

    def play(bar, beat, key, length=hit, velocity=100):
        track.note(bar * BAR + ticks(beat), length, DRUMS, key, velocity)

    last = len(PROGRESSION) - 1
    for bar in range(last):
        chorus = bar >= 8
        play(bar, 0, KICK)
        play(bar, 2, KICK)
        if chorus:
            play(bar, 2.5, KICK)
        play(bar, 1, SNARE)
        fill = bar in (7, 14)
        if not fill:
            play(bar, 3, SNARE)
        cymbal = RIDE if chorus else CLOSED_HAT
        for eighth in range(8):
            beat = eighth / 2
            if fill and beat >= 3:
                continue
            if eighth == 0 and bar in (0, 8):
                play(bar, 0, CRASH, ticks(2))
            elif bar % 4 == 3 and eighth == 7:
                play(bar, beat, OPEN_HAT, ticks(.5))
            else:
                play(bar, beat, cymbal, hit, 100 if eighth % 2 == 0 else 70)
        if fill:
            for step, key in enumerate((HIGH_TOM, HIGH_MID_TOM, LOW_MID_TOM, LOW_TOM)):
                play(bar, 3 + step / 4, key)
    play(last, 0, KICK)
    play(last, 0, CRASH, ticks(4))
    return track


def song_bytes():
    tracks = [conductor(), melody(), bass(), chords(), drums()]
    header = b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), DIVISION)
    return header + b"".join(track.chunk() for track in tracks)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "demo.mid")
    with open(output, "wb") as stream:
        stream.write(song_bytes())
    print("%s: %d bars" % (output, len(PROGRESSION)))


if __name__ == "__main__":
    main()
