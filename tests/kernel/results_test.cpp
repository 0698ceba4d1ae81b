// Every result code has a name and a sentence a person can read.

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "brontal.h"

namespace {

// Every code of the public header, with the name it is declared under.
struct Code {
    int32_t code;
    const char *name;
} const kCodes[] = {
    {FLT_SUCCESS, "FLT_SUCCESS"},
    {FLT_ERR_NO_MEMORY, "FLT_ERR_NO_MEMORY"},
    {FLT_ERR_NO_WORK_BUFFER, "FLT_ERR_NO_WORK_BUFFER"},
    {FLT_ERR_SEEK, "FLT_ERR_SEEK"},
    {FLT_ERR_WRITE, "FLT_ERR_WRITE"},
    {FLT_ERR_READ, "FLT_ERR_READ"},
    {FLT_ERR_NO_FILE_NAME, "FLT_ERR_NO_FILE_NAME"},
    {FLT_ERR_FORMAT, "FLT_ERR_FORMAT"},
    {FLT_ERR_OPEN_READ, "FLT_ERR_OPEN_READ"},
    {FLT_ERR_RANGE, "FLT_ERR_RANGE"},
    {FLT_ERR_OPEN, "FLT_ERR_OPEN"},
    {FLT_ERR_NO_DATA, "FLT_ERR_NO_DATA"},
    {FLT_ERR_NOT_SUPPORTED, "FLT_ERR_NOT_SUPPORTED"},
    {FLT_ERR_BITS_PER_PIXEL, "FLT_ERR_BITS_PER_PIXEL"},
    {FLT_ERR_DATA_OVERRUN, "FLT_ERR_DATA_OVERRUN"},
    {FLT_ERR_NO_PAGES, "FLT_ERR_NO_PAGES"},
    {FLT_ERR_PAGE_NOT_FOUND, "FLT_ERR_PAGE_NOT_FOUND"},
    {FLT_ERR_ONLY_PAGE, "FLT_ERR_ONLY_PAGE"},
};

TEST(ResultWords, EveryCodeHasItsNameAndOwnSentence) {
    const std::string unknownName = BrontalResultName(-12345);
    const std::string unknownText = BrontalResultText(-12345);
    std::set<std::string> sentences;
    for (const Code &c : kCodes) {
        SCOPED_TRACE(c.code);
        ASSERT_NE(BrontalResultName(c.code), nullptr);
        ASSERT_NE(BrontalResultText(c.code), nullptr);
        EXPECT_STREQ(BrontalResultName(c.code), c.name);
        const std::string text = BrontalResultText(c.code);
        EXPECT_NE(text, unknownText);
        EXPECT_FALSE(text.empty());
        EXPECT_TRUE(sentences.insert(text).second) << "two codes share \"" << text << "\"";
    }
    EXPECT_NE(unknownName, "");
    EXPECT_STREQ(BrontalResultText(FLT_ERR_FORMAT), "the file is not a usable ILBM file");
    EXPECT_STREQ(BrontalResultText(FLT_ERR_ONLY_PAGE), "the only page of a file cannot be deleted");
}

TEST(ResultWords, UnknownCodes) {
    for (int32_t code : {0, 2, -2, -6, -12, -999, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(code);
        ASSERT_NE(BrontalResultName(code), nullptr);
        ASSERT_NE(BrontalResultText(code), nullptr);
        EXPECT_NE(std::string(BrontalResultText(code)).find("unknown"), std::string::npos);
        EXPECT_NE(std::string(BrontalResultName(code)).find("UNKNOWN"), std::string::npos);
    }
}

}  // namespace
