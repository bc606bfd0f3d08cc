// The bytes of a Standard MIDI File that the reader decodes, the capture
// and the switches take apart and roldump's MIDI writer writes: chunk
// tags, status bytes, meta event types and controller numbers.
#pragma once

// The chunks' four-byte tags.
static const char MIDI_HEADER_TAG[] = "MThd";
static const char MIDI_TRACK_TAG[] = "MTrk";

// A byte of a variable-length number: seven bits of the number, and the
// top bit set when more bytes follow.
static const int MIDI_VLQ_BITS = 0x7F;
static const int MIDI_VLQ_MORE = 0x80;

// A status byte has its top bit set; a data byte has not, and carries 7 bits.
static const int MIDI_STATUS_BIT = 0x80;
static const int MIDI_DATA_MAX = 127;
// A channel message's status: its kind in the high four bits, its channel
// (0 to 15) in the low four.
static const int MIDI_KIND_BITS = 0xF0;
static const int MIDI_CHANNEL_BITS = 0x0F;

// The kinds of channel message.
static const int MIDI_NOTE_OFF = 0x80;
static const int MIDI_NOTE_ON = 0x90;  // a velocity of 0 ends the note
static const int MIDI_KEY_PRESSURE = 0xA0;
static const int MIDI_CONTROLLER = 0xB0;
static const int MIDI_PROGRAM = 0xC0;
static const int MIDI_CHANNEL_PRESSURE = 0xD0;
static const int MIDI_PITCH_BEND = 0xE0;

// System-exclusive data, the escape of any bytes, and meta events.
static const int MIDI_SYSEX = 0xF0;
static const int MIDI_SYSEX_ESCAPE = 0xF7;
static const int MIDI_META = 0xFF;

// Meta event types; 1 to 15 are text events.
static const int META_SEQUENCE_NUMBER = 0x00;
static const int META_TEXT_FIRST = 0x01;
static const int META_TRACK_NAME = 0x03;
static const int META_INSTRUMENT_NAME = 0x04;
static const int META_TEXT_LAST = 0x0F;
static const int META_END_OF_TRACK = 0x2F;
static const int META_TEMPO = 0x51;
static const int META_SMPTE_OFFSET = 0x54;
static const int META_TIME_SIGNATURE = 0x58;
static const int META_KEY_SIGNATURE = 0x59;
static const int META_SEQUENCER_SPECIFIC = 0x7F;

// Controller numbers.
static const int CC_DATA_ENTRY = 6;
static const int CC_VOLUME = 7;
static const int CC_EXPRESSION = 11;
static const int CC_DATA_ENTRY_FINE = 38;
static const int CC_SUSTAIN = 64;
static const int CC_NRPN_FINE = 98;
static const int CC_NRPN = 99;
static const int CC_RPN_FINE = 100;
static const int CC_RPN = 101;
// A sustain pedal's value from which it is down.
static const int PEDAL_DOWN = 64;
// The parameter number (coarse and fine) that selects no parameter.
static const int RPN_NONE = 127;

// A pitch bend's 14 bits, low 7 first: 8192 is no bend.
static const int MIDI_BEND_CENTRE = 8192;
static const int MIDI_BEND_MAX = 16383;
