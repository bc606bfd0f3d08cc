/*
 * Plays one song and bank through two players, AdPlug's CrolPlayer and the one behind the pl_
 * functions, and tells where their OPL register writes or tick rates first part. compare_players
 * gives the song and bank as they are to player_trace, and the copies that for_adplug has
 * rewritten to adplug_trace, so that known differences do not count. Each trace holds the writes
 * of the reset, then the writes and the rate of each tick. compare walks two traces in step, and
 * trace_text prints one.
 */
#include "adplug_reference.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// AdPlug's rol.h compares names with stricmp.
#define stricmp strcasecmp
#include <adplug/fprovide.h>
#include <adplug/opl.h>
#include <adplug/rol.h>
#include <binstr.h>
#undef stricmp

#include "instruments/bank.h"
#include "testkit/rol_layout.h"
#include "roldump/rol_reader.h"

namespace ref {

namespace {

// More ticks than any song can take: 32767 of the longest voice and one
// more for each record of no ticks, which AdPlug plays for a tick.
const size_t MAX_TICKS = 2 * 32768 + 2;

const char SONG_NAME[] = "song.rol";
const char BANK_NAME[] = "standard.bnk";

// A chip that keeps the writes it is given.
class RecordingChip : public Copl {
   public:
    // Borrowed, and must be set before a player gets the chip, since write() uses it unchecked.
    // adplug_trace points it at the reset list first, then at each tick's list in turn.
    std::vector<PlWrite>* writes = nullptr;
    int resets = 0;
    bool out_of_range = false;

    void write(int reg, int val) override {
        // The casts below keep only the low byte, so register 0x120 would be recorded as 0x20. The
        // flag remembers such a write, and stays set once raised.
        if (reg < 0 || reg > 0xFF || val < 0 || val > 0xFF) out_of_range = true;
        writes->push_back({static_cast<uint8_t>(reg), static_cast<uint8_t>(val)});
    }
    // Counted, not recorded as a write, so the lists hold just what the player itself sends.
    void init() override { resets++; }
};

// The song and the bank beside it, from memory.
class MemoryFiles : public CFileProvider {
   public:
    // Keeps references, not copies: both byte strings must outlive the provider and the streams it
    // opens.
    MemoryFiles(const Bytes& song, const Bytes& bank) : song_(song), bank_(bank) {}

    // Gives a new stream, which close() deletes, or null for a name that is neither the song nor
    // the bank. The song's name must match exactly; the bank's may have a folder before it and any
    // mix of cases.
    binistream* open(std::string name) const override {
        const Bytes* bytes = nullptr;
        if (name == SONG_NAME) bytes = &song_;
        // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is
        // kept.
        std::string base = name.substr(name.find_last_of('/') + 1);
        if (strcasecmp(base.c_str(), BANK_NAME) == 0) bytes = &bank_;
        if (!bytes) return nullptr;
        // The constructor wants a pointer to non-const memory; this is an input stream, so the
        // bytes are only read.
        binisstream* stream = new binisstream(const_cast<char*>(bytes->data()),
                                              static_cast<unsigned long>(bytes->size()));
        // As AdPlug's own file provider sets its files.
        stream->setFlag(binio::BigEndian, false);
        stream->setFlag(binio::FloatIEEE);
        return stream;
    }
    void close(binistream* stream) const override { delete stream; }

   private:
    const Bytes& song_;
    const Bytes& bank_;
};

// On failure *problem gets the reader's message with its byte offset; on success it is left alone.
bool read_song(const Bytes& bytes, RdSong* song, std::string* problem) {
    RdError error;
    if (rd_read_song(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), song, &error))
        return true;
    *problem = "offset " + std::to_string(error.offset) + ": " + error.message;
    return false;
}

}  // namespace

// On failure `played` stays false and `problem` says why; the trace may then hold only part of the
// song.
Trace adplug_trace(const Bytes& song, const Bytes& bank) {
    Trace trace;
    RecordingChip chip;
    // Set before load, because the writes of the reset arrive during that call.
    chip.writes = &trace.reset;
    CrolPlayer player(&chip);
    if (!player.load(SONG_NAME, MemoryFiles(song, bank))) {
        trace.problem = "AdPlug does not load the song";
        return trace;
    }
    // With exactly one reset, trace.reset can be held against the single reset of the other
    // player.
    if (chip.resets != 1) {
        trace.problem = "AdPlug reset the chip " + std::to_string(chip.resets) + " times";
        return trace;
    }
    bool more = true;
    // The tick in which update() returns false is recorded too. The limit of 65538 ticks ends the
    // loop for a song that would not stop.
    while (more && trace.ticks.size() < MAX_TICKS) {
        trace.ticks.push_back(Tick());
        // Taken anew each tick: push_back may move the vector's elements, which would leave an
        // older pointer dangling.
        chip.writes = &trace.ticks.back().writes;
        more = player.update();
        // Asked after the tick is played, at the same point as in player_trace, so that a tempo
        // change within the tick shows in both rates alike.
        trace.ticks.back().rate = player.getrefresh();
    }
    if (more)
        trace.problem = "AdPlug plays on past the longest song";
    else if (chip.out_of_range)
        trace.problem = "AdPlug writes outside the OPL2's registers";
    trace.played = trace.problem.empty();
    return trace;
}

// The same shape of trace as adplug_trace makes, but the writes come straight from the pl_
// functions with no chip between. A song that is finished at the start gives a played trace
// without ticks.
Trace player_trace(const Bytes& song, const Bytes& bank) {
    Trace trace;
    RdSong read;
    if (!read_song(song, &read, &trace.problem)) return trace;
    PlPlayer player;
    if (!pl_start(&player, read, reinterpret_cast<const uint8_t*>(bank.data()), bank.size(),
                  &trace.problem))
        return trace;
    pl_reset_writes(player, &trace.reset);
    while (!pl_finished(player)) {
        trace.ticks.push_back(Tick());
        pl_play_tick(&player, &trace.ticks.back().writes);
        trace.ticks.back().rate = pl_tick_rate(player);
    }
    trace.played = true;
    return trace;
}

// ---------------------------------------------------------------------------
// The documented differences, each undone for AdPlug.

namespace {

// The largest pitch value below the one at which AdPlug's bend wraps.
float largest_pitch() {
    // The quotient is about 8.00098, but rounding can make its product reach 65536 again, so it
    // goes down one float at a time until the product stays below.
    float value = 65536.0f / 8191.0f;
    while (value * 8191.0f >= 65536.0f) value = std::nextafter(value, 0.0f);
    return value;
}

// Keeps the last event of every tick; true when one went.
template <typename Event>
bool last_of_each_tick(std::vector<Event>* events) {
    // Looks only at the next event, so the list must be in order of time. Events at 0, 0 and 96
    // become the second and the third; an empty list stays empty and gives false.
    std::vector<Event> kept;
    for (size_t i = 0; i < events->size(); i++)
        if (i + 1 == events->size() || (*events)[i + 1].time != (*events)[i].time)
            kept.push_back((*events)[i]);
    bool changed = kept.size() != events->size();
    events->swap(kept);
    return changed;
}

// The song as a .ROL file again, every voice's notes and rests in order.
Bytes song_bytes(const RdSong& song) {
    rol::Song out;
    out.ticks_per_beat = song.ticks_per_beat;
    out.beats_per_measure = song.beats_per_measure;
    out.percussive = song.mode == RD_MODE_PERCUSSIVE;
    out.base_tempo = song.base_tempo;
    // Emptied first, so that only the song's own tempo events are written, whatever a new
    // rol::Song starts with.
    out.tempos.clear();
    for (const RdValue& e : song.tempos) out.tempos.push_back({e.time, e.value});
    for (const RdVoice& v : song.voices) {
        std::vector<rol::Record> records;
        // The reader keeps notes and rests in separate lists; merging them by start restores the
        // sequence of records in the file. The voice's length is the sum of their durations.
        std::vector<RdNote> all = v.notes;
        all.insert(all.end(), v.rests.begin(), v.rests.end());
        std::stable_sort(all.begin(), all.end(),
                         [](const RdNote& a, const RdNote& b) { return a.start < b.start; });
        int total = 0;
        for (const RdNote& n : all) {
            records.push_back({n.number, n.duration});
            total += n.duration;
        }
        std::vector<rol::Timbre> timbres;
        for (const RdTimbre& e : v.timbres) timbres.push_back({e.time, e.name});
        std::vector<std::pair<int, float>> volumes, pitches;
        for (const RdValue& e : v.volumes) volumes.push_back({e.time, e.value});
        for (const RdValue& e : v.pitches) pitches.push_back({e.time, e.value});
        out.voices.push_back(rol::voice(total, records, timbres, volumes, pitches));
    }
    return out.bytes();
}

// Low byte first: 34 12 gives 0x1234. Without the uint8_t casts a byte from 0x80 up could turn
// negative and spill ones into the high bits. The caller must see to it that both bytes exist.
uint16_t word(const Bytes& b, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1])
                                                                   << 8);
}

uint32_t dword(const Bytes& b, size_t at) {
    // The high word is widened before the shift, as it would otherwise be shifted as a signed int
    // and could overflow.
    return word(b, at) | static_cast<uint32_t>(word(b, at + 2)) << 16;
}

// AdPlug looks names up by halving among the header's count of records in
// use, taken from the first name records whatever their flags say.
bool adplug_finds_every_record(const Bytes& bank, const std::vector<BankRecord>& records) {
    uint16_t in_use = word(bank, 8);
    uint32_t names_at = dword(bank, 12);
    if (records.size() != in_use) return false;
    for (size_t i = 0; i < in_use; i++) {
        // A name record takes 12 bytes: a two-byte data index, the flag byte at offset 2, and nine
        // bytes of name.
        size_t at = names_at + 12 * i;
        if (bank[at + 2] == 0) return false;
        // Names must rise strictly without regard to case, so two equal names fail as well as two
        // out of order.
        if (i > 0 && strcasecmp(records[i - 1].name, records[i].name) >= 0) return false;
    }
    return true;
}

// The bank with its instruments in use, each name once, in order of name.
Bytes sorted_bank(std::vector<BankRecord> records) {
    // Of names that differ only in case the first record wins: after PIANO, a later piano is
    // dropped.
    std::vector<BankRecord> kept;
    for (const BankRecord& r : records) {
        bool seen = false;
        for (const BankRecord& k : kept) seen = seen || strcasecmp(k.name, r.name) == 0;
        if (!seen) kept.push_back(r);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const BankRecord& a, const BankRecord& b) {
        return strcasecmp(a.name, b.name) < 0;
    });
    uint16_t n = static_cast<uint16_t>(kept.size());
    // The header takes 28 bytes, so the names start at 28 and the data right behind them: with two
    // instruments at 28 + 24 = 52. The first literal needs its length given because it contains a
    // zero byte.
    Bytes out = Bytes("\x01\x00", 2) + "ADLIB-" + le16(n) + le16(n) + le32(28) +
                le32(28 + 12u * n) + Bytes(8, '\0');
    for (uint16_t i = 0; i < n; i++) {
        Bytes name(kept[i].name, strnlen(kept[i].name, 9));
        name.resize(9, '\0');
        // Data index i is right because the loop below writes the data in the same order as the
        // names.
        out += le16(i) + '\x01' + name;
    }
    for (const BankRecord& r : kept) out += Bytes(reinterpret_cast<const char*>(r.data), 30);
    return out;
}

}  // namespace

// Works on a parsed copy and lists each difference it had to undo. `valid` stays false when the
// song or the bank does not read.
ForAdplug for_adplug(const Bytes& song, const Bytes& bank) {
    ForAdplug out;
    RdSong read;
    std::string problem;
    std::vector<BankRecord> records;
    const char* message;
    if (!read_song(song, &read, &problem) ||
        !bank_read_records(reinterpret_cast<const uint8_t*>(bank.data()), bank.size(), &records,
                           &message))
        return out;
    out.valid = true;
    bool same_tick = last_of_each_tick(&read.tempos), no_ticks = false, loud = false, bent = false,
         outside = false;
    const float top_pitch = largest_pitch();
    // In melodic mode the voices past this count are left as they are and add no difference.
    int played = read.mode == RD_MODE_PERCUSSIVE ? RD_VOICE_COUNT : RD_MELODIC_MODE_VOICES;
    for (int v = 0; v < played; v++) {
        RdVoice& voice = read.voices[v];
        // The call also trims the list, so it must run even when same_tick is already true; |
        // evaluates both sides.
        same_tick = last_of_each_tick(&voice.timbres) | same_tick;
        same_tick = last_of_each_tick(&voice.volumes) | same_tick;
        same_tick = last_of_each_tick(&voice.pitches) | same_tick;
        // AdPlug would hold each of these for a tick, so two of them would make the rest of the
        // voice two ticks late.
        for (std::vector<RdNote>* list : {&voice.notes, &voice.rests}) {
            size_t before = list->size();
            list->erase(std::remove_if(list->begin(), list->end(),
                                       [](const RdNote& n) { return n.duration == 0; }),
                        list->end());
            no_ticks = no_ticks || list->size() != before;
        }
        for (RdValue& e : voice.volumes)
            if (e.value > 1.0f) {
                e.value = 1.0f;
                loud = true;
            }
        for (RdValue& e : voice.pitches)
            if (e.value > top_pitch) {
                e.value = top_pitch;
                bent = true;
            }
        // Rests are in a list of their own, so this cannot turn one into a note. Number 5 becomes
        // 12, and 120 becomes 107.
        for (RdNote& n : voice.notes)
            if (n.number < 12 || n.number > 107) {
                n.number = static_cast<int16_t>(n.number < 12 ? 12 : 107);
                outside = true;
            }
    }
    // Copies the flags, so it has to come after the loop that sets them.
    const struct {
        bool taken;
        const char* name;
    } song_differences[] = {
        {same_tick, "several events of a track at one tick"},
        {no_ticks, "notes or rests of no ticks"},
        {loud, "volumes above 1"},
        {bent, "pitch values past the largest bend"},
        {outside, "notes outside 12-107"},
    };
    bool changed = false;
    for (const auto& d : song_differences)
        if (d.taken) {
            out.differences.push_back(d.name);
            changed = true;
        }
    // An unchanged song goes to AdPlug byte for byte, not through the reader and writer.
    out.song = changed ? song_bytes(read) : song;
    if (read.ticks_per_beat > 60) {
        // The song itself is not altered for this; compare multiplies AdPlug's rate instead. 96
        // ticks per beat give a factor of 1.6.
        out.rate_factor = read.ticks_per_beat / 60.0;
        out.differences.push_back("more than 60 ticks per beat");
    }
    if (adplug_finds_every_record(bank, records)) {
        out.bank = bank;
    } else {
        out.bank = sorted_bank(records);
        out.differences.push_back("a bank AdPlug cannot search");
    }
    return out;
}

// ---------------------------------------------------------------------------
// The comparison.

namespace {

// Shows at most eight writes starting at `from`, as register and value in hex, and "nothing" when
// `from` is the end of the list.
std::string write_list(const std::vector<PlWrite>& writes, size_t from) {
    std::string text;
    char item[16];
    for (size_t i = from; i < writes.size() && i < from + 8; i++) {
        std::snprintf(item, sizeof item, "%s%02x %02x", i > from ? ", " : "", writes[i].reg,
                      writes[i].value);
        text += item;
    }
    if (writes.size() > from + 8) text += ", ...";
    return text.empty() ? "nothing" : text;
}

// "" when the two lists are equal, else where they part.
std::string compare_writes(const std::string& where, const std::vector<PlWrite>& adplug,
                           const std::vector<PlWrite>& player) {
    // Order counts: the same writes in another sequence are a difference. If one list is the start
    // of the other, i stops at the shorter one's end, and that side is shown as writing nothing.
    size_t i = 0;
    while (i < adplug.size() && i < player.size() && adplug[i].reg == player[i].reg &&
           adplug[i].value == player[i].value)
        i++;
    if (i == adplug.size() && i == player.size()) return "";
    return where + ", write " + std::to_string(i) + ": AdPlug writes " + write_list(adplug, i) +
           "; the player writes " + write_list(player, i);
}

}  // namespace

std::string compare(const Trace& adplug, const Trace& player, double rate_factor) {
    if (!adplug.played) return "AdPlug: " + adplug.problem;
    if (!player.played) return "the player: " + player.problem;
    std::string problem = compare_writes("after the reset", adplug.reset, player.reset);
    if (!problem.empty()) return problem;
    // Only the ticks both have are walked; the counts are compared last, so a differing write is
    // reported before a differing length.
    size_t ticks = std::min(adplug.ticks.size(), player.ticks.size());
    for (size_t t = 0; t < ticks; t++) {
        std::string where = "tick " + std::to_string(t);
        problem = compare_writes(where, adplug.ticks[t].writes, player.ticks[t].writes);
        if (!problem.empty()) return problem;
        double expected = adplug.ticks[t].rate * rate_factor, got = player.ticks[t].rate;
        // Unscaled rates must be exactly equal. A scaled one is rounded differently from a rate
        // computed directly, so it may be off by one part in a million.
        bool same = rate_factor == 1 ? adplug.ticks[t].rate == player.ticks[t].rate
                                     : std::fabs(got - expected) <= 1e-6 * expected;
        if (!same) {
            char text[128];
            // Nine significant digits are enough to tell any two floats apart.
            std::snprintf(text, sizeof text, "%s: AdPlug's rate is %.9g, the player's %.9g",
                          where.c_str(), expected, got);
            return text;
        }
    }
    if (adplug.ticks.size() != player.ticks.size())
        return "AdPlug plays " + std::to_string(adplug.ticks.size()) + " ticks, the player " +
               std::to_string(player.ticks.size());
    return "";
}

// Returns "" when the players agree. `differences` and `ticks` may be null; when the song or bank
// does not read, neither is written. *ticks counts the ticks of the pl_ player, even if the
// comparison then fails.
std::string compare_players(const Bytes& song, const Bytes& bank,
                            std::vector<std::string>* differences, size_t* ticks) {
    ForAdplug adjusted = for_adplug(song, bank);
    if (!adjusted.valid) return "the song or the bank does not read";
    if (differences) *differences = adjusted.differences;
    Trace ours = player_trace(song, bank);
    if (ticks) *ticks = ours.ticks.size();
    return compare(adplug_trace(adjusted.song, adjusted.bank), ours, adjusted.rate_factor);
}

// One line for each write, with tick, register and value, and a rate line closing each tick.
// Writes of the reset carry tick -1, so a write of 01 to register 20 is "-1 20 01" there and "0 20
// 01" in the first tick.
std::string trace_text(const Trace& trace) {
    std::string text;
    char line[64];
    for (const PlWrite& w : trace.reset) {
        std::snprintf(line, sizeof line, "-1 %02x %02x\n", w.reg, w.value);
        text += line;
    }
    for (size_t t = 0; t < trace.ticks.size(); t++) {
        for (const PlWrite& w : trace.ticks[t].writes) {
            std::snprintf(line, sizeof line, "%zu %02x %02x\n", t, w.reg, w.value);
            text += line;
        }
        std::snprintf(line, sizeof line, "%zu rate %.9g\n", t, trace.ticks[t].rate);
        text += line;
    }
    return text;
}

}  // namespace ref
