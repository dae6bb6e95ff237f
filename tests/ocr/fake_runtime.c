/* A library that looks like the OCR runtime from outside but reports an old
   version; asking it for its function table is a fault the tests catch. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

typedef struct {
  const void* (*GetApi)(uint32_t version);
  const char* (*GetVersionString)(void);
} ApiBase;

static const void* get_api(uint32_t version) {
  fprintf(stderr, "fake runtime asked for API %u\n", version);
  abort();
}

static const char* version_string(void) { return FAKE_VERSION; }

static const ApiBase base = {get_api, version_string};

const ApiBase* OrtGetApiBase(void) { return &base; }
