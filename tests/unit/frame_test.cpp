// The driver frame: what the default handler answers for the operations a
// dispatcher leaves to it, the state-size protocol, and the module's load
// notification.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "ilbm/read/ilbm_read.h"
#include "ilbm/write/ilbm_write.h"
#include "files/ilbm_builder.h"
#include "test_host/fault_loop.h"
#include "test_host/test_host.h"

extern "C" int32_t FLTAPI DllMain(void *, uint32_t, void *);

namespace {

using Dispatcher = int32_t (*)(int32_t, HostFile, void *);
using testhost::Bytes;

struct Named {
    const char *name;
    Dispatcher dispatch;
};

const Named kDispatchers[] = {{"ReadDispatch", ReadDispatch},
                              {"WriteDispatch", WriteDispatch},
                              {"DefaultOp", DefaultOp}};

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override { testhost::Reset(); }
};

// An operation that a dispatcher leaves to the default handler, and what it
// must answer: -9 where it would have had to produce something (a header or
// a row of the other side), 1 with nothing done for every other one.
struct DefaultCase {
    Named dispatcher;
    int32_t op;
    int32_t result;
};

std::vector<DefaultCase> DefaultCases() {
    const Named read = kDispatchers[0], write = kDispatchers[1], none = kDispatchers[2];
    std::vector<DefaultCase> cases = {
        {read, OP_SETUP_WRITE, FLT_ERR_FORMAT},   {read, OP_WRITE_HEADER, FLT_ERR_FORMAT},
        {read, OP_WRITE_ROW, FLT_ERR_FORMAT},     {read, OP_WRITE_PALETTE, FLT_SUCCESS},
        {read, OP_BEGIN_WRITE_ROWS, FLT_SUCCESS}, {read, OP_END_WRITE_ROWS, FLT_SUCCESS},
        {write, OP_READ_HEADER, FLT_ERR_FORMAT},  {write, OP_READ_ROW, FLT_ERR_FORMAT},
        {write, OP_BEGIN_READ_ROWS, FLT_SUCCESS}, {write, OP_END_READ_ROWS, FLT_SUCCESS},
    };
    for (int32_t op : {OP_READ_HEADER, OP_SETUP_WRITE, OP_WRITE_HEADER, OP_READ_ROW, OP_WRITE_ROW})
        cases.push_back({none, op, FLT_ERR_FORMAT});
    for (int32_t op : {OP_WRITE_PALETTE, OP_BEGIN_READ_ROWS, OP_END_READ_ROWS,
                       OP_BEGIN_WRITE_ROWS, OP_END_WRITE_ROWS})
        cases.push_back({none, op, FLT_SUCCESS});
    // No side's work at all, and numbers outside 1 to 18.
    for (const Named &d : kDispatchers)
        for (int32_t op : std::initializer_list<int32_t>{OP_CLEANUP, OP_RESERVED_12, OP_INIT,
                                                        OP_RESERVED_14, 0, -1, 19, 1000,
                                                        INT_MIN, INT_MAX})
            cases.push_back({d, op, FLT_SUCCESS});
    return cases;
}

// The default's answer, and no work of the other side: the open file of a
// page, which a header or row handler would read or write, is not touched,
// no memory is taken, and the argument (the descriptor itself for the
// header operations, else an argument block) stays as it was.
TEST_F(FrameTest, DefaultAnswersAndDoesNoWork) {
    const Bytes page = ilbmtest::PageForm(
        ilbmtest::PageOf(8, 2, 2, 1, [](int x, int y) { return uint32_t(x + y) & 3; }));
    for (const DefaultCase &c : DefaultCases()) {
        SCOPED_TRACE(std::string(c.dispatcher.name) + " operation " + std::to_string(c.op));
        testhost::Reset();
        testhost::PutFile("page.iff", page);
        const HostFile file =
            HostOpen("page.iff", HOST_OPEN_BINARY | HOST_OPEN_READ_WRITE, HOST_PERMIT_WRITE);
        ASSERT_GE(file, 0);
        uint8_t state[68] = {};
        Bytes row(8, 0x5A), body(8, 0x5A), palette(8 + 4 * 4, 0x11);
        RowBuffers buffers{row.data(), body.data()};
        PageDescriptor descriptor{};
        descriptor.bitsPerPixel = 2;
        descriptor.width = 8;
        descriptor.height = 2;
        descriptor.bytesPerPlaneRow = 2;
        descriptor.bodyRowBytes = 4;
        descriptor.rowBytes = 4;
        descriptor.pageNumber = 1;
        descriptor.formatId = FLT_FORMAT_ILBM;
        descriptor.state = state;
        OpArgs args{};
        args.descriptor = &descriptor;
        args.data = c.op == OP_WRITE_PALETTE ? static_cast<void *>(palette.data()) : &buffers;
        args.row = 1;
        const bool descriptorItself = c.op == OP_READ_HEADER || c.op == OP_WRITE_HEADER;
        void *argument = descriptorItself ? static_cast<void *>(&descriptor) : &args;
        const OpArgs argsBefore = args;
        const PageDescriptor descriptorBefore = descriptor;

        EXPECT_EQ(c.dispatcher.dispatch(c.op, file, argument), c.result);
        EXPECT_EQ(std::memcmp(&args, &argsBefore, sizeof args), 0);
        EXPECT_EQ(std::memcmp(&descriptor, &descriptorBefore, sizeof descriptor), 0);
        EXPECT_EQ(HostSeek(file, 0, HOST_SEEK_CUR), 0);
        HostClose(file);
        EXPECT_EQ(testhost::GetFile("page.iff"), page);
        for (testhost::Call call : {testhost::Call::Alloc, testhost::Call::Read,
                                    testhost::Call::Write})
            EXPECT_EQ(testhost::Calls(call), 0) << testhost::CallName(call);
    }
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
