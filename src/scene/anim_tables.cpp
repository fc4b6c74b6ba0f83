/*
 * Serialises animation data into two byte tables. The transfer table takes two passes over the
 * frames, offsets first and records second, and one size formula serves both the offsets and the
 * total worked out without building the table. The colour table run-length codes equal
 * neighbouring lines.
 */
#include "scene/anim_tables.hpp"

namespace tessor {
namespace {

constexpr std::int64_t transfer_bytes = 7;
constexpr std::int32_t longest_run = 127;

void put16(std::vector<std::uint8_t>& out, std::int64_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// Two transfers give 1 + 14 + 1 = 16 bytes. If dma_table writes a different record, this must
// change with it, or the stored offsets miss their frames.
std::int64_t frame_bytes(const std::vector<BlockTransfer>& transfers) {
    // The count byte, the transfers, the sprite count byte.
    return 1 + transfer_bytes * std::ssize(transfers) + 1;
}

}  // namespace

std::int64_t dma_table_bytes(std::span<const std::vector<BlockTransfer>> frames) {
    std::int64_t bytes = 2 + 2 * std::ssize(frames);
    for (const std::vector<BlockTransfer>& transfers : frames)
        bytes += frame_bytes(transfers);
    return bytes;
}

std::vector<std::uint8_t> dma_table(std::span<const std::vector<BlockTransfer>> frames) {
    std::vector<std::uint8_t> out;
    put16(out, std::ssize(frames));
    // The first record follows the frame count and all offsets: frames of two and zero transfers
    // get offsets 6 and 22, in a table of 24 bytes.
    std::int64_t offset = 2 + 2 * std::ssize(frames);
    for (const std::vector<BlockTransfer>& transfers : frames) {
        put16(out, offset);
        offset += frame_bytes(transfers);
    }
    for (const std::vector<BlockTransfer>& transfers : frames) {
        out.push_back(static_cast<std::uint8_t>(transfers.size()));
        for (const BlockTransfer& transfer : transfers) {
            put16(out, transfer.source);
            out.push_back(static_cast<std::uint8_t>((transfer.source >> 16) & 0xFF));
            put16(out, transfer.length);
            put16(out, transfer.destination);
        }
        out.push_back(0);  // no sprites
    }
    return out;
}

std::vector<std::uint8_t> hdma_table(std::span<const std::uint16_t> lines) {
    std::vector<std::uint8_t> out;
    std::size_t line = 0;
    // The first comparison is of a line with itself, so a run has at least one line: the loop
    // advances, and no count is the 0 that ends the table. 224 equal lines become runs of 127 and
    // 97.
    while (line < lines.size()) {
        std::size_t end = line;
        while (end < lines.size() && lines[end] == lines[line] &&
               end - line < static_cast<std::size_t>(longest_run)) {
            ++end;
        }
        out.push_back(static_cast<std::uint8_t>(end - line));
        out.push_back(0);
        out.push_back(0);
        out.push_back(static_cast<std::uint8_t>(lines[line] & 0xFFU));
        out.push_back(static_cast<std::uint8_t>(lines[line] >> 8U));
        line = end;
    }
    out.push_back(0);
    return out;
}

}  // namespace tessor
