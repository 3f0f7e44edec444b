// The saved-state byte block: "ZRS1", a big-endian payload length, then a binary property
// list whose root is a dictionary. The same dictionary, without the bypass entry, is the
// content of a user preset file.
#pragma once

#include "effect/Effect.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvane::desktop::state {

class Dictionary;  // state/Dictionary.h: a thin owner of a property-list dictionary

// The largest payload a host state may carry, and so the largest preset file that is read.
inline constexpr uint32_t kMaxPayloadBytes = 8u * 1024u * 1024u;

struct Saved {
    ValueList values;  // in the effect's parameter order
    bool hasPreset = false;
    int32_t presetNumber = 0;
    std::string presetName;
};

// Adds the parameters, preset number and name, then the effect's extra state.
void write(const Effect& effect, Dictionary& dictionary);
// A null dictionary gives an empty Saved.
Saved read(const Effect& effect, const Dictionary* dictionary);
bool bypassIn(const Dictionary* dictionary);
// setValue for each value, then the preset when there is one; true when any of the values
// may have changed the latency. Extra state is the caller's: readExtraState needs to know
// where the dictionary came from. [main thread]
bool apply(Effect& effect, const Saved& saved);

std::vector<uint8_t> encode(const Effect& effect, bool bypass);
// The caller guarantees 8 readable bytes; 0 when the magic is wrong.
uint32_t payloadLength(const uint8_t* bytes);
// Null for every malformed block.
std::unique_ptr<Dictionary> decode(const uint8_t* bytes, size_t length);

// One block from a stream that may deliver less than asked: read(out, want) answers how many
// bytes it delivered, 0 or less for a failure. The header, then the payload, each read until
// complete; null when a read fails, the length is out of range or the block is malformed.
std::unique_ptr<Dictionary> readBlock(const std::function<int64_t(uint8_t* out, size_t want)>& read);

}  // namespace corvane::desktop::state
