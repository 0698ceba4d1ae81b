// The two dispatchers through which the entry points reach the format code:
// each maps an operation number to the reading or writing step of that name
// and leaves every operation its side does not do to DefaultOp, which does
// nothing or refuses as the operation demands. The state block of a call is
// allocated here too, in the size the side's dispatcher reports.
#include <cstring>

#include "frame/frame.h"
#include "ilbm/read/ilbm_read.h"
#include "ilbm/write/ilbm_write.h"

namespace {

PageDescriptor *DescriptorOf(void *argument) {
    return static_cast<OpArgs *>(argument)->descriptor;
}

const RowBuffers *BuffersOf(void *argument) {
    return static_cast<const RowBuffers *>(static_cast<OpArgs *>(argument)->data);
}

int32_t StoreStateSize(void *argument, int32_t size) {
    *static_cast<int32_t *>(argument) = size;
    return FLT_SUCCESS;
}

}  // namespace

int32_t ReadDispatch(int32_t operation, HostFile file, void *argument) {
    switch (operation) {
        case OP_GET_READ_STATE_SIZE:
            return StoreStateSize(argument, int32_t(sizeof(ReadState)));
        case OP_READ_HEADER:
            return ReadHeader(file, static_cast<PageDescriptor *>(argument));
        case OP_READ_ROW: {
            auto *args = static_cast<OpArgs *>(argument);
            const RowBuffers *buffers = BuffersOf(argument);
            return ReadRow(file, args->descriptor, buffers->row, buffers->body,
                           int32_t(args->row));
        }
        case OP_READ_PALETTE:
            return ReadPalette(file, DescriptorOf(argument));
        case OP_BEGIN_READ_ROWS: {
            const RowBuffers *buffers = BuffersOf(argument);
            return BeginReadRows(file, DescriptorOf(argument), buffers->row, buffers->body);
        }
        case OP_END_READ_ROWS: {
            const RowBuffers *buffers = BuffersOf(argument);
            return EndReadRows(file, DescriptorOf(argument), buffers->row, buffers->body);
        }
        default:
            return DefaultOp(operation, file, argument);
    }
}

int32_t WriteDispatch(int32_t operation, HostFile file, void *argument) {
    switch (operation) {
        case OP_GET_WRITE_STATE_SIZE:
            return StoreStateSize(argument, int32_t(sizeof(WriteState)));
        case OP_SETUP_WRITE: {
            auto *args = static_cast<OpArgs *>(argument);
            return SetupWrite(static_cast<const SaveRequest *>(args->data), args->descriptor);
        }
        case OP_WRITE_HEADER:
            return WriteHeader(file, static_cast<PageDescriptor *>(argument));
        case OP_WRITE_ROW: {
            auto *args = static_cast<OpArgs *>(argument);
            const RowBuffers *buffers = BuffersOf(argument);
            return WriteRow(file, args->descriptor, buffers->row, buffers->body,
                            int32_t(args->row));
        }
        case OP_WRITE_PALETTE: {
            auto *args = static_cast<OpArgs *>(argument);
            return WritePalette(file, args->descriptor, args->data);
        }
        case OP_BEGIN_WRITE_ROWS:
            return BeginWriteRows(file, DescriptorOf(argument));
        case OP_END_WRITE_ROWS:
            return EndWriteRows(file, DescriptorOf(argument));
        default:
            return DefaultOp(operation, file, argument);
    }
}

int32_t DefaultOp(int32_t operation, HostFile, void *argument) {
    switch (operation) {
        case OP_READ_HEADER:
        case OP_SETUP_WRITE:
        case OP_WRITE_HEADER:
        case OP_READ_ROW:
        case OP_WRITE_ROW:
            return FLT_ERR_FORMAT;  // header and row work that this side does not do
        case OP_READ_PALETTE: {
            auto *args = static_cast<OpArgs *>(argument);
            if (args->descriptor->bitsPerPixel <= 8) return FLT_ERR_FORMAT;  // needs a palette
            args->data = nullptr;
            return FLT_SUCCESS;
        }
        case OP_QUERY_10:
            static_cast<OpArgs *>(argument)->answer = 1;
            return FLT_SUCCESS;
        default:
            return FLT_SUCCESS;  // no work, including numbers outside 1 to 18
    }
}

int32_t AllocateStateBlock(DispatchFunction dispatch, int32_t stateOperation, PageDescriptor *d) {
    const int32_t result = dispatch(stateOperation, 0, &d->stateSize);
    if (result != FLT_SUCCESS) return result;
    if (d->stateSize <= 0) return FLT_SUCCESS;
    d->state = HostAlloc(d->stateSize);
    if (d->state == nullptr) return FLT_ERR_NO_MEMORY;
    std::memset(d->state, 0, size_t(d->stateSize));
    return FLT_SUCCESS;
}

void FreeStateBlock(PageDescriptor *d) {
    if (d->state != nullptr) HostFree(d->state);
    d->state = nullptr;
}
