/* describe.c - prints the size, depth and compression of a file's first page. */
#include <stdio.h>
#include <string.h>

#include <brontal.h>

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: describe FILE\n");
        return 2;
    }
    HostFile file = HostOpen(argv[1], HOST_OPEN_BINARY, HOST_PERMIT_READ);
    if (file < 0) return 1;
    FileInfo info;
    InfoRequest ask;
    memset(&info, 0, sizeof info);
    memset(&ask, 0, sizeof ask);
    ask.fileHandle = file;
    ask.fileInfo = &info;
    ask.pageNumber = 1;
    int32_t rc = fltInfo(&ask);
    HostClose(file);
    if (rc != FLT_SUCCESS) {
        fprintf(stderr, "%s: %s (%s)\n", argv[1], BrontalResultText(rc), BrontalResultName(rc));
        return 1;
    }
    printf("%d x %d, %d bits per pixel, \"%s\", page %u of %u\n", info.width, info.height,
           info.bitsPerPixel, info.compressionName, info.pageNumber, info.pageCount);
    return 0;
}
