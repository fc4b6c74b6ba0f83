// tessor's own PNG decoding and nothing else: the file read as tessor reads
// it, its chunks checked, the image data inflated and unfiltered, the rows
// thrown away. What `-b` on a PNG costs at the least, beside libpng's decode
// of the same file (png_decode.c).
#include "core/input_file.hpp"
#include "png/png_chunks.hpp"
#include "png/png_decoder.hpp"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: png_decode_tessor FILE.png\n", stderr);
        return 2;
    }
    tessor::OpenResult opened = tessor::open_input(argv[1]);
    if (opened.error) return 1;
    const std::optional<tessor::ByteBuffer> bytes =
        tessor::read_whole_file(std::move(opened.file), opened.snapshot);
    if (!bytes) return 1;
    const tessor::PngStructure structure = tessor::walk_png_chunks(bytes->view());
    if (!structure.complete) return 1;
    const tessor::DecodedRows rows = tessor::decode_png_rows(structure);
    return rows.status == tessor::DecodeStatus::decoded ? 0 : 1;
}
