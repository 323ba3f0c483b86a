/* The one translation unit that compiles miniaudio, with stb_vorbis behind its decoder. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <alloca.h>

#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

/* The Vorbis reader returns early from some failed opens without giving back the scratch blocks
   it took for a codebook (a damaged file can make one of them megabytes long). Every block it takes
   while an open runs is noted per thread; a failed open frees what the reader kept. */
static stb_vorbis* tracked_open_filename(const char* filename, int* error, const stb_vorbis_alloc* alloc);
static stb_vorbis* tracked_open_pushdata(const unsigned char* data, int data_len, int* data_used, int* error,
                                         const stb_vorbis_alloc* alloc);
static stb_vorbis* tracked_open_memory(const unsigned char* data, int len, int* error, const stb_vorbis_alloc* alloc);
#define stb_vorbis_open_filename tracked_open_filename
#define stb_vorbis_open_pushdata tracked_open_pushdata
#define stb_vorbis_open_memory tracked_open_memory

#define MINIAUDIO_IMPLEMENTATION
#include <miniaudio.h>

#undef stb_vorbis_open_filename
#undef stb_vorbis_open_pushdata
#undef stb_vorbis_open_memory

typedef struct OpenBlocks {
    void** items;
    size_t count;
    size_t capacity;
    int overflow; /* the list itself could not grow: nothing is freed on failure */
} OpenBlocks;

static _Thread_local OpenBlocks* openBlocks = NULL;

static void noteBlock(void* p) {
    OpenBlocks* b = openBlocks;
    if (!b || !p || b->overflow) return;
    if (b->count == b->capacity) {
        size_t capacity = b->capacity ? b->capacity * 2 : 64;
        void** items = (void**)realloc(b->items, capacity * sizeof(void*));
        if (!items) {
            b->overflow = 1;
            return;
        }
        b->items = items;
        b->capacity = capacity;
    }
    b->items[b->count++] = p;
}

static void forgetBlock(void* p) {
    OpenBlocks* b = openBlocks;
    if (!b || !p) return;
    for (size_t i = b->count; i-- > 0;) {
        if (b->items[i] == p) {
            b->items[i] = b->items[--b->count];
            return;
        }
    }
}

static void* vorbisMalloc(size_t size) {
    void* p = malloc(size);
    noteBlock(p);
    return p;
}

static void vorbisFree(void* p) {
    forgetBlock(p);
    free(p);
}

static void* vorbisRealloc(void* p, size_t size) {
    void* q = realloc(p, size);
    if (q) {
        forgetBlock(p);
        noteBlock(q);
    }
    return q;
}

#define malloc(s) vorbisMalloc(s)
#define free(p) vorbisFree(p)
#define realloc(p, s) vorbisRealloc(p, s)
#undef STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>
#undef malloc
#undef free
#undef realloc

static OpenBlocks* beginOpen(OpenBlocks* mine) {
    OpenBlocks* outer = openBlocks;
    memset(mine, 0, sizeof *mine);
    openBlocks = mine;
    return outer;
}

static stb_vorbis* endOpen(OpenBlocks* mine, OpenBlocks* outer, stb_vorbis* result) {
    openBlocks = outer;
    if (!result && !mine->overflow)
        for (size_t i = 0; i < mine->count; ++i) free(mine->items[i]);
    free(mine->items);
    return result;
}

static stb_vorbis* tracked_open_filename(const char* filename, int* error, const stb_vorbis_alloc* alloc) {
    OpenBlocks mine;
    OpenBlocks* outer = beginOpen(&mine);
    return endOpen(&mine, outer, stb_vorbis_open_filename(filename, error, alloc));
}

static stb_vorbis* tracked_open_pushdata(const unsigned char* data, int data_len, int* data_used, int* error,
                                         const stb_vorbis_alloc* alloc) {
    OpenBlocks mine;
    OpenBlocks* outer = beginOpen(&mine);
    return endOpen(&mine, outer, stb_vorbis_open_pushdata(data, data_len, data_used, error, alloc));
}

static stb_vorbis* tracked_open_memory(const unsigned char* data, int len, int* error, const stb_vorbis_alloc* alloc) {
    OpenBlocks mine;
    OpenBlocks* outer = beginOpen(&mine);
    return endOpen(&mine, outer, stb_vorbis_open_memory(data, len, error, alloc));
}
