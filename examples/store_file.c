/* A small host of the Orvane module: stores a local file as a content and reads it
 * back. It describes the content itself, in memory, and hands the description to
 * OV_OpenFile2, so it needs no description file and no settings.
 *
 *   store_file LOCAL FOLDER
 *
 * The content's pieces (1 MiB each) are created under FOLDER. */
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "orvane.h"

#define PIECE (1u << 20)

static void put_le(unsigned char* at, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = (unsigned char)(value >> (8 * i));
}

/* Text appended into a buffer of known room; `full` once something did not fit. */
struct text {
  char* at;
  size_t used, room;
  int full;
};

static void append(struct text* t, const char* format, ...) {
  if (t->full) return;
  va_list args;
  va_start(args, format);
  int n = vsnprintf(t->at + t->used, t->room - t->used, format, args);
  va_end(args);
  if (n < 0 || (size_t)n >= t->room - t->used) {
    t->full = 1;
    return;
  }
  t->used += (size_t)n;
}

/* Header (32 bytes), one index record over the whole content with nothing present,
 * then the XML text and its NUL: the layout OV_OpenFile2 takes. NULL when memory ran
 * out or the text did not fit its room. */
static unsigned char* describe(const char* folder, uint64_t length) {
  size_t pieces = (size_t)((length + PIECE - 1) / PIECE);
  size_t capacity = 256 + strlen(folder) * 6 + pieces * 96;
  unsigned char* image = calloc(1, 64 + capacity);
  if (!image) return NULL;
  struct text xml = {(char*)image + 64, 0, capacity, 0};
  append(&xml, "<c><d h=\"");
  for (const char* c = folder; *c; ++c) { /* escape what would end the attribute */
    if (*c == '&')
      append(&xml, "&amp;");
    else if (*c == '"')
      append(&xml, "&quot;");
    else if (*c == '<')
      append(&xml, "&lt;");
    else
      append(&xml, "%c", *c);
  }
  append(&xml, "\" n=\".\">");
  for (size_t i = 0; i < pieces; ++i) {
    uint64_t start = (uint64_t)i * PIECE, size = length - start < PIECE ? length - start : PIECE;
    append(&xml, "<f n=\"piece%05u.bin\" o=\"%llx\" s=\"%llx\"/>", (unsigned)i, (unsigned long long)start,
           (unsigned long long)size);
  }
  append(&xml, "</d></c>");
  if (xml.full) {
    free(image);
    return NULL;
  }
  put_le(image + 0, length, 8);    /* totalLength */
  put_le(image + 24, xml.used, 4); /* textLength */
  put_le(image + 30, 1, 2);        /* one index record (short count form) */
  put_le(image + 32, 0, 8);        /* record start */
  put_le(image + 40, length, 4);   /* record size (contents under 4 GiB here) */
  return image;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: store_file LOCAL FOLDER\n");
    return 2;
  }
  FILE* in = fopen(argv[1], "rb");
  if (!in) {
    fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  fseek(in, 0, SEEK_END);
  long size = ftell(in);
  fseek(in, 0, SEEK_SET);
  unsigned char* data = malloc(size > 0 ? (size_t)size : 1);
  unsigned char* back = malloc(size > 0 ? (size_t)size : 1);
  if (size <= 0 || !data || !back || fread(data, 1, (size_t)size, in) != (size_t)size) {
    fprintf(stderr, "cannot read %s (an empty file is no content)\n", argv[1]);
    return 1;
  }
  fclose(in);

  OV_ContentId id = {0x5AFE0001, 0x0002, 0x0003, {1, 2, 3, 4, 5, 6, 7, 8}};
  unsigned char* image = describe(argv[2], (uint64_t)size);
  if (!image) {
    fprintf(stderr, "cannot describe the content (no memory, or the text outgrew its room)\n");
    return 1;
  }
  OV_Handle h = OV_OpenFile2(&id, OV_GENERIC_READ | OV_GENERIC_WRITE, image);
  if (h == OV_INVALID_HANDLE) {
    fprintf(stderr, "OV_OpenFile2 failed\n");
    return 1;
  }
  uint32_t done = 0;
  uint32_t rc = OV_WriteFile(h, data, (uint32_t)size, &done);
  uint32_t flushed = OV_FlushFileBuffers(h);
  OV_CloseFile(h);
  if (rc != 0 || done != (uint32_t)size || flushed != 0) {
    fprintf(stderr, "write: result %u, %u of %ld bytes, flush %u\n", rc, done, size, flushed);
    return 1;
  }

  /* Reads see what was written out: the close above wrote everything. */
  h = OV_OpenFile2(&id, OV_GENERIC_READ, image);
  rc = OV_ReadFile(h, back, (uint32_t)size, &done);
  OV_CloseFile(h);
  OV_DeleteFile(&id); /* forget the cached description: the content was only this run's */
  if (rc != 0 || done != (uint32_t)size || memcmp(data, back, (size_t)size) != 0) {
    fprintf(stderr, "read back: result %u, %u of %ld bytes, %s\n", rc, done, size,
            done == (uint32_t)size && memcmp(data, back, (size_t)size) == 0 ? "same" : "different");
    return 1;
  }
  printf("stored %ld bytes in %u pieces under %s and read them back unchanged\n", size,
         (unsigned)((size + PIECE - 1) / PIECE), argv[2]);
  free(image);
  free(data);
  free(back);
  return 0;
}
