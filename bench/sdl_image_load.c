/* sdl_image_load.c - decodes an image file with SDL2_image and writes it as
 * a binary PPM, for bench/compare: SDL2_image's time beside the others'.
 * Usage: sdl_image_load IN OUT.ppm (OUT may be /dev/null). */
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: sdl_image_load IN OUT.ppm\n");
        return 2;
    }
    SDL_Surface *loaded = IMG_Load(argv[1]);
    if (loaded == NULL) {
        fprintf(stderr, "sdl_image_load: %s: %s\n", argv[1], IMG_GetError());
        return 1;
    }
    SDL_Surface *rgb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB24, 0);
    SDL_FreeSurface(loaded);
    if (rgb == NULL) {
        fprintf(stderr, "sdl_image_load: %s\n", SDL_GetError());
        return 1;
    }
    FILE *out = fopen(argv[2], "wb");
    int status = out == NULL;
    if (out != NULL) {
        static char buffer[1 << 20];
        setvbuf(out, buffer, _IOFBF, sizeof buffer);
        fprintf(out, "P6\n%d %d\n255\n", rgb->w, rgb->h);
        for (int y = 0; y < rgb->h && status == 0; ++y)
            if (fwrite((const char *)rgb->pixels + (size_t)y * (size_t)rgb->pitch, 3,
                       (size_t)rgb->w, out) != (size_t)rgb->w)
                status = 1;
        if (fclose(out) != 0) status = 1;
    }
    SDL_FreeSurface(rgb);
    if (status != 0) fprintf(stderr, "sdl_image_load: %s: cannot write\n", argv[2]);
    return status;
}
