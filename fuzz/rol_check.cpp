#include "fuzz/rol_check.h"

#include <cstdint>
#include <cstring>

namespace {

struct Reader {
    const std::string& bytes;
    size_t at = 0;
    std::string problem;

    explicit Reader(const std::string& b) : bytes(b) {}
    bool has(size_t n) {
        if (!problem.empty()) return false;
        if (bytes.size() - at < n) {
            problem = "file ends at " + std::to_string(bytes.size()) + " inside a field at " +
                      std::to_string(at);
            return false;
        }
        return true;
    }
    int16_t le16() {
        if (!has(2)) return 0;
        uint16_t v = static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                                           (static_cast<uint8_t>(bytes[at + 1]) << 8));
        at += 2;
        return static_cast<int16_t>(v);
    }
    uint32_t le32() {
        uint32_t low = static_cast<uint16_t>(le16());
        uint32_t high = static_cast<uint16_t>(le16());
        return low | (high << 16);
    }
    uint8_t byte() {
        if (!has(1)) return 0;
        return static_cast<uint8_t>(bytes[at++]);
    }
    void expect(const char* field, const void* text, size_t n) {
        if (!has(n)) return;
        if (std::memcmp(bytes.data() + at, text, n) != 0) fail(field);
        at += n;
    }
    void fail(const std::string& what) {
        if (problem.empty()) problem = what + " at offset " + std::to_string(at);
    }
};

const uint8_t note_name[15] = {0x56, 0x6F, 0x69, 0x78, 0x20, 0x20, 0x30, 0x00,
                               0xF0, 0x43, 0x00, 0x00, 0xBC, 0x33, 0xCB};
const uint8_t timbre_name[15] = {0x54, 0x69, 0x6D, 0x62, 0x72, 0x65, 0x20, 0x20,
                                 0x30, 0x00, 0x56, 0x6F, 0x69, 0x78, 0x20};
const uint8_t volume_name[15] = {0x56, 0x6F, 0x6C, 0x75, 0x6D, 0x65, 0x20, 0x20,
                                 0x30, 0x00, 0x54, 0x69, 0x6D, 0x62, 0x72};
const uint8_t pitch_name[15] = {0x50, 0x69, 0x74, 0x63, 0x68, 0x20, 0x20, 0x30,
                                0x00, 0x00, 0x54, 0x69, 0x6D, 0x62, 0x72};
const uint8_t tempo_name[15] = {0x54, 0x65, 0x6D, 0x70, 0x6F, 0x00, 0x2B, 0x2A,
                                0xF0, 0x43, 0xF0, 0x43, 0x2B, 0x2A, 0x46};
const uint32_t VOLUME_BITS = 0x3F400000;  // 0.75
const uint32_t PITCH_BITS = 0x3F800000;   // 1.0

void check_fixed_track(Reader& r, const uint8_t* name, uint32_t value, const char* what) {
    r.expect(what, name, 15);
    if (r.le16() != 1) r.fail(std::string(what) + " count");
    if (r.le16() != 0) r.fail(std::string(what) + " time");
    if (r.le32() != value) r.fail(std::string(what) + " value");
}

// A volume or pitch track that may hold a list of events: at tick 0 first,
// one per tick, values within 0..largest.
void check_value_track(Reader& r, const uint8_t* name, float largest, const std::string& what) {
    r.expect(what.c_str(), name, 15);
    int16_t count = r.le16();
    if (count < 1) r.fail(what + " count");
    int16_t last_time = 0;
    for (int i = 0; i < count && r.problem.empty(); i++) {
        int16_t time = r.le16();
        if (i == 0 && time != 0) r.fail(what + ": first event not at time 0");
        if (i > 0 && time <= last_time) r.fail(what + ": two events at one tick, or times going back");
        last_time = time;
        uint32_t bits = r.le32();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        if (!(value >= 0.0f && value <= largest)) r.fail(what + " value");
    }
}

}  // namespace

std::string rol_problem(const std::string& rol, bool percussion, bool volumes, bool pitches) {
    Reader r(rol);
    if (r.le16() != 0 || r.le16() != 4) r.fail("version");
    r.expect("signature", "\\roll\\default", 13);
    for (int i = 0; i < 27; i++)
        if (r.byte() != 0) r.fail("signature filler");
    if (r.le16() != 12) r.fail("ticks per beat");
    r.le16();  // beats per measure: any numerator
    if (r.le16() != 48 || r.le16() != 56 || r.byte() != 0) r.fail("fixed header words");
    if (r.byte() != (percussion ? 0 : 1)) r.fail("mode byte");
    if (r.has(128)) r.at += 128;
    r.expect("tempo track name", tempo_name, 15);
    r.le32();  // base tempo

    int16_t tempo_count = r.le16();
    if (tempo_count < 1) r.fail("tempo event count");
    // Events come from one merge in time order, so no track's times go back.
    int16_t last_time = 0;
    for (int i = 0; i < tempo_count && r.problem.empty(); i++) {
        int16_t time = r.le16();
        if (i == 0 && time != 0) r.fail("first tempo event not at time 0");
        if (time < last_time) r.fail("tempo event times go back");
        if (i > 0 && time == last_time) r.fail("two tempo events at one tick");
        last_time = time;
        r.le32();
    }

    for (int v = 0; v < 11 && r.problem.empty(); v++) {
        std::string voice = "voice " + std::to_string(v) + " ";
        r.expect((voice + "note track name").c_str(), note_name, 15);
        int16_t total = r.le16();
        if (total < 0) r.fail(voice + "negative total length");
        int32_t sum = 0;
        while (total > 0 && sum < total && r.problem.empty()) {
            // A rest is note 0; transposed notes stay MIDI notes.
            int16_t number = r.le16();
            if (number < 0 || number > 127) r.fail(voice + "note number " + std::to_string(number));
            int16_t duration = r.le16();
            if (duration <= 0) r.fail(voice + "duration " + std::to_string(duration));
            sum += duration;
        }
        if (total > 0 && sum != total)
            r.fail(voice + "durations add up to " + std::to_string(sum) + ", total " +
                   std::to_string(total));

        r.expect((voice + "timbre track name").c_str(), timbre_name, 15);
        int16_t timbre_count = r.le16();
        if (timbre_count < 1) r.fail(voice + "timbre event count");
        last_time = 0;
        for (int i = 0; i < timbre_count && r.problem.empty(); i++) {
            int16_t time = r.le16();
            if (i == 0 && time != 0) r.fail(voice + "first timbre event not at time 0");
            if (time < last_time) r.fail(voice + "timbre event times go back");
            last_time = time;
            if (!r.has(12)) break;
            const char* name = rol.data() + r.at;
            if (std::memchr(name, '\0', 9) == nullptr || name[0] == '\0')
                r.fail(voice + "timbre name");
            r.at += 9;
            if (r.byte() != 0 || r.le16() != 0) r.fail(voice + "timbre filler");
        }
        if (volumes)
            check_value_track(r, volume_name, 1.0f, voice + "volume track");
        else
            check_fixed_track(r, volume_name, VOLUME_BITS, "volume track");
        if (pitches)
            check_value_track(r, pitch_name, 2.0f, voice + "pitch track");
        else
            check_fixed_track(r, pitch_name, PITCH_BITS, "pitch track");
    }
    if (r.problem.empty() && r.at != rol.size())
        r.fail(std::to_string(rol.size() - r.at) + " bytes after the last voice");
    return r.problem;
}
