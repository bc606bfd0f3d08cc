#include "fuzz/rol_check.h"

#include <cstdint>

#include "roldump/rol_reader.h"
#include "testkit/rol_layout.h"

// roldump's reader takes the file apart; what it leaves to the writer (the
// fixed fields, names and fillers, rests of a positive length) is judged
// against the song it read, laid out again as the converter writes it.
namespace {

struct Compare {
    const std::string& file;
    size_t at = 0;
    std::string problem;

    explicit Compare(const std::string& bytes) : file(bytes) {}
    bool same(const std::string& expected, const std::string& what) {
        if (file.compare(at, expected.size(), expected) != 0) {
            problem = what + " at offset " + std::to_string(at) + " is not the converter's layout";
            return false;
        }
        at += expected.size();
        return true;
    }
    int word(size_t offset) const {
        return static_cast<int16_t>(static_cast<uint16_t>(
            static_cast<uint8_t>(file[offset]) | static_cast<uint8_t>(file[offset + 1]) << 8));
    }
    // The records of one note track; a rest of the layout may be written as
    // several records of note 0, each of a positive length.
    bool records(const std::vector<rol::Record>& expected, const std::string& voice) {
        for (const rol::Record& r : expected) {
            if (r.note != 0) {
                if (!same(le16(static_cast<uint16_t>(r.note)) +
                              le16(static_cast<uint16_t>(r.duration)),
                          voice + "note"))
                    return false;
                continue;
            }
            for (int left = r.duration; left > 0; at += 4) {
                // The reader has seen these records whole.
                int duration = word(at + 2);
                if (word(at) != 0 || duration <= 0 || duration > left) {
                    problem = voice + "rest of " + std::to_string(duration) + " at offset " +
                              std::to_string(at);
                    return false;
                }
                left -= duration;
            }
        }
        return true;
    }
};

// A volume or pitch track: without its switch the one event the converter
// always writes; with it, an event at tick 0 first, then one per tick, each
// value within 0..largest.
std::string value_track_problem(const std::vector<RdValue>& events, bool switched, float fixed,
                                float largest, const std::string& what) {
    if (!switched) {
        if (events.size() != 1 || events[0].time != 0 || events[0].value != fixed)
            return what + " value";
        return "";
    }
    if (events.empty()) return what + " count";
    if (events[0].time != 0) return what + ": first event not at time 0";
    for (size_t i = 0; i < events.size(); i++) {
        if (i > 0 && events[i].time <= events[i - 1].time)
            return what + ": two events at one tick, or times going back";
        if (!(events[i].value >= 0.0f && events[i].value <= largest)) return what + " value";
    }
    return "";
}

}  // namespace

std::string rol_problem(const std::string& rol, bool percussion, bool volumes, bool pitches,
                        RdSong* read) {
    RdSong& song = *read;
    std::string problem;
    if (!rol::read_song(rol, &song, &problem)) return problem;
    if ((song.mode == RD_MODE_PERCUSSIVE) != percussion) return "mode byte";
    // Events come from one merge in time order; the reader checks the order.
    if (song.tempos.empty() || song.tempos[0].time != 0) return "first tempo event not at time 0";
    for (size_t i = 1; i < song.tempos.size(); i++)
        if (song.tempos[i].time == song.tempos[i - 1].time) return "two tempo events at one tick";
    for (int v = 0; v < RD_VOICE_COUNT; v++) {
        const RdVoice& voice = song.voices[v];
        std::string name = "voice " + std::to_string(v) + " ";
        for (const RdNote& n : voice.notes) {
            // Transposed notes stay MIDI notes.
            if (n.number < 0 || n.number > 127)
                return name + "note number " + std::to_string(n.number);
            if (n.duration <= 0) return name + "duration " + std::to_string(n.duration);
        }
        if (voice.timbres.empty()) return name + "timbre event count";
        if (voice.timbres[0].time != 0) return name + "first timbre event not at time 0";
        for (const RdTimbre& t : voice.timbres)
            if (t.name.empty() || t.name.size() == static_cast<size_t>(RD_INSTRUMENT_NAME_SIZE))
                return name + "timbre name";
        std::string track = value_track_problem(voice.volumes, volumes, 0.75f, 1.0f,
                                                name + "volume track");
        if (track.empty())
            track = value_track_problem(voice.pitches, pitches, 1.0f, 2.0f, name + "pitch track");
        if (!track.empty()) return track;
    }
    rol::Layout layout = rol::converter_layout(song);
    Compare c(rol);
    if (!c.same(layout.head, "header or tempo track")) return c.problem;
    for (size_t v = 0; v < layout.voices.size(); v++) {
        const rol::Layout::Voice& voice = layout.voices[v];
        std::string name = "voice " + std::to_string(v) + " ";
        if (!c.same(voice.name_and_length, name + "note track") ||
            !c.records(voice.records, name) ||
            !c.same(voice.after, name + "timbre, volume or pitch track"))
            return c.problem;
    }
    return "";
}
