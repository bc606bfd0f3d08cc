#!/usr/bin/env python3
"""Writes the General MIDI rule files beside this script.

  gm-melodic.rules     GM.BNK, melodic mode: nine melodic voices; channel 10
                       (the General MIDI drums) is muted.
  gm-percussion.rules  GM.BNK, percussion mode: six melodic voices, and the
                       usual General MIDI drum notes of channel 10 on the five
                       percussion voices.
  gm-standard.rules    STANDARD.BNK, the standard AdLib bank (not shipped:
                       for users who own it), percussion mode like the above.

All three turn on the five switches of the faithful conversion: notes
struck again while they sound are placed again and notes shorter than a
tick last one (restrike), velocity,
channel volume and expression become volume events (velocity), pitch bends
become pitch events (pitchbend), the sustain pedal holds notes (sustain),
and the song lasts until the MIDI file's last event (songend). They also
choose the voices and the grid: a voice that must be taken spares the
highest and the lowest note (steal outer), a free voice is taken silent
longest (release), the finest grid that holds the song keeps every note on
time (resolution auto), and a last line counts what became of the notes
(report). A comment shows the priority line for a melody channel.

Every General MIDI program 0-127 gets an instrument of its own family.
Rules are tried in order, so the drum rules for channel 10 come first and
the program rules (any track, any channel) after them.

Usage: python3 make_rules.py [FOLDER]      (default: the folder of this script)
Standard library only; the same source always gives the same files.
"""
import os
import sys

# The 128 General MIDI program names, 8 to a family.
PROGRAMS = [
    # Piano
    "Acoustic Grand Piano", "Bright Acoustic Piano", "Electric Grand Piano", "Honky-tonk Piano",
    "Electric Piano 1", "Electric Piano 2", "Harpsichord", "Clavinet",
    # Chromatic percussion
    "Celesta", "Glockenspiel", "Music Box", "Vibraphone",
    "Marimba", "Xylophone", "Tubular Bells", "Dulcimer",
    # Organ
    "Drawbar Organ", "Percussive Organ", "Rock Organ", "Church Organ",
    "Reed Organ", "Accordion", "Harmonica", "Tango Accordion",
    # Guitar
    "Acoustic Guitar (nylon)", "Acoustic Guitar (steel)", "Electric Guitar (jazz)",
    "Electric Guitar (clean)", "Electric Guitar (muted)", "Overdriven Guitar",
    "Distortion Guitar", "Guitar Harmonics",
    # Bass
    "Acoustic Bass", "Electric Bass (finger)", "Electric Bass (pick)", "Fretless Bass",
    "Slap Bass 1", "Slap Bass 2", "Synth Bass 1", "Synth Bass 2",
    # Strings
    "Violin", "Viola", "Cello", "Contrabass",
    "Tremolo Strings", "Pizzicato Strings", "Orchestral Harp", "Timpani",
    # Ensemble
    "String Ensemble 1", "String Ensemble 2", "Synth Strings 1", "Synth Strings 2",
    "Choir Aahs", "Voice Oohs", "Synth Voice", "Orchestra Hit",
    # Brass
    "Trumpet", "Trombone", "Tuba", "Muted Trumpet",
    "French Horn", "Brass Section", "Synth Brass 1", "Synth Brass 2",
    # Reed
    "Soprano Sax", "Alto Sax", "Tenor Sax", "Baritone Sax",
    "Oboe", "English Horn", "Bassoon", "Clarinet",
    # Pipe
    "Piccolo", "Flute", "Recorder", "Pan Flute",
    "Blown Bottle", "Shakuhachi", "Whistle", "Ocarina",
    # Synth lead
    "Lead 1 (square)", "Lead 2 (sawtooth)", "Lead 3 (calliope)", "Lead 4 (chiff)",
    "Lead 5 (charang)", "Lead 6 (voice)", "Lead 7 (fifths)", "Lead 8 (bass + lead)",
    # Synth pad
    "Pad 1 (new age)", "Pad 2 (warm)", "Pad 3 (polysynth)", "Pad 4 (choir)",
    "Pad 5 (bowed)", "Pad 6 (metallic)", "Pad 7 (halo)", "Pad 8 (sweep)",
    # Synth effects
    "FX 1 (rain)", "FX 2 (soundtrack)", "FX 3 (crystal)", "FX 4 (atmosphere)",
    "FX 5 (brightness)", "FX 6 (goblins)", "FX 7 (echoes)", "FX 8 (sci-fi)",
    # Ethnic
    "Sitar", "Banjo", "Shamisen", "Koto",
    "Kalimba", "Bagpipe", "Fiddle", "Shanai",
    # Percussive
    "Tinkle Bell", "Agogo", "Steel Drums", "Woodblock",
    "Taiko Drum", "Melodic Tom", "Synth Drum", "Reverse Cymbal",
    # Sound effects
    "Guitar Fret Noise", "Breath Noise", "Seashore", "Bird Tweet",
    "Telephone Ring", "Helicopter", "Applause", "Gunshot",
]

FAMILIES = ["Piano", "Chromatic percussion", "Organ", "Guitar", "Bass", "Strings", "Ensemble",
            "Brass", "Reed", "Pipe", "Synth lead", "Synth pad", "Synth effects", "Ethnic",
            "Percussive", "Sound effects"]

# Instruments of GM.BNK, one per program.
GM_BANK_PROGRAMS = """
PIANO1 PIANO1 PIANO1 PIANO1 EPIANO1 EPIANO1 HARPSI1 CLAV1
CELESTA1 CELESTA1 CELESTA1 VIBES1 MARIMBA1 MARIMBA1 TUBBELL1 CELESTA1
ORGAN1 ORGAN2 ORGAN2 PIPEORG1 ACCORD1 ACCORD1 ACCORD1 ACCORD1
NYLONGT1 STEELGT1 ELGUIT1 ELGUIT1 ELGUIT1 DISTGT1 DISTGT1 STEELGT1
ACBASS1 ELBASS1 ELBASS1 ELBASS1 SLAPBAS1 SLAPBAS1 SYNBASS1 SYNBASS1
VIOLIN1 VIOLIN1 VIOLIN1 VIOLIN1 VIOLIN1 PIZZ1 HARP1 TIMPANI1
STRINGS1 STRINGS1 SYNSTR1 SYNSTR1 CHOIR1 CHOIR1 CHOIR1 ORCHHIT1
TRUMPET1 TROMBON1 TROMBON1 TRUMPET1 HORN1 BRASS1 BRASS1 BRASS1
SAX1 SAX1 SAX1 SAX1 OBOE1 OBOE1 BASSOON1 CLARIN1
FLUTE1 FLUTE1 RECORDR1 PANFLUT1 PANFLUT1 PANFLUT1 RECORDR1 RECORDR1
SQLEAD1 SAWLEAD1 SQLEAD1 SQLEAD1 SAWLEAD1 SQLEAD1 SAWLEAD1 SAWLEAD1
WARMPAD1 WARMPAD1 SWEEPAD1 WARMPAD1 WARMPAD1 SWEEPAD1 WARMPAD1 SWEEPAD1
CRYSTAL1 ATMOS1 CRYSTAL1 ATMOS1 CRYSTAL1 ATMOS1 ATMOS1 ATMOS1
SITAR1 BANJO1 BANJO1 BANJO1 KALIMBA1 BAGPIPE1 BAGPIPE1 BAGPIPE1
AGOGO1 AGOGO1 STEELDR1 WOODBLK1 TAIKO1 TAIKO1 TAIKO1 REVCYM1
NOISE1 SEASHOR1 SEASHOR1 BIRD1 PHONE1 HELICOP1 SEASHOR1 NOISE1
""".split()

# Instruments of the standard AdLib bank, one per program (names as that
# bank lists them). Its long and short bells and its helicopter fall 6 dB
# an octave and play near silent from the fifth octave up: tubular bells
# take the hand bell, the dulcimer the koto (both zithers), the helicopter
# the second one.
STANDARD_BANK_PROGRAMS = """
PIANO1 PIANO2 PIANO3 OLDPIA1 ELPIANO1 ELPIANO2 HARPSI1 ELCLAV1
CELESTA BELLS CELESTA VIBRA1 MARIMBA1 XYLO1 HANDBELL KOTO1
ORGAN1 ORGNPERC ORGAN2 ORGAN3 ORGAN3A ACCORDN ACCORDN ACCORDN
GUITAR1 STEELGT1 JAZZGUIT ELGUIT1 ELGUIT2 FUZGUIT1 HVYMETL1 STEELGT2
BASS1 ELBASS1 ELBASS2 LONGBASS POPBASS1 BNCEBASS SYNBASS1 SYNBASS2
VIOLIN1 ALTOVIOL CELLO CONTRAB VIOLIN2 VLNPIZZ1 HARP1 KETTLE1
STRINGS1 STRING2 STRNLONG STRING7 KUORSAUS KUORSAU2 KUORSAU2 EXCELSTR
TRUMPET1 TROMB1 TUBA1 TRPCUP1 FRHORN1 BRASS1 BRASS2 SFTBRSS1
SAX1 SAX2 TENSAX SAX3 OBOE1 ENGLHRN1 BASSOON1 CLARINET
PICCOLO FLUTE1 FLUTE2 FANTAPAN FLUTE3 SNAKEFL FLUTE SFTFL2
SYN1 SYN2 SYN3 SYN4 SYN5 SYN6 SYN7 SYN9
SWINTH1 SWINTH2 SWINTH3 SWINTH4 SYNTH1 SYNTH2 MOON SYN13
ECHIMES UFO1 PIANOBEL MOON CHIRP UFO2 WAVE LASER1
SITAR1 BANJO1 SITAR2 KOTO1 JAVAICAN BAGPIPE1 SOLOVLN BAGPIPE2
TRIANGLE CASTANET TINCAN1 WOOD1 LOGDRUM1 DRMLOG01 SDRSYN01 NOISE2
SCRATCH NOISE1 WAVE CHIRP PHONE1 HELICO2 CLAPPING SHOT1
""".split()

# General MIDI drum notes of channel 10: (note, name, GM.BNK instrument,
# standard bank instrument, transposition).
DRUMS = [
    (35, "Acoustic Bass Drum", "BDRUM1", "BDRUM1", 0),
    (36, "Bass Drum 1", "BDRUM1", "BDRUM1", 0),
    (37, "Side Stick", "SNARE1", "RIMSHOT", 0),
    (38, "Acoustic Snare", "SNARE1", "SNARE1", 0),
    (39, "Hand Clap", "SNARE1", "SNARE2", 0),
    (40, "Electric Snare", "SNARE1", "SNARE1", 0),
    (41, "Low Floor Tom", "TOM1", "TOM1", 5),
    (42, "Closed Hi-Hat", "HIHAT1", "HIHAT1", 0),
    (43, "High Floor Tom", "TOM1", "TOM1", 5),
    (44, "Pedal Hi-Hat", "HIHAT1", "HIHAT1", 0),
    (45, "Low Tom", "TOM1", "TOM1", 5),
    (46, "Open Hi-Hat", "OPENHAT1", "HIHAT2", 0),
    (47, "Low-Mid Tom", "TOM1", "TOM1", 5),
    (48, "Hi-Mid Tom", "TOM1", "TOM1", 5),
    (49, "Crash Cymbal 1", "CYMBAL1", "CYMCRASH", 0),
    (50, "High Tom", "TOM1", "TOM1", 5),
    (51, "Ride Cymbal 1", "RIDE1", "CYMRIDE", 0),
    (52, "Chinese Cymbal", "CYMBAL1", "CYMBAL", 0),
    (53, "Ride Bell", "RIDE1", "CYMRIDE", 0),
    (54, "Tambourine", "HIHAT1", "HIHAT3", 0),
    (55, "Splash Cymbal", "CYMBAL1", "CYMBAL1", 0),
    (57, "Crash Cymbal 2", "CYMBAL1", "CYMCRASH", 0),
    (59, "Ride Cymbal 2", "RIDE1", "CYMRIDE", 0),
]

assert len(PROGRAMS) == 128 and len(GM_BANK_PROGRAMS) == 128 and len(STANDARD_BANK_PROGRAMS) == 128


def rule(name, track, channel, program, note, transpose=None):
    fields = [name.ljust(8), track, channel, program, note]
    if transpose:
        fields.append(str(transpose))
    return "assign " + " ".join(str(field) for field in fields) + "\n"


# The switches of the faithful conversion, each with what it keeps.
SWITCHES = [
    ("restrike", "a note struck again while it sounds is played again; a note"
                 " shorter than a tick lasts one"),
    ("velocity", "velocity, volume (CC 7) and expression (CC 11) as volume events"),
    ("pitchbend", "pitch bends (range by RPN 0) as pitch events"),
    ("sustain", "the sustain pedal (CC 64) holds the notes it catches"),
    ("songend", "the song lasts until the MIDI file's last event"),
]

# The lines that choose the voices and the grid, each with what it does.
VOICE_LINES = [
    ("steal outer", "when no voice is free, take the oldest note that is neither the highest"
                    " nor the lowest"),
    ("release yes", "a free voice is taken silent longest, so that released notes ring out"),
    ("resolution auto", "48 ticks per beat, or the grid nearest to the MIDI times that holds"
                        " the song"),
    ("report yes", "after the conversion, one line counts the notes whole, cut short and lost"),
]


def rule_file(file_name, title, bank, percussion, drum_column, programs):
    lines = ["# %s\n" % title,
             "# Made by make_rules.py. Use: rezed song.mid %s\n" % file_name,
             "# assign INSTRUMENT TRACK CHANNEL PROGRAM NOTE [TRANSPOSE], * = any;\n",
             "# the first rule that selects a note decides.\n",
             "bankfile %s\n" % bank]
    if percussion:
        lines.append("percussion yes\n")
    lines.append("#\n# The faithful conversion; leave a line out, or say no, to turn it off.\n")
    for keyword, what in SWITCHES:
        lines.append("# %s\n" % what)
        lines.append("%s yes\n" % keyword)
    lines.append("#\n# How voices are taken, and the time grid; leave a line out for the plain way.\n")
    for line, what in VOICE_LINES:
        lines.append("# %s\n" % what)
        lines.append("%s\n" % line)
    lines.append("# A melody channel whose notes are taken only when no other note can be:\n")
    lines.append("# priority TRACK CHANNEL, for instance the melody on channel 1 of any track:\n")
    lines.append("# priority * 1\n")
    if percussion:
        lines.append("#\n# Channel 10: General MIDI drums on the percussion voices 6 to 10.\n")
        lines.append("# The toms sound five semitones higher; other drum notes stay silent.\n")
        for entry in DRUMS:
            lines.append("# %d %s\n" % (entry[0], entry[1]))
            lines.append(rule(entry[drum_column], "*", 10, "*", entry[0], entry[4]))
    else:
        lines.append("#\n# Channel 10 holds the General MIDI drums: no drum voices in melodic mode.\n")
    lines.append(rule("mute", "*", 10, "*", "*"))
    for program, (instrument, program_name) in enumerate(zip(programs, PROGRAMS)):
        if program % 8 == 0:
            lines.append("#\n# %s\n" % FAMILIES[program // 8])
        lines.append("# %d %s\n" % (program, program_name))
        lines.append(rule(instrument, "*", "*", program, "*"))
    return "".join(lines)


def main():
    here = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    files = {
        "gm-melodic.rules": rule_file("gm-melodic.rules", "General MIDI for GM.BNK, melodic mode (9 voices, drums muted)",
                                      "GM.BNK", False, 2, GM_BANK_PROGRAMS),
        "gm-percussion.rules": rule_file("gm-percussion.rules", "General MIDI for GM.BNK, percussion mode (6 voices and drums)",
                                         "GM.BNK", True, 2, GM_BANK_PROGRAMS),
        "gm-standard.rules": rule_file("gm-standard.rules", "General MIDI for the standard AdLib bank STANDARD.BNK "
                                       "(not shipped), percussion mode",
                                       "standard.bnk", True, 3, STANDARD_BANK_PROGRAMS),
    }
    for name, text in files.items():
        for line in text.splitlines():
            assert len(line) < 128, line
        with open(os.path.join(here, name), "w", newline="\n") as stream:
            stream.write(text)
        print(os.path.join(here, name))


if __name__ == "__main__":
    main()
