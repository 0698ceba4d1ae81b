// The picture library's C API.
#include <gtest/gtest.h>

#include "ilbm_picture.h"

TEST(PictureApi, SuccessHasASentence) {
    EXPECT_NE(IlbmPictureResultText(FLT_SUCCESS), nullptr);
}
