// The driver frame: which operation numbers each dispatcher serves itself,
// what the default handler answers for the rest, the state-size protocol,
// and the module's load notification.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "frame/frame.h"
#include "ilbm/read/ilbm_read.h"
#include "ilbm/write/ilbm_write.h"
#include "test_host/test_host.h"

extern "C" int32_t FLTAPI DllMain(void *, uint32_t, void *);

namespace {

using Dispatcher = int32_t (*)(int32_t, HostFile, void *);

struct Named {
    const char *name;
    Dispatcher dispatch;
};

const Named kDispatchers[] = {{"ReadDispatch", ReadDispatch},
                              {"WriteDispatch", WriteDispatch},
                              {"DefaultOp", DefaultOp}};

// Operations that no side does by default and that must produce something.
bool NeedsHandler(int32_t op) { return op >= OP_READ_HEADER && op <= OP_WRITE_ROW; }

// Operations each dispatcher hands to its own side's handlers.
bool ServedBy(Dispatcher dispatch, int32_t op) {
    if (dispatch == ReadDispatch)
        return op == 1 || op == 3 || op == 6 || op == 8 || op == 15 || op == 16;
    if (dispatch == WriteDispatch)
        return op == 2 || op == 4 || op == 5 || op == 7 || op == 9 || op == 17 || op == 18;
    return false;
}

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override { testhost::Reset(); }
};

// Every operation that a dispatcher leaves to the default handler gets the
// default's answer; the argument is only looked at where the table says so.
TEST_F(FrameTest, DefaultAnswersOfEveryOperationNumber) {
    const int32_t numbers[] = {INT_MIN, -1, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                               10,      11, 12, 13, 14, 15, 16, 17, 18, 19, 1000, INT_MAX};
    for (const Named &d : kDispatchers) {
        for (int32_t op : numbers) {
            if (ServedBy(d.dispatch, op) || op == OP_READ_PALETTE || op == OP_QUERY_10) continue;
            SCOPED_TRACE(std::string(d.name) + " operation " + std::to_string(op));
            PageDescriptor descriptor{};
            descriptor.bitsPerPixel = 24;
            OpArgs args{};
            args.descriptor = &descriptor;
            OpArgs before = args;
            PageDescriptor untouched = descriptor;
            int32_t expected = NeedsHandler(op) ? FLT_ERR_FORMAT : FLT_SUCCESS;
            EXPECT_EQ(d.dispatch(op, 0, &args), expected);
            EXPECT_EQ(std::memcmp(&args, &before, sizeof args), 0);
            EXPECT_EQ(std::memcmp(&descriptor, &untouched, sizeof descriptor), 0);
        }
    }
    EXPECT_EQ(testhost::Calls(testhost::Call::Alloc), 0);
    EXPECT_EQ(testhost::Calls(testhost::Call::Read), 0);
}

TEST_F(FrameTest, StateSizeComesOnlyFromItsOwnSide) {
    struct Case {
        Dispatcher dispatch;
        int32_t op;
        int32_t size;
    } cases[] = {
        {ReadDispatch, OP_GET_READ_STATE_SIZE, int32_t(sizeof(ReadState))},
        {ReadDispatch, OP_GET_WRITE_STATE_SIZE, 0},
        {WriteDispatch, OP_GET_WRITE_STATE_SIZE, int32_t(sizeof(WriteState))},
        {WriteDispatch, OP_GET_READ_STATE_SIZE, 0},
        {DefaultOp, OP_GET_READ_STATE_SIZE, 0},
        {DefaultOp, OP_GET_WRITE_STATE_SIZE, 0},
    };
    for (const Case &c : cases) {
        int32_t size = 0;
        EXPECT_EQ(c.dispatch(c.op, 0, &size), FLT_SUCCESS);
        EXPECT_EQ(size, c.size) << "operation " << c.op;
    }
#if UINTPTR_MAX == 0xFFFFFFFFu
    EXPECT_EQ(sizeof(ReadState), 68u);
#endif
    EXPECT_EQ(sizeof(WriteState), 12u);
}

// Read palette on a side without a palette reader: a page of at most 8 bits
// needs one and fails; a deeper page gets "no palette".
TEST_F(FrameTest, DefaultPaletteDependsOnBitsPerPixel) {
    int sentinel = 0;
    for (Dispatcher dispatch : {WriteDispatch, DefaultOp}) {
        for (int32_t bits : {1, 8, 12, 24}) {
            PageDescriptor descriptor{};
            descriptor.bitsPerPixel = bits;
            OpArgs args{};
            args.descriptor = &descriptor;
            args.data = &sentinel;
            args.row = 7;
            int32_t result = dispatch(OP_READ_PALETTE, 0, &args);
            if (bits <= 8) {
                EXPECT_EQ(result, FLT_ERR_FORMAT) << bits;
                EXPECT_EQ(args.data, &sentinel) << bits;
            } else {
                EXPECT_EQ(result, FLT_SUCCESS) << bits;
                EXPECT_EQ(args.data, nullptr) << bits;
            }
            EXPECT_EQ(args.descriptor, &descriptor);
            EXPECT_EQ(args.row, 7);
        }
    }
}

// The read side's own palette reader keeps the palette in its state and
// leaves word 1 alone, where the default would have cleared it.
TEST_F(FrameTest, ReadSideServesReadPaletteItself) {
    ReadState state{};
    state.bitMapHeader.nPlanes = 24;
    PageDescriptor descriptor{};
    descriptor.bitsPerPixel = 24;
    descriptor.colourKind = FLT_COLOUR_DIRECT;
    descriptor.state = &state;
    int sentinel = 0;
    OpArgs args{};
    args.descriptor = &descriptor;
    args.data = &sentinel;
    EXPECT_EQ(ReadDispatch(OP_READ_PALETTE, 0, &args), FLT_SUCCESS);
    EXPECT_EQ(args.data, &sentinel);
    EXPECT_EQ(state.palette, nullptr);
    EXPECT_EQ(testhost::Calls(testhost::Call::Seek) + testhost::Calls(testhost::Call::Read), 0);
}

// The read side's header reader is reached through ReadDispatch with the
// file; the write side has none.
TEST_F(FrameTest, ReadHeaderOnlyOnTheReadSide) {
    testhost::PutFile("not-ilbm", testhost::Bytes(16, 'x'));
    HostFile file = HostOpen("not-ilbm", HOST_OPEN_BINARY, HOST_PERMIT_READ);
    ASSERT_GE(file, 0);
    ReadState state{};
    PageDescriptor descriptor{};
    descriptor.state = &state;
    descriptor.pageNumber = 1;
    EXPECT_EQ(ReadDispatch(OP_READ_HEADER, file, &descriptor), FLT_ERR_FORMAT);
    EXPECT_GT(testhost::Calls(testhost::Call::Read), 0);
    int reads = testhost::Calls(testhost::Call::Read);
    EXPECT_EQ(WriteDispatch(OP_READ_HEADER, file, &descriptor), FLT_ERR_FORMAT);
    EXPECT_EQ(testhost::Calls(testhost::Call::Read), reads);
    HostClose(file);
}

TEST_F(FrameTest, Query10AnswersOneOnEveryDispatcher) {
    for (const Named &d : kDispatchers) {
        OpArgs args{};
        args.answer = 0x5A5A;
        EXPECT_EQ(d.dispatch(OP_QUERY_10, 0, &args), FLT_SUCCESS) << d.name;
        EXPECT_EQ(args.answer, 1) << d.name;
    }
}

TEST(DllMainTest, ReturnsOneForEveryNotification) {
    for (uint32_t reason : {0u, 1u, 2u, 3u, 0xFFFFFFFFu})
        EXPECT_EQ(DllMain(nullptr, reason, nullptr), 1) << reason;
}

}  // namespace
