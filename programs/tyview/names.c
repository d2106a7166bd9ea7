/* names.c - output names: tyview's %n, the rest left to the save driver's
   template, and the names a batch has written, so that no picture's output
   overwrites another's. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "tyview.h"

int tyview_expand(const char *templ, const char *file, char *out, size_t size) {
  const char *slash = strrchr(file, '/');
  const char *base = slash ? slash + 1 : file;
  const char *dot = strrchr(base, '.');
  size_t n = dot && dot != base ? (size_t)(dot - base) : strlen(base);
  size_t o = 0, i;
  if (strcmp(file, "-") == 0) base = "stdin", n = 5;
  for (; *templ; templ++) {
    if (templ[0] == '%' && templ[1] == 'n') {
      /* A percent sign of the input's name would start a code. */
      for (i = 0; i < n; i++) {
        if (o + 1 >= size) return 0;
        out[o++] = base[i] == '%' ? '_' : base[i];
      }
      templ++;
      continue;
    }
    /* %% is one code of the driver's: it stays a pair, so the n of %%n is
       text. */
    if (templ[0] == '%' && templ[1] == '%') {
      if (o + 2 >= size) return 0;
      out[o++] = *templ++;
    }
    if (o + 1 >= size) return 0;
    out[o++] = *templ;
  }
  out[o] = 0;
  return 1;
}

typedef struct tyview_nameslot {
  char *name; /* null when free */
  int owner;
} slot;

static uint64_t hashof(const char *s) {
  uint64_t h = 1469598103934665603u;
  for (; *s; s++) h = (h ^ (unsigned char)*s) * 1099511628211u;
  return h;
}

/* The slot of `name`, or the free slot where it would go. */
static slot *find(const tyview_names *names, const char *name) {
  size_t mask = names->capacity - 1, i = (size_t)hashof(name) & mask;
  while (names->slots[i].name && strcmp(names->slots[i].name, name) != 0) i = (i + 1) & mask;
  return &names->slots[i];
}

int tyview_owner(const tyview_names *names, const char *name) {
  const slot *s;
  if (!names->capacity) return -1;
  s = find(names, name);
  return s->name ? s->owner : -1;
}

/* Twice the room, every name moved over; 0 when memory ran out. */
static int grow(tyview_names *names) {
  tyview_names bigger;
  size_t i;
  bigger.capacity = names->capacity ? 2 * names->capacity : 64;
  bigger.count = names->count;
  bigger.slots = calloc(bigger.capacity, sizeof *bigger.slots);
  if (!bigger.slots) return 0;
  for (i = 0; i < names->capacity; i++)
    if (names->slots[i].name) *find(&bigger, names->slots[i].name) = names->slots[i];
  free(names->slots);
  *names = bigger;
  return 1;
}

int tyview_claim(tyview_names *names, const char *name, int owner) {
  slot *s;
  if (2 * (names->count + 1) > names->capacity && !grow(names)) return 0;
  s = find(names, name);
  if (s->name) return 1;
  s->name = malloc(strlen(name) + 1);
  if (!s->name) return 0;
  strcpy(s->name, name);
  s->owner = owner;
  names->count++;
  return 1;
}

void tyview_freenames(tyview_names *names) {
  size_t i;
  for (i = 0; i < names->capacity; i++) free(names->slots[i].name);
  free(names->slots);
  memset(names, 0, sizeof *names);
}
