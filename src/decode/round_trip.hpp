// Whether converting a decoded picture back gives the files it was decoded
// from: found by converting it, with the tile and map stages the converter
// itself uses, and comparing the bytes.
#pragma once

#include "core/picture.hpp"
#include "decode/decode.hpp"
// The map stage that converts the picture back. Included before the palette
// stage's cell rows, whose constant its error's enumerator would otherwise shadow.
#include "tilemap/tilemap.hpp"

#include <cstdint>
#include <vector>

namespace tessor {

// The palette the picture's colour table gives back, `words_back` words as
// the converter writes them, against the words the palette file holds.
std::vector<RoundTripNote> palette_notes(const std::vector<std::uint16_t>& held,
                                         const IndexedPicture& picture, std::int64_t words_back);

// The tiles, the map and the palette that converting the map's picture back
// with the job's map settings gives, against the job's files.
std::vector<RoundTripNote> map_notes(const DecodeJob& job, const std::vector<std::uint16_t>& held,
                                     const IndexedPicture& picture);

}  // namespace tessor
