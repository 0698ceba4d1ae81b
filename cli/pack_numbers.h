// pack_numbers.h - colour numbers of one byte a pixel packed into rows of
// fewer bits a pixel.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ilbmcli {

// The low `bits` bits (1 to 7) of each of the width numbers, packed into
// out with the leftmost pixel in the most significant bits of its byte, as
// PNG rows and packed pixels have them: (width * bits + 7) / 8 bytes are
// written, the bits behind the last pixel 0.
void PackNumbers(const uint8_t *numbers, size_t width, unsigned bits, uint8_t *out);

}  // namespace ilbmcli
