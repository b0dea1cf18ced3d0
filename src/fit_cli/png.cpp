// stb_image_write's PNG encoder with allocation hooks that throw when
// memory runs out, rather than the library's build, whose growing buffers
// assert. Every block the encoder holds is on a list, so that a call cut
// short frees them all.
#include "fit_cli/png.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// The header of every block the encoder allocates: a circular list through
// a sentinel that the call in progress owns.
struct alignas(std::max_align_t) Block {
  Block* prev;
  Block* next;
};

// The call in progress on this thread. The encoder's hooks take no context,
// so the call points this at its own list for as long as it runs.
thread_local Block* t_blocks = nullptr;

void link(Block* b) {
  b->prev = t_blocks;
  b->next = t_blocks->next;
  t_blocks->next->prev = b;
  t_blocks->next = b;
}

void unlink(Block* b) {
  b->prev->next = b->next;
  b->next->prev = b->prev;
}

void* png_malloc(std::size_t size) {
  Block* b = static_cast<Block*>(std::malloc(sizeof(Block) + size));
  if (!b) throw std::bad_alloc();
  link(b);
  return b + 1;
}

void png_free(void* p) {
  if (!p) return;
  Block* b = static_cast<Block*>(p) - 1;
  unlink(b);
  std::free(b);
}

void* png_realloc(void* p, std::size_t size) {
  if (!p) return png_malloc(size);
  Block* b = static_cast<Block*>(p) - 1;
  unlink(b);
  Block* moved = static_cast<Block*>(std::realloc(b, sizeof(Block) + size));
  if (!moved) {
    link(b);
    throw std::bad_alloc();
  }
  link(moved);
  return moved + 1;
}

}  // namespace

#define STBIW_MALLOC(size) png_malloc(size)
#define STBIW_REALLOC(p, size) png_realloc(p, size)
#define STBIW_FREE(p) png_free(p)
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

bool png_encode_rgb(const unsigned char* rgb, int width, int height,
                    std::vector<unsigned char>* png) {
  Block blocks = {&blocks, &blocks};
  t_blocks = &blocks;
  bool ok = false;
  try {
    int size = 0;
    unsigned char* bytes = stbi_write_png_to_mem(rgb, width * 3, width, height, 3, &size);
    if (bytes) {
      png->assign(bytes, bytes + size);
      png_free(bytes);
      ok = true;
    }
  } catch (const std::bad_alloc&) {
    std::vector<unsigned char>().swap(*png);
  }
  // What the encoder still held when memory ran out.
  while (blocks.next != &blocks) {
    Block* b = blocks.next;
    unlink(b);
    std::free(b);
  }
  t_blocks = nullptr;
  return ok;
}
