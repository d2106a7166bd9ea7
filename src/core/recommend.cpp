// The recommendation lists: circular, doubly linked lists of driver names.
#include <cstdlib>
#include <cstring>

#include "tylib.h"

ty_namenode *ty_displayrecommended = nullptr;
ty_namenode *ty_kbdrecommended = nullptr;
ty_namenode *ty_mouserecommended = nullptr;

namespace {

ty_namenode *findname(ty_namenode *first, const char *name) {
  if (!first) return nullptr;
  ty_namenode *n = first;
  do {
    if (std::strcmp(n->name, name) == 0) return n;
    n = n->next;
  } while (n != first);
  return nullptr;
}

// A node holding its own copy of name, not yet linked; null when out of memory.
ty_namenode *makenode(const char *name) {
  std::size_t size = std::strlen(name) + 1;
  auto *n = static_cast<ty_namenode *>(std::malloc(sizeof(ty_namenode)));
  char *copy = static_cast<char *>(std::malloc(size));
  if (!n || !copy) {
    std::free(n);
    std::free(copy);
    return nullptr;
  }
  std::memcpy(copy, name, size);
  n->name = copy;
  n->next = n->prev = n;
  return n;
}

void unlink(ty_namenode **list, ty_namenode *n) {
  if (n->next == n) {
    *list = nullptr;
    return;
  }
  n->prev->next = n->next;
  n->next->prev = n->prev;
  if (*list == n) *list = n->next;
}

// Links n between the last and the first node; the first node stays first.
void linklast(ty_namenode **list, ty_namenode *n) {
  ty_namenode *first = *list;
  if (!first) {
    *list = n;
    return;
  }
  ty_namenode *last = first->prev;
  n->next = first;
  n->prev = last;
  last->next = n;
  first->prev = n;
}

}  // namespace

void ty_recommendhi(ty_namenode **list, const char *name) {
  // The copy is made first: name may be the text of the node it replaces.
  ty_namenode *n = makenode(name);
  if (!n) return;
  if (ty_namenode *old = findname(*list, name)) {
    unlink(list, old);
    std::free(old->name);
    std::free(old);
  }
  linklast(list, n);
  *list = n;
}

void ty_recommendlow(ty_namenode **list, const char *name) {
  if (findname(*list, name)) return;
  if (ty_namenode *n = makenode(name)) linklast(list, n);
}

char *ty_getfirst(ty_namenode **list) {
  ty_namenode *n = *list;
  if (!n) return nullptr;
  unlink(list, n);
  char *name = n->name;
  std::free(n);
  return name;
}
