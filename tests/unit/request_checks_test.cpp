// Requests that lack a callback are refused before a file or a block of
// memory is touched: the module has no row to hand on and no row to take.
#include <gtest/gtest.h>

#include "unit_support.h"

namespace {

int32_t FLTAPI TakeRow(FltHostValue, HostBitmap *, const uint8_t *, uint32_t, int32_t, int32_t,
                       FltHostValue) {
    return FLT_SUCCESS;
}
int32_t FLTAPI Begin(HostBitmap *, FltHostValue *, int32_t, uint32_t *, uint8_t **, int32_t,
                     FltHostValue, FltHostValue, void **) {
    return FLT_SUCCESS;
}
int32_t FLTAPI GetRow(HostBitmap *, FltHostValue, uint8_t *, int32_t, int32_t, uint32_t,
                      FltHostValue, FltHostValue, void *) {
    return FLT_SUCCESS;
}
int32_t FLTAPI End(HostBitmap *, FltHostValue *, uint32_t *, uint8_t **, void **) {
    return FLT_SUCCESS;
}

void ExpectNothingTouched() {
    EXPECT_EQ(testhost::Calls(testhost::Call::Open), 0);
    EXPECT_EQ(testhost::Calls(testhost::Call::Alloc), 0);
    EXPECT_EQ(testhost::Ledger(), "");
}

TEST(RequestChecks, LoadWithoutRowCallback) {
    testhost::Reset();
    testhost::PutFile("page.iff", ilbmtest::PageForm(ilbmtest::PageOf(
                                      4, 2, 1, 1, [](int x, int) { return uint32_t(x & 1); })));
    HostBitmap bitmap = testhost::MakeBitmap(4, 2, 1);
    LoadRequest request{};
    request.fileName = "page.iff";
    request.bitmap = &bitmap;
    request.pageNumber = 1;
    EXPECT_EQ(fltLoad(&request), FLT_ERR_NOT_SUPPORTED);
    ExpectNothingTouched();
    request.rowCallback = TakeRow;
    EXPECT_EQ(fltLoad(&request), FLT_SUCCESS);
}

TEST(RequestChecks, SaveWithoutEachCallback) {
    struct Case {
        const char *name;
        bool begin, getRow, end;
    };
    for (const Case &c : {Case{"no begin", false, true, true}, Case{"no get-row", true, false, true},
                          Case{"no end", true, true, false}, Case{"none", false, false, false}}) {
        SCOPED_TRACE(c.name);
        testhost::Reset();
        HostBitmap bitmap = testhost::MakeBitmap(4, 2, 8);
        SaveRequest request{};
        request.fileName = "out.iff";
        request.bitmap = &bitmap;
        request.formatId = FLT_FORMAT_ILBM;
        request.bitsPerPixel = 8;
        request.pageNumber = 1;
        if (c.begin) request.beginCallback = Begin;
        if (c.getRow) request.getRowCallback = GetRow;
        if (c.end) request.endCallback = End;
        EXPECT_EQ(fltSave(&request), FLT_ERR_NOT_SUPPORTED);
        EXPECT_FALSE(testhost::HasFile("out.iff"));
        EXPECT_TRUE(testhost::Record(&bitmap).orderCalls.empty());
        ExpectNothingTouched();
    }
}

}  // namespace
