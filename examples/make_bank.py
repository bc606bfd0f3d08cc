#!/usr/bin/env python3
"""Writes GM.BNK, the project's own AdLib instrument bank.

Every instrument here was designed for this project.  The bank holds at
least one instrument for each of the 16 General MIDI program families and
one or more percussion instruments for each of the AdLib percussion voices
6 (bass drum), 7 (snare), 8 (tom), 9 (cymbal) and 10 (hi-hat).

Usage: python3 make_bank.py [OUTPUT]      (default: GM.BNK beside this script)

File layout (all numbers little-endian):
  header, 28 bytes: version 1.0, "ADLIB-", instruments in use, name records,
      position of the name records, position of the data records, 8 zeros;
  name records, 12 bytes each, sorted by name: data index (16 bits),
      in-use flag, name (9 bytes, NUL-terminated);
  data records, 30 bytes each: percussive flag, voice, the modulator's 13
      operator fields, the carrier's 13 operator fields, the modulator's and
      the carrier's wave select.
The 13 operator fields, in file order: key scale level, frequency multiplier,
feedback, attack, sustain level, sustaining (EG type), decay, release, total
level, amplitude vibrato, frequency vibrato, key scale rate, connection.
Feedback and connection belong to the instrument; they are written in the
modulator's fields (and the connection in the carrier's too).  Connection 1
is frequency modulation (the modulator shapes the carrier), 0 is additive
(both operators heard).  The single-operator percussion voices 7 to 10 play
the modulator's fields; the carrier's fields repeat them.

The script is deterministic: the same source always gives the same bytes.
"""
import os
import struct
import sys


def op(mult=1, ar=15, dr=0, sl=0, rr=6, tl=0, eg=1, ksl=0, am=0, vib=0, ksr=0, wave=0):
    """One OPL2 operator.

    mult: frequency multiplier 0-15 (0 is one half); ar/dr/rr: attack,
    decay and release rate 0-15 (15 fastest); sl: sustain level 0-15 (3 dB
    steps below full); tl: total level 0-63 (0.75 dB steps of attenuation);
    eg: 1 holds the sustain level until the key is released, 0 lets the
    sound die away at the release rate; ksl: key scale level 0-3; am, vib:
    tremolo and vibrato on/off; ksr: envelope speeds up with pitch;
    wave: 0 sine, 1 half sine, 2 absolute sine, 3 quarter sine.
    """
    return dict(mult=mult, ar=ar, dr=dr, sl=sl, rr=rr, tl=tl, eg=eg, ksl=ksl,
                am=am, vib=vib, ksr=ksr, wave=wave)


# name, modulator, carrier, feedback 0-7, connection (1 FM, 0 additive),
# percussion voice (None for melodic instruments).
def melodic(name, mod, car, fb=0, fm=1):
    return (name, mod, car, fb, fm, None)


def drum(name, voice, mod, car=None, fb=0, fm=1):
    return (name, mod, car if car is not None else dict(mod), fb, fm, voice)


INSTRUMENTS = [
    # Piano
    melodic("PIANO1", op(mult=1, dr=4, sl=5, rr=4, tl=30, eg=0, ksl=1),
            op(mult=1, dr=4, sl=3, rr=4, tl=0, eg=0), fb=3),
    melodic("EPIANO1", op(mult=1, dr=5, sl=8, rr=4, tl=28, eg=0, ksl=1),
            op(mult=1, dr=3, sl=4, rr=4, tl=0, eg=0), fb=1),
    melodic("HARPSI1", op(mult=2, dr=4, sl=4, rr=5, tl=24, eg=0, ksl=1, wave=1),
            op(mult=1, dr=4, sl=4, rr=5, tl=2, eg=0), fb=5),
    melodic("CLAV1", op(mult=3, dr=5, sl=6, rr=6, tl=22, eg=0),
            op(mult=1, dr=5, sl=5, rr=6, tl=2, eg=0), fb=4),
    # Chromatic percussion
    melodic("CELESTA1", op(mult=4, dr=5, sl=8, rr=5, tl=34, eg=0, ksl=1),
            op(mult=1, dr=4, sl=6, rr=4, tl=0, eg=0)),
    melodic("VIBES1", op(mult=4, dr=4, sl=8, rr=5, tl=40, eg=0, am=1),
            op(mult=1, dr=3, sl=6, rr=5, tl=0, eg=0, am=1)),
    melodic("MARIMBA1", op(mult=4, dr=7, sl=15, rr=6, tl=30, eg=0),
            op(mult=1, dr=5, sl=8, rr=5, tl=0, eg=0)),
    melodic("TUBBELL1", op(mult=5, dr=3, sl=6, rr=4, tl=34, eg=0),
            op(mult=1, dr=2, sl=5, rr=4, tl=0, eg=0)),
    # Organ
    melodic("ORGAN1", op(mult=1, ar=14, rr=8, tl=16, vib=1),
            op(mult=2, ar=14, rr=8, tl=8, vib=1), fm=0),
    melodic("ORGAN2", op(mult=1, ar=15, rr=9, tl=15),
            op(mult=3, ar=15, dr=5, sl=15, rr=9, tl=4, eg=0), fm=0),
    melodic("PIPEORG1", op(mult=1, ar=11, rr=6, tl=16),
            op(mult=2, ar=10, rr=6, tl=8, vib=1), fm=0),
    melodic("ACCORD1", op(mult=1, ar=12, rr=8, tl=26, vib=1),
            op(mult=1, ar=13, rr=8, tl=2, vib=1), fb=6),
    # Guitar
    melodic("NYLONGT1", op(mult=2, dr=5, sl=10, rr=5, tl=32, eg=0),
            op(mult=1, dr=4, sl=5, rr=5, tl=0, eg=0), fb=2),
    melodic("STEELGT1", op(mult=3, dr=5, sl=8, rr=6, tl=30, eg=0),
            op(mult=1, dr=4, sl=5, rr=5, tl=0, eg=0), fb=4),
    melodic("ELGUIT1", op(mult=1, dr=4, sl=6, rr=5, tl=32, eg=0),
            op(mult=1, dr=3, sl=4, rr=5, tl=0, eg=0), fb=3),
    melodic("DISTGT1", op(mult=1, dr=2, sl=2, rr=8, tl=16),
            op(mult=1, dr=1, sl=2, rr=8, tl=6), fb=7),
    # Bass
    melodic("ACBASS1", op(mult=1, dr=5, sl=10, rr=5, tl=30, eg=0),
            op(mult=1, dr=3, sl=4, rr=5, tl=0, eg=0), fb=2),
    melodic("ELBASS1", op(mult=1, dr=4, sl=6, rr=7, tl=32),
            op(mult=1, dr=3, sl=4, rr=7, tl=0), fb=2),
    melodic("SLAPBAS1", op(mult=3, dr=6, sl=12, rr=7, tl=26, eg=0),
            op(mult=1, dr=4, sl=5, rr=7, tl=0), fb=3),
    melodic("SYNBASS1", op(mult=1, dr=5, sl=6, rr=8, tl=22),
            op(mult=1, dr=2, sl=1, rr=8, tl=2), fb=6),
    # Strings
    melodic("VIOLIN1", op(mult=1, ar=9, rr=6, tl=24, vib=1),
            op(mult=1, ar=10, rr=6, tl=0, vib=1), fb=5),
    melodic("PIZZ1", op(mult=1, dr=6, sl=12, rr=6, tl=32, eg=0),
            op(mult=1, dr=5, sl=8, rr=6, tl=0, eg=0), fb=1),
    melodic("HARP1", op(mult=2, dr=4, sl=8, rr=4, tl=34, eg=0),
            op(mult=1, dr=3, sl=5, rr=4, tl=0, eg=0)),
    melodic("TIMPANI1", op(mult=1, dr=5, sl=10, rr=5, tl=24, eg=0),
            op(mult=1, dr=4, sl=6, rr=5, tl=0, eg=0), fb=6),
    # Ensemble
    melodic("STRINGS1", op(mult=1, ar=6, rr=5, tl=26, vib=1),
            op(mult=1, ar=6, rr=5, tl=0, vib=1), fb=4),
    melodic("SYNSTR1", op(mult=1, ar=8, rr=5, tl=22),
            op(mult=1, ar=7, rr=5, tl=2, vib=1), fb=6),
    melodic("CHOIR1", op(mult=2, ar=6, rr=6, tl=34, vib=1),
            op(mult=1, ar=6, rr=6, tl=0, vib=1), fb=1),
    melodic("ORCHHIT1", op(mult=1, dr=5, sl=8, rr=5, tl=14, eg=0),
            op(mult=1, dr=4, sl=5, rr=5, tl=2, eg=0), fb=6),
    # Brass
    melodic("TRUMPET1", op(mult=1, ar=10, dr=2, sl=2, rr=7, tl=18, vib=1),
            op(mult=1, ar=13, rr=7, tl=0, vib=1), fb=5),
    melodic("TROMBON1", op(mult=1, ar=10, dr=2, sl=2, rr=7, tl=20),
            op(mult=1, ar=11, rr=7, tl=0, vib=1), fb=4),
    melodic("HORN1", op(mult=1, ar=9, rr=6, tl=32),
            op(mult=1, ar=9, rr=6, tl=0, vib=1)),
    melodic("BRASS1", op(mult=1, ar=10, dr=3, sl=4, rr=6, tl=16),
            op(mult=1, ar=12, rr=6, tl=2), fb=6),
    # Reed
    melodic("SAX1", op(mult=1, ar=12, dr=2, sl=1, rr=7, tl=22),
            op(mult=1, ar=13, rr=7, tl=0, vib=1), fb=5),
    melodic("OBOE1", op(mult=4, ar=12, rr=7, tl=34),
            op(mult=1, ar=12, rr=7, tl=0, vib=1)),
    melodic("CLARIN1", op(mult=2, ar=12, rr=7, tl=34),
            op(mult=1, ar=12, rr=7, tl=0)),
    melodic("BASSOON1", op(mult=1, ar=12, rr=7, tl=22),
            op(mult=1, ar=12, rr=7, tl=0), fb=4),
    # Pipe
    melodic("FLUTE1", op(mult=1, ar=8, rr=7, tl=40),
            op(mult=1, ar=10, rr=7, tl=0, vib=1)),
    melodic("RECORDR1", op(mult=2, ar=11, rr=7, tl=44),
            op(mult=1, ar=11, rr=7, tl=0)),
    melodic("PANFLUT1", op(mult=1, ar=9, rr=6, tl=40),
            op(mult=1, ar=9, rr=6, tl=0, vib=1), fb=7),
    # Synth lead
    melodic("SQLEAD1", op(mult=2, rr=8, tl=28),
            op(mult=1, rr=8, tl=2)),
    melodic("SAWLEAD1", op(mult=1, rr=8, tl=16),
            op(mult=1, rr=8, tl=2), fb=6),
    # Synth pad
    melodic("WARMPAD1", op(mult=1, ar=5, rr=4, tl=36, vib=1),
            op(mult=1, ar=5, rr=4, tl=0, vib=1), fb=3),
    melodic("SWEEPAD1", op(mult=2, ar=4, dr=2, sl=6, rr=4, tl=26),
            op(mult=1, ar=6, rr=4, tl=0, am=1)),
    # Synth effects
    melodic("CRYSTAL1", op(mult=5, dr=4, sl=8, rr=4, tl=30, eg=0),
            op(mult=1, dr=3, sl=8, rr=4, tl=0, eg=0)),
    melodic("ATMOS1", op(mult=3, ar=6, rr=3, tl=30, vib=1, am=1),
            op(mult=1, ar=5, rr=3, tl=0)),
    # Ethnic
    melodic("SITAR1", op(mult=1, dr=3, sl=4, rr=5, tl=22, eg=0),
            op(mult=1, dr=2, sl=5, rr=5, tl=0, eg=0, wave=1), fb=7),
    melodic("BANJO1", op(mult=2, dr=5, sl=10, rr=6, tl=24, eg=0),
            op(mult=1, dr=4, sl=6, rr=6, tl=0, eg=0), fb=4),
    melodic("KALIMBA1", op(mult=3, dr=6, sl=15, rr=5, tl=30, eg=0),
            op(mult=1, dr=4, sl=7, rr=5, tl=0, eg=0)),
    melodic("BAGPIPE1", op(mult=1, ar=13, rr=8, tl=18),
            op(mult=1, ar=13, rr=8, tl=4, wave=1), fb=6),
    # Percussive
    melodic("AGOGO1", op(mult=7, dr=6, sl=12, rr=5, tl=32, eg=0),
            op(mult=1, dr=5, sl=8, rr=5, tl=0, eg=0)),
    melodic("STEELDR1", op(mult=3, dr=5, sl=10, rr=5, tl=30, eg=0),
            op(mult=1, dr=4, sl=7, rr=5, tl=0, eg=0)),
    melodic("WOODBLK1", op(mult=4, dr=8, sl=15, rr=8, tl=20, eg=0),
            op(mult=2, dr=6, sl=12, rr=7, tl=0, eg=0)),
    melodic("TAIKO1", op(mult=0, dr=6, sl=15, rr=5, tl=20, eg=0),
            op(mult=1, dr=4, sl=8, rr=5, tl=0, eg=0), fb=7),
    melodic("REVCYM1", op(mult=15, ar=4, rr=9, tl=0),
            op(mult=1, ar=4, rr=9, tl=4), fb=7),
    # Sound effects
    melodic("NOISE1", op(mult=15, dr=5, sl=10, rr=6, tl=0, eg=0),
            op(mult=1, dr=5, sl=10, rr=6, tl=4, eg=0), fb=7),
    melodic("SEASHOR1", op(mult=15, ar=3, rr=3, tl=0, am=1),
            op(mult=1, ar=3, rr=3, tl=6, am=1), fb=7),
    melodic("BIRD1", op(mult=6, ar=13, rr=8, tl=30, vib=1),
            op(mult=4, ar=13, rr=8, tl=4, vib=1)),
    melodic("PHONE1", op(mult=4, rr=8, tl=30, am=1),
            op(mult=2, rr=8, tl=4, am=1)),
    melodic("HELICOP1", op(mult=0, ar=8, rr=6, tl=4, am=1),
            op(mult=1, ar=8, rr=6, tl=4, am=1), fb=7),
    # Percussion voices: 6 bass drum (two operators), 7 snare, 8 tom,
    # 9 cymbal, 10 hi-hat (one operator each).
    drum("BDRUM1", 6, op(mult=0, dr=6, sl=15, rr=7, tl=12, eg=0),
         op(mult=1, dr=5, sl=12, rr=7, tl=0, eg=0), fb=4),
    drum("SNARE1", 7, op(mult=2, dr=7, sl=12, rr=7, tl=0, eg=0)),
    drum("TOM1", 8, op(mult=1, dr=6, sl=10, rr=6, tl=0, eg=0)),
    drum("CYMBAL1", 9, op(mult=1, dr=3, sl=8, rr=4, tl=8, eg=0)),
    drum("RIDE1", 9, op(mult=2, dr=5, sl=10, rr=5, tl=10, eg=0)),
    drum("HIHAT1", 10, op(mult=1, dr=8, sl=15, rr=8, tl=2, eg=0)),
    drum("OPENHAT1", 10, op(mult=1, dr=5, sl=10, rr=6, tl=2, eg=0)),
]

OPERATOR_FIELDS = ("ksl", "mult", "fb", "ar", "sl", "eg", "dr", "rr", "tl", "am", "vib", "ksr", "con")
LIMITS = dict(ksl=3, mult=15, fb=7, ar=15, sl=15, eg=1, dr=15, rr=15, tl=63, am=1, vib=1, ksr=1,
              con=1, wave=3)


def operator_bytes(operator, fb, fm):
    fields = dict(operator, fb=fb, con=fm)
    for key, value in fields.items():
        if not 0 <= value <= LIMITS[key]:
            raise ValueError("%s out of range: %r" % (key, value))
    return [fields[key] for key in OPERATOR_FIELDS]


def data_record(mod, car, fb, fm, voice):
    record = [0 if voice is None else 1, 0 if voice is None else voice]
    record += operator_bytes(mod, fb, fm)
    record += operator_bytes(car, 0, fm)
    record += [mod["wave"], car["wave"]]
    assert len(record) == 30
    return bytes(record)


def bank_bytes(instruments):
    names = [entry[0] for entry in instruments]
    for name in names:
        if not (1 <= len(name) <= 8 and name == name.upper() and name.isalnum() and name.isascii()):
            raise ValueError("bad instrument name %r" % name)
    if len(set(names)) != len(names):
        raise ValueError("duplicate instrument name")
    count = len(instruments)
    names_at = 28
    data_at = names_at + 12 * count
    header = struct.pack("<BB6sHHII8x", 1, 0, b"ADLIB-", count, count, names_at, data_at)
    # Name records sorted by name, since players look names up by binary
    # search; data records stay in the order of the table above.
    order = sorted(range(count), key=lambda index: names[index])
    name_records = b"".join(struct.pack("<HB9s", index, 1, names[index].encode("ascii"))
                            for index in order)
    data_records = b"".join(data_record(*entry[1:]) for entry in instruments)
    return header + name_records + data_records


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "GM.BNK")
    with open(output, "wb") as stream:
        stream.write(bank_bytes(INSTRUMENTS))
    print("%s: %d instruments" % (output, len(INSTRUMENTS)))


if __name__ == "__main__":
    main()
