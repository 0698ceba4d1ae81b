// encode_callbacks.cpp - the callbacks through which fltSave asks
// `ilbm encode` for its rows. They are C calls from the module: nothing may
// leave them as an exception.
#include <cerrno>
#include <new>

#include "brontal.h"
#include "commands/encode_job.h"

namespace ilbmcli {

int32_t FLTAPI SaveBegin(HostBitmap *, FltHostValue *saveContext, int32_t bitsPerPixel,
                         uint32_t *, uint8_t **rowBuffer, int32_t lines, FltHostValue paramA,
                         FltHostValue, void **palette) {
    auto *job = reinterpret_cast<EncodeJob *>(paramA);
    *saveContext = paramA;  // the end callback gets no parameters of its own
    try {
        if (bitsPerPixel != job->bits || lines != 1) return FLT_ERR_BITS_PER_PIXEL;
        const int32_t result = BeginRows(job);
        if (result != FLT_SUCCESS) return result;
        *rowBuffer = job->row.data();
        *palette = job->bits <= 8 ? job->paletteBlock.data() : nullptr;
        job->begun = true;
        // A thread of its own pays on 24 planes, where the module's work on
        // a row outweighs the reading and packing of it. Below, handing the
        // rows from one core to another costs more CPU time (a tenth to a
        // fifth more in all) than it saves in waiting, and the rows are
        // packed as the module asks for them, straight into its buffer.
        if (job->bits == 24) StartRowsAhead(job);
        return FLT_SUCCESS;
    } catch (const std::bad_alloc &) {
        return CallbackFailure(job, job->inShown, BrontalResultText(FLT_ERR_NO_MEMORY),
                               FLT_ERR_NO_MEMORY);
    } catch (...) {
        return FLT_ERR_READ;
    }
}

int32_t FLTAPI SaveRow(HostBitmap *, FltHostValue saveContext, uint8_t *rowBuffer,
                       int32_t rowIndex, int32_t lines, uint32_t, FltHostValue, FltHostValue,
                       void *) {
    auto *job = reinterpret_cast<EncodeJob *>(saveContext);
    try {
        if (lines != 1 || rowBuffer != job->row.data()) return FLT_ERR_FORMAT;
        if (job->ahead.thread.joinable()) return TakeRowAhead(job, rowIndex, rowBuffer);
        if (rowIndex != job->input->rowsRead) return FLT_ERR_FORMAT;
        return PackRow(job, rowBuffer);
    } catch (const std::bad_alloc &) {
        return CallbackFailure(job, job->inShown, BrontalResultText(FLT_ERR_NO_MEMORY),
                               FLT_ERR_NO_MEMORY);
    } catch (...) {
        return FLT_ERR_READ;
    }
}

int32_t FLTAPI SaveEnd(HostBitmap *, FltHostValue *saveContext, uint32_t *, uint8_t **rowBuffer,
                       void **palette) {
    auto *job = reinterpret_cast<EncodeJob *>(*saveContext);
    if (job == nullptr) return FLT_SUCCESS;
    // The module has just closed OUT: errno still says why opening or
    // writing it failed, if it did.
    job->outError = errno;
    job->ahead.Stop();
    std::vector<std::vector<uint8_t>>().swap(job->ahead.rows);
    job->input.reset();
    *rowBuffer = nullptr;
    *palette = nullptr;
    std::vector<uint8_t>().swap(job->pixels);
    job->pixelsAt = nullptr;
    std::vector<uint8_t>().swap(job->previous);
    std::vector<uint8_t>().swap(job->row);
    std::vector<uint8_t>().swap(job->numbersRow);
    std::vector<uint8_t>().swap(job->paletteBlock);
    std::vector<PaletteEntry>().swap(job->colours);
    *saveContext = 0;
    return FLT_SUCCESS;
}

}  // namespace ilbmcli
