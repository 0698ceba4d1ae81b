// The kernels as the module calls them: the fast forms, or the plain forms
// alone when the module is built with ILBM_FAST_PATHS=0. This is the only
// place that looks at the switch.
#include "ilbm/format/kernels.h"

#ifndef ILBM_FAST_PATHS
#define ILBM_FAST_PATHS 1
#endif

namespace {
constexpr bool kFastPaths = ILBM_FAST_PATHS != 0;
}  // namespace

void PlanesToPacked(const uint8_t *const *planeRows, int32_t planes, int32_t planeBytes,
                    uint8_t *out, int32_t count) {
    if constexpr (kFastPaths)
        PlanesToPackedFast(planeRows, planes, planeBytes, out, count);
    else
        PlanesToPackedPlain(planeRows, planes, planeBytes, out, count);
}

void PlanesToBytes(const uint8_t *const *planeRows, int32_t planes, int32_t planeBytes,
                   uint8_t *out, int32_t count) {
    if constexpr (kFastPaths)
        PlanesToBytesFast(planeRows, planes, planeBytes, out, count);
    else
        PlanesToBytesPlain(planeRows, planes, planeBytes, out, count);
}

void PackedToPlanes(const uint8_t *source, int32_t count, int32_t bits, int32_t planeBytes,
                    uint8_t *const *planeRows) {
    if constexpr (kFastPaths)
        PackedToPlanesFast(source, count, bits, planeBytes, planeRows);
    else
        PackedToPlanesPlain(source, count, bits, planeBytes, planeRows);
}

void PackNumbers(const uint8_t *numbers, int32_t count, int32_t bits, uint8_t *out) {
    if constexpr (kFastPaths)
        PackNumbersFast(numbers, count, bits, out);
    else
        PackNumbersPlain(numbers, count, bits, out);
}

RunExpansion ExpandByteRun1(const uint8_t *in, int32_t n, uint8_t *out, int32_t count) {
    if constexpr (kFastPaths) return ExpandByteRun1Fast(in, n, out, count);
    return ExpandByteRun1Plain(in, n, out, count);
}

int32_t PackByteRun1(const uint8_t *data, int32_t n, uint8_t *out) {
    if constexpr (kFastPaths) return PackByteRun1Fast(data, n, out);
    return PackByteRun1Plain(data, n, out);
}

void HamRowToRgb(const uint8_t *codes, int32_t planes, int32_t width,
                 const PaletteEntry *palette, int32_t paletteCount, uint8_t *const *pixels) {
    if constexpr (kFastPaths)
        HamRowToRgbFast(codes, planes, width, palette, paletteCount, pixels);
    else
        HamRowToRgbPlain(codes, planes, width, palette, paletteCount, pixels);
}

void HamRowToRgbAs(HamModify rule, const uint8_t *codes, int32_t planes, int32_t width,
                   const PaletteEntry *palette, int32_t paletteCount, uint8_t *const *pixels) {
    if constexpr (kFastPaths)
        HamRowToRgbAsFast(rule, codes, planes, width, palette, paletteCount, pixels);
    else
        HamRowToRgbAsPlain(rule, codes, planes, width, palette, paletteCount, pixels);
}

void HamCodesToRgb(const uint8_t *codes, int32_t planes, int32_t width,
                   const PaletteEntry *palette, int32_t paletteCount, uint8_t *const *pixels) {
    if constexpr (kFastPaths)
        HamCodesToRgbFast(codes, planes, width, palette, paletteCount, pixels);
    else
        HamCodesToRgbPlain(codes, planes, width, palette, paletteCount, pixels);
}

void PlanesToChannels(const uint8_t *const *planeRows, int32_t channels, int32_t planeBytes,
                      uint8_t *out, int32_t count) {
    if constexpr (kFastPaths)
        PlanesToChannelsFast(planeRows, channels, planeBytes, out, count);
    else
        PlanesToChannelsPlain(planeRows, channels, planeBytes, out, count);
}

void NumbersToRgb(const uint8_t *numbers, int32_t count, const uint8_t (*colours)[4],
                  uint8_t *out) {
    if constexpr (kFastPaths)
        NumbersToRgbFast(numbers, count, colours, out);
    else
        NumbersToRgbPlain(numbers, count, colours, out);
}

void HamCodesToRgbRow(HamModify rule, const uint8_t *codes, int32_t planes, int32_t width,
                      const PaletteEntry *palette, int32_t paletteCount, uint8_t *rgb) {
    if constexpr (kFastPaths)
        HamCodesToRgbRowFast(rule, codes, planes, width, palette, paletteCount, rgb);
    else
        HamCodesToRgbRowPlain(rule, codes, planes, width, palette, paletteCount, rgb);
}

void PlanesToRgb(const uint8_t *const *planeRows, int32_t planes, int32_t planeBytes,
                 const uint8_t (*colours)[4], uint8_t *out, int32_t count) {
    if constexpr (kFastPaths)
        PlanesToRgbFast(planeRows, planes, planeBytes, colours, out, count);
    else
        PlanesToRgbPlain(planeRows, planes, planeBytes, colours, out, count);
}
