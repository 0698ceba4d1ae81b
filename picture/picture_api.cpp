// The C API of the picture library.
#include "ilbm_picture.h"

const char *IlbmPictureResultText(int32_t result) {
    return result == FLT_SUCCESS ? "success" : "failure";
}
