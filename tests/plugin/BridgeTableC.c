/* A sister plug-in's view of the bridge: plain C that finds the table by name in the loaded
   module and reads every field by byte offset, as a separately built module would. */
#include <dlfcn.h>
#include <stdint.h>
#include <string.h>

typedef int32_t (*IsNodeFn)(void*);
typedef int32_t (*FrameFn)(void*, int32_t, void*, int32_t);
typedef void (*FreeFn)(void*);

/* Copying the bytes avoids alignment and aliasing trouble when a field is read at a raw byte
   offset. */
static int32_t I32(const unsigned char* p, int at) {
  int32_t v;
  memcpy(&v, p + at, 4);
  return v;
}
static float F32(const unsigned char* p, int at) {
  float v;
  memcpy(&v, p + at, 4);
  return v;
}
/* Copies 8 bytes, so this holds for 64-bit pointers. */
static void* Ptr(const unsigned char* p, int at) {
  void* v;
  memcpy(&v, p + at, 8);
  return v;
}

/* 0 when every check holds, else the number of the first that failed. */
int BridgeReadInC(const char* module, void* node, int32_t t) {
  /* RTLD_NOLOAD gives a handle only if the module is already loaded, so the caller must load it
     first. The handle adds a reference, which dlclose drops at the end. */
  void* lib = dlopen(module, RTLD_NOW | RTLD_NOLOAD);
  if (!lib) return 1;
  const void* (*get)(void) = (const void* (*)(void))dlsym(lib, "QTN_GetBridge");
  int failed = 0;
  const unsigned char* table = get ? (const unsigned char*)get() : 0;
  unsigned char frame[1500];
  IsNodeFn isNode;
  FrameFn particles;
  FreeFn release;
  int32_t ret, count, n, i;
  if (!table) failed = 2;
  /* The two leading integers are checked before a function pointer is taken from the table. Later
     checks run only while failed is 0, which keeps the first number. */
  if (!failed && (I32(table, 0) != 4 || I32(table, 4) != 0)) failed = 3;
  if (!failed && Ptr(table, 32) != 0) failed = 4;
  if (!failed) {
    isNode = (IsNodeFn)Ptr(table, 8);
    particles = (FrameFn)Ptr(table, 56);
    release = (FreeFn)Ptr(table, 24);
    if (isNode(node) != 1 || isNode(0) != 0) failed = 5;
  }
  if (!failed) {
    /* The buffer is 60 bytes longer than the 1440 passed in, and the fill pattern reveals a write
       past that size. */
    memset(frame, 0xAB, sizeof frame);
    ret = particles(node, t, frame, 1440);
    count = I32(frame, 0);
    if (ret != 1 || count < 1 || count > 4) failed = 6;
    for (i = 1440; !failed && i < (int)sizeof frame; ++i)
      if (frame[i] != 0xAB) failed = 7;
    for (i = 0; !failed && i < count; ++i) {
      /* Layers are 104 bytes each from offset 8, so four of them end at 424, where the next field
         read below begins. This is why count is bounded to 4 first. */
      const unsigned char* layer = frame + 8 + 104 * i;
      const float* cells = (const float*)Ptr(layer, 32);
      /* The cast comes first so that the product is computed in 64 bits. */
      int64_t total = (int64_t)I32(layer, 0) * I32(layer, 4) * I32(layer, 8);
      if (total <= 0 || !cells || !(F32(layer, 24) > 0.0f)) failed = 8;
      if (!failed && (cells[0] < 0.0f || cells[total - 1] > 4.0f)) failed = 9;
      if (!failed && I32(layer, 100) != 0 && I32(layer, 100) != 1) failed = 10;
      /* A second array, 32 bytes an entry from 472, repeats the layer's flag. For i = 1, offset
         528 must equal the layer's own at 212. */
      if (!failed && I32(frame, 472 + 32 * i + 24) != I32(layer, 100)) failed = 11;
    }
    if (!failed && (F32(frame, 452) != 0.85f || F32(frame, 456) != 0.9f || F32(frame, 460) != 1.0f))
      failed = 12;
    if (!failed && Ptr(frame, 464) == 0) failed = 13;
    if (!failed && (I32(frame, 600) != 1 || !(F32(frame, 604) > 0.0f))) failed = 14;
    if (!failed && (I32(frame, 1160) != 140 || I32(frame, 1420) != 76)) failed = 15;
    if (!failed && F32(frame, 636) != 0.55f) failed = 16;
    if (!failed && F32(frame, 1436) != 4.0f * F32(frame, 632)) failed = 17;
    n = I32(frame, 1432);
    if (!failed && n > 0) {
      const float* p = (const float*)Ptr(frame, 1424);
      /* Records are 8 floats long, and the fifth float of each must lie in 0 to 2. */
      for (i = 0; i < n && !failed; ++i)
        if (p[8 * i + 4] < 0.0f || p[8 * i + 4] > 2.0f) failed = 18;
    }
    if (!failed && I32(frame, 432) > 0 && Ptr(frame, 424) == 0) failed = 19;
    /* The pointer is read out of the frame before the memset below overwrites it. */
    release(Ptr(frame, 464));
    release(0);
    /* Sizes below the slot's minimum write nothing. */
    memset(frame, 0xCD, sizeof frame);
    /* One byte less than 1440 must be refused with 0. */
    if (!failed && particles(node, t, frame, 1439) != 0) failed = 20;
    for (i = 0; !failed && i < (int)sizeof frame; ++i)
      if (frame[i] != 0xCD) failed = 21;
  }
  dlclose(lib);
  return failed;
}
