// Glyph models, their tables and fontconfig's match kept on disk. Every file
// is read whole and checked (length, magic, version, byte order, key and
// checksum) before anything in it is used; it is written to a fresh name and
// renamed over the old, so a reader never sees half a file.
#include "font/cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ty::font {

namespace {

// Any change to the order, size or meaning of the written fields needs a new number here;
// otherwise start accepts older files and their bytes are read as the wrong fields.
constexpr uint32_t kVersion = 1;     // of the files and of the model they hold
// Numbers are written in the machine's own byte order. A machine of the opposite order reads this
// as 0x04030201, and start refuses the file.
constexpr uint32_t kByteOrder = 0x01020304;
constexpr char kModelMagic[8] = {'T', 'Y', 'F', 'O', 'N', 'T', 'M', 0};
constexpr char kTableMagic[8] = {'T', 'Y', 'F', 'O', 'N', 'T', 'T', 0};
constexpr char kMatchMagic[8] = {'T', 'Y', 'F', 'O', 'N', 'T', 'F', 0};
constexpr std::size_t kMaxFile = std::size_t(1) << 20;

// A file's bytes in the making.
struct writer {
  std::vector<unsigned char> bytes;
  void raw(const void *p, std::size_t n) {
    const auto *b = static_cast<const unsigned char *>(p);
    bytes.insert(bytes.end(), b, b + n);
  }
  // Copies the value as it lies in memory, so callers cast to fixed-width types and putid writes a
  // struct field by field.
  template <class T> void put(T v) { raw(&v, sizeof v); }
  // The length goes first, without a terminator after the bytes. This keeps neighbouring strings
  // apart when they are hashed: "ab", "c" and "a", "bc" give different bytes.
  void text(const std::string &s) {
    put(uint32_t(s.size()));
    raw(s.data(), s.size());
  }
  // The header: magic, version, byte order and the length, set by finish.
  void start(const char magic[8]) {
    raw(magic, 8);
    put(kVersion);
    put(kByteOrder);
    // Holds the place at offset 16 (8 of magic, 4 of version, 4 of byte order) that finish fills
    // in.
    put(uint64_t(0));
  }
  // Must come last. The length counts the 8 checksum bytes still to be added, so 100 bytes so far
  // are recorded as 108, and it is set before the checksum because the checksum covers it.
  void finish() {
    uint64_t length = bytes.size() + sizeof(uint64_t);
    std::memcpy(bytes.data() + 16, &length, sizeof length);
    put(checksum(bytes.data(), bytes.size()));
  }
};

// A file's bytes being checked and read; any read past the end fails it.
struct reader {
  const std::vector<unsigned char> &bytes;
  std::size_t at = 0;
  bool ok = true;
  bool raw(void *p, std::size_t n) {
    // `at` never passes the end, so the subtraction cannot wrap, while `at + n` could. A failure
    // sticks: every later read fails too.
    if (!ok || n > bytes.size() - at) return ok = false;
    std::memcpy(p, bytes.data() + at, n);
    at += n;
    return true;
  }
  // Gives zero after a failed read, so a caller can take several fields in a row and test `ok`
  // once.
  template <class T> T get() {
    T v{};
    raw(&v, sizeof v);
    return v;
  }
  std::string text(std::size_t most) {
    uint32_t n = get<uint32_t>();
    // The length comes from the file, so it is held against both the caller's limit and the bytes
    // left before a string is built from it.
    if (!ok || n > most || n > bytes.size() - at) {
      ok = false;
      return "";
    }
    std::string s(reinterpret_cast<const char *>(bytes.data() + at), n);
    at += n;
    return s;
  }
  // The header and the checksum of the whole: false for anything else.
  bool start(const char magic[8]) {
    // The smallest file is 32 bytes, a 24-byte header and the checksum; this also keeps the
    // subtractions of the checksum's size below from wrapping.
    if (bytes.size() < 24 + sizeof(uint64_t) || std::memcmp(bytes.data(), magic, 8) != 0)
      return ok = false;
    at = 8;
    uint32_t version = get<uint32_t>(), order = get<uint32_t>();
    uint64_t length = get<uint64_t>();
    uint64_t sum;
    std::memcpy(&sum, bytes.data() + bytes.size() - sizeof sum, sizeof sum);
    ok = version == kVersion && order == kByteOrder && length == bytes.size() &&
         sum == checksum(bytes.data(), bytes.size() - sizeof sum);
    return ok;
  }
  // Everything but the checksum was read.
  bool done() const { return ok && at + sizeof(uint64_t) == bytes.size(); }
};

bool readfile(const std::string &path, std::vector<unsigned char> &out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // The size is taken from the open descriptor, not the path, so it belongs to the file being read
  // even if another is renamed over it meanwhile.
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
            std::size_t(st.st_size) <= kMaxFile;
  if (ok) {
    out.resize(std::size_t(st.st_size));
    std::size_t got = 0;
    while (ok && got < out.size()) {
      ssize_t r = read(fd, out.data() + got, out.size() - got);
      if (r < 0 && errno == EINTR) continue;
      // Zero means the file ended before its stated size, which counts as failure. On false, `out`
      // may be partly filled.
      ok = r > 0;
      if (ok) got += std::size_t(r);
    }
  }
  close(fd);
  return ok;
}

bool writefile(const std::string &path, const std::vector<unsigned char> &bytes) {
  // The process number keeps two processes from writing the same temporary file. It sits beside
  // the target because rename replaces a file atomically only within one file system.
  std::string temp = path + ".new" + std::to_string(getpid());
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t put = 0;
  bool ok = true;
  while (ok && put < bytes.size()) {
    ssize_t w = write(fd, bytes.data() + put, bytes.size() - put);
    if (w < 0 && errno == EINTR) continue;
    ok = w > 0;
    if (ok) put += std::size_t(w);
  }
  // close stands first so that it runs even after a failed write; it can itself report a write
  // error, and then the old file must stay.
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

// Makes one level only, so parents must exist already. EEXIST covers another process making the
// folder between the stat and the mkdir.
bool makefolder(const std::string &path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

void putid(writer &w, const fileid &id) {
  w.put(id.device);
  w.put(id.inode);
  w.put(id.size);
  w.put(id.seconds);
  w.put(id.nanoseconds);
}

void putkey(writer &w, const modelkey &k) {
  w.text(k.file);
  w.put(int32_t(k.index));
  putid(w, k.id);
  w.put(int32_t(k.pixelsize));
  w.put(int32_t(k.cellwidth));
  w.put(int32_t(k.cellheight));
}

// The key as the file holds it equals `k`.
bool samekey(reader &r, const modelkey &k) {
  // The file name carries only a hash, which two keys could share, so the whole key is compared as
  // bytes. On success the reader stands just after the key.
  writer w;
  putkey(w, k);
  std::vector<unsigned char> got(w.bytes.size());
  return r.raw(got.data(), got.size()) && got == w.bytes;
}

std::string hex(uint64_t v) {
  char s[17];
  std::snprintf(s, sizeof s, "%016llx", static_cast<unsigned long long>(v));
  return s;
}

// Hashes the same bytes putkey stores, so a font file with a new size or modification time leads
// to another file name.
uint64_t keyhash(const modelkey &k) {
  writer w;
  putkey(w, k);
  return checksum(w.bytes.data(), w.bytes.size());
}

// What fontconfig's answer depends on, as the file system has it now: the
// variables that move its files, its configuration files (each entry of the
// conf.d folders too), the top font folders and its cache folders, which
// fc-cache rewrites whenever fonts come or go.
uint64_t fontconfigstate() {
  writer w;
  auto variable = [&](const char *name) {
    const char *v = std::getenv(name);
    w.text(v ? v : "");
  };
  for (const char *name : {"FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT", "HOME",
                           "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "LANG",
                           "LC_ALL", "LC_CTYPE"})
    variable(name);
  auto entry = [&](const std::string &path) {
    fileid id{};
    bool here = identify(path.c_str(), id);
    w.text(path);
    // Records absence as well, so a file that appears or vanishes changes the state.
    w.put(uint8_t(here));
    if (here) putid(w, id);
  };
  auto folder = [&](const std::string &path) {
    entry(path);
    DIR *d = opendir(path.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
    // readdir promises no order, and the checksum depends on it; unsorted names could change the
    // state though nothing on disk had.
    std::sort(names.begin(), names.end());
    for (const std::string &n : names) entry(path + "/" + n);
  };
  const char *home = std::getenv("HOME");
  std::string h = home ? home : "";
  const char *xc = std::getenv("XDG_CONFIG_HOME"), *xd = std::getenv("XDG_DATA_HOME");
  const char *xk = std::getenv("XDG_CACHE_HOME");
  // An empty variable counts as unset and falls back to the folder under HOME.
  std::string config = xc && *xc ? xc : h + "/.config", data = xd && *xd ? xd : h + "/.local/share";
  std::string cache = xk && *xk ? xk : h + "/.cache";
  const char *file = std::getenv("FONTCONFIG_FILE");
  entry(file && *file ? file : "/etc/fonts/fonts.conf");
  folder("/etc/fonts/conf.d");
  entry(config + "/fontconfig/fonts.conf");
  folder(config + "/fontconfig/conf.d");
  entry(h + "/.fonts.conf");
  folder(h + "/.fonts.conf.d");
  // Only the folders themselves are looked at. Their modification time moves when an entry
  // directly inside is added, removed or renamed, not for changes deeper down.
  for (const std::string &p : {std::string("/usr/share/fonts"), std::string("/usr/local/share/fonts"),
                               data + "/fonts", h + "/.fonts", std::string("/var/cache/fontconfig"),
                               cache + "/fontconfig"})
    entry(p);
  return checksum(w.bytes.data(), w.bytes.size());
}

}  // namespace

// File names, the fontconfig state and the trailing checksums all come from this, so changing it
// disowns every existing cache file. For 20 bytes it takes two words, then four single bytes.
uint64_t checksum(const unsigned char *data, std::size_t n) {
  // FNV-1a over 8-byte words, then the tail byte by byte, with a final mix.
  uint64_t h = 0xcbf29ce484222325ull ^ n;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t v;
    // memcpy because the data need not be aligned for a 64-bit load.
    std::memcpy(&v, data + i, 8);
    h = (h ^ v) * 0x100000001b3ull;
    // Multiplication carries changes only towards the high bits; the shift brings them back down.
    h ^= h >> 29;
  }
  for (; i < n; ++i) h = (h ^ data[i]) * 0x100000001b3ull;
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

// stat follows symbolic links, so the identity is the target's. On false `id` is left as it was.
bool identify(const char *path, fileid &id) {
  struct stat st;
  if (stat(path, &st) != 0) return false;
  id = fileid{uint64_t(st.st_dev), uint64_t(st.st_ino), uint64_t(st.st_size),
              int64_t(st.st_mtim.tv_sec), int64_t(st.st_mtim.tv_nsec)};
  return true;
}

std::string cachefolder() {
  const char *xdg = std::getenv("XDG_CACHE_HOME");
  const char *home = std::getenv("HOME");
  std::string base;
  // A relative path is passed over, as it would move with the current directory; HOME is tried
  // next.
  if (xdg && xdg[0] == '/')
    base = xdg;
  else if (home && home[0] == '/')
    base = std::string(home) + "/.cache";
  else
    return "";
  // From the top down, since makefolder makes a single level; the first failure stops the rest.
  if (!makefolder(base) || !makefolder(base + "/tylib") || !makefolder(base + "/tylib/fonts"))
    return "";
  return base + "/tylib/fonts";
}

std::string modelpath(const std::string &folder, const modelkey &key) {
  return folder + "/" + hex(keyhash(key)) + ".model";
}

// The mask is part of the name, so tables for different masks lie side by side: mask 26 ends in
// "-1a.table".
std::string tablepath(const std::string &folder, const modelkey &key, int mask) {
  char m[16];
  std::snprintf(m, sizeof m, "-%x", unsigned(mask));
  return folder + "/" + hex(keyhash(key)) + m + ".table";
}

std::string matchpath(const std::string &folder) { return folder + "/monospace.match"; }

// The order of fields here must match readmodel step for step, as nothing in the file names them.
bool writemodel(const std::string &folder, const modelkey &key, const modeldata &m) {
  writer w;
  w.start(kModelMagic);
  putkey(w, key);
  w.put(int32_t(m.pixelsize));
  w.put(int32_t(m.cellwidth));
  w.put(int32_t(m.cellheight));
  w.text(m.family);
  w.put(int32_t(m.model.count));
  for (int i = 0; i < m.model.count; ++i) {
    const ty_glyphlook &l = m.looks[i];
    w.put(int32_t(l.code));
    for (double c : l.coverage) w.put(c);
    w.put(l.texture);
    w.raw(l.pairs, sizeof l.pairs);
    w.raw(l.pairtextures, sizeof l.pairtextures);
  }
  // The length follows from the cell height, 4096 bytes for a height of 16, so readmodel needs the
  // height before it gets here.
  w.raw(m.bitmap, 256 * std::size_t(m.cellheight));
  w.finish();
  return writefile(modelpath(folder, key), w.bytes);
}

// Fills `m` as it goes, so after false its contents are a mixture and must not be used.
bool readmodel(const std::string &folder, const modelkey &key, modeldata &m) {
  std::vector<unsigned char> bytes;
  if (!readfile(modelpath(folder, key), bytes)) return false;
  reader r{bytes};
  if (!r.start(kModelMagic) || !samekey(r, key)) return false;
  m.pixelsize = r.get<int32_t>();
  m.cellwidth = r.get<int32_t>();
  m.cellheight = r.get<int32_t>();
  std::string family = r.text(sizeof m.family - 1);
  int count = r.get<int32_t>();
  // These limits must hold before the loop and the bitmap read, because `count` indexes `looks`
  // and the cell height sets how many bytes go into `bitmap`.
  if (!r.ok || m.cellwidth < 2 || m.cellheight < 2 || m.cellwidth > kMaxCell ||
      m.cellheight > kMaxCell || count < 0 || count > 255)
    return false;
  std::snprintf(m.family, sizeof m.family, "%s", family.c_str());
  for (int i = 0; i < count; ++i) {
    ty_glyphlook &l = m.looks[i];
    l.code = r.get<int32_t>();
    for (double &c : l.coverage) c = r.get<double>();
    l.texture = r.get<double>();
    r.raw(l.pairs, sizeof l.pairs);
    r.raw(l.pairtextures, sizeof l.pairtextures);
    // Codes must rise strictly: 65, 66 passes, 66, 66 does not. A read past the end yields code 0
    // and stops here as well.
    if (l.code < 1 || l.code > 255 || (i && l.code <= m.looks[i - 1].code)) return false;
  }
  m.model.count = count;
  r.raw(m.bitmap, 256 * std::size_t(m.cellheight));
  // Also refuses bytes left over between the bitmap and the checksum.
  return r.done();
}

bool writetable(const std::string &folder, const modelkey &key, const modeldata &m) {
  writer w;
  w.start(kTableMagic);
  putkey(w, key);
  w.put(int32_t(m.tablemask));
  w.raw(m.table, sizeof m.table);
  w.raw(m.filltable, sizeof m.filltable);
  w.finish();
  return writefile(tablepath(folder, key, m.tablemask), w.bytes);
}

bool readtable(const std::string &folder, const modelkey &key, int mask, modeldata &into) {
  std::vector<unsigned char> bytes;
  if (!readfile(tablepath(folder, key, mask), bytes)) return false;
  reader r{bytes};
  // The three tests run in this order because each moves the reader on to what the next one reads.
  if (!r.start(kTableMagic) || !samekey(r, key) || r.get<int32_t>() != mask) return false;
  r.raw(into.table, sizeof into.table);
  r.raw(into.filltable, sizeof into.filltable);
  if (!r.done()) return false;
  // Set only once the whole file has passed. After false the table arrays may be overwritten, but
  // the mask and `havetable` still have their former values.
  into.tablemask = mask;
  into.havetable = true;
  return true;
}

bool writematch(const std::string &folder, const std::string &file, int index) {
  writer w;
  w.start(kMatchMagic);
  // Put first, so that readmatch can turn down an outdated match before it touches the caller's
  // `file` and `index`.
  w.put(fontconfigstate());
  w.text(file);
  w.put(int32_t(index));
  w.finish();
  return writefile(matchpath(folder), w.bytes);
}

bool readmatch(const std::string &folder, std::string &file, int &index) {
  std::vector<unsigned char> bytes;
  if (!readfile(matchpath(folder), bytes)) return false;
  reader r{bytes};
  if (!r.start(kMatchMagic) || r.get<uint64_t>() != fontconfigstate()) return false;
  file = r.text(4096);
  index = r.get<int32_t>();
  // Only an absolute path is accepted. `file` and `index` may have been changed even when this
  // gives false.
  return r.done() && !file.empty() && file[0] == '/';
}

}  // namespace ty::font
